// The limit check as one table: each row a selection against the current
// attachments, and which files pass and which codes reject the others.
import { describe, expect, it } from 'vitest';

import { attachmentAccept, checkAttachmentSelection, dataUrlDecodedBytes, documentSubTypeOf, type ComposerAttachment, type PickedFile } from './attachmentRules';

const KiB = 1024;
const MiB = 1024 * KiB;
const all = ['image', 'pdf', 'text-document', 'office-document'];

let stamp = 0;
const file = (name: string, size: number, type = '', lastModified = ++stamp): PickedFile => ({ name, size, type, lastModified });
const png = (name: string, size = 100 * KiB) => file(name, size, 'image/png');
const attached = (attachmentType: ComposerAttachment['attachmentType'], extra: Partial<ComposerAttachment> = {}): ComposerAttachment => ({
  previewUrl: 'data:x;base64,AAAA',
  source: 'data:x;base64,AAAA',
  attachmentType,
  fileName: `${attachmentType}-${++stamp}`,
  originalSizeBytes: 1 * KiB,
  lastModified: stamp,
  ...extra,
});

const sameFile = file('Shot.PNG', 10 * KiB, 'image/png', 7);

describe('checkAttachmentSelection', () => {
  it.each<[string, ComposerAttachment[], PickedFile[], string[], string[]?]>([
    ['5 images with 1 attached: 3 pass, 2 over the image count', [attached('image')], [1, 2, 3, 4, 5].map((n) => png(`i${n}.png`)), ['i1.png', 'i2.png', 'i3.png', 'image-count:i4.png', 'image-count:i5.png']],
    ['the same file twice in one selection', [], [sameFile, { ...sameFile }], ['Shot.PNG', 'duplicate:Shot.PNG']],
    ['a file already attached, its name differing in case and blanks', [attached('image', { fileName: ' shot.png ', originalSizeBytes: 10 * KiB, lastModified: 7 })], [sameFile], ['duplicate:Shot.PNG']],
    ['an attachment without a time never matches', [attached('image', { fileName: 'shot.png', originalSizeBytes: 10 * KiB, lastModified: undefined })], [sameFile], ['Shot.PNG']],
    ['600 KiB of Markdown is too large as text; the same size of Word passes', [], [file('notes.md', 600 * KiB), file('brief.docx', 600 * KiB)], ['text-too-large:notes.md', 'brief.docx']],
    ['csv by media type counts as text', [], [file('table', 600 * KiB, 'text/csv')], ['text-too-large:table']],
    ['an image above 20 MiB', [], [png('big.png', 20 * MiB + 1), png('edge.png', 20 * MiB)], ['image-too-large:big.png', 'edge.png']],
    ['a document above 8 MiB', [], [file('deck.pptx', 8 * MiB + 1)], ['document-too-large:deck.pptx']],
    ['the size rule comes before the count rule', [1, 2, 3, 4, 5, 6].map(() => attached('document')), [png('huge.png', 21 * MiB), png('small.png')], ['image-too-large:huge.png', 'total-count:small.png']],
    ['a fourth document', [attached('pdf'), attached('document'), attached('document')], [file('a.pdf', KiB), png('ok.png')], ['document-count:a.pdf', 'ok.png']],
    ['the total original size counts the accepted files', [], [png('a.png', 12 * MiB), png('b.png', 12 * MiB), png('c.png', 2 * MiB)], ['a.png', 'b.png', 'total-size:c.png']],
    ['an attachment without a size counts its decoded data URL', [attached('image', { originalSizeBytes: undefined, source: `data:image/jpeg;base64,${'A'.repeat((24 * MiB * 4) / 3)}` })], [png('a.png', MiB + 1), png('b.png', MiB)], ['total-size:a.png', 'b.png']],
    ['what the model cannot take', [], [png('p.png'), file('a.pdf', KiB), file('n.txt', KiB), file('x.docx', KiB), file('y.zip', KiB)], ['unsupported:p.png', 'a.pdf', 'unsupported:n.txt', 'unsupported:x.docx', 'unsupported:y.zip'], ['pdf']],
  ])('%s', (_, current, files, expected, capabilities = all) => {
    const { accepted, rejections } = checkAttachmentSelection(current, files, capabilities);
    // Rejections come in the selection's order, so each rejected file takes the next one.
    const queue = [...rejections];
    const outcome = files.map((f) => (accepted.includes(f) ? f.name : `${queue.shift()?.code}:${f.name}`));
    expect(outcome).toEqual(expected);
  });
});

describe('document sub-types and the accept list', () => {
  it.each([
    ['report.PDF', '', 'pdf'],
    ['anything', 'application/pdf', 'pdf'],
    ['a', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 'excel'],
    ['readme.markdown', '', 'markdown'],
    ['readme.md', 'text/plain', 'text'],
    ['sheet.xls', '', null],
    ['noext', '', null],
  ])('%s (%s) is %s', (name, type, expected) => {
    expect(documentSubTypeOf({ name, type })).toBe(expected);
  });

  it('accepts by the model capabilities', () => {
    expect(attachmentAccept(all)).toBe('image/*,.pdf,.txt,.md,.csv,.docx,.xlsx,.pptx');
    expect(attachmentAccept(['image', 'audio'])).toBe('image/*');
    expect(attachmentAccept([])).toBe('');
  });

  it.each([
    ['data:image/png;base64,AAAA', 3],
    ['data:image/png;base64,AAA=', 2],
    ['data:image/png;base64,AA==', 1],
    ['data:,', 0],
  ])('a data URL %s carries %i bytes', (url, bytes) => {
    expect(dataUrlDecodedBytes(url)).toBe(bytes);
  });
});
