// "Update draft from source": only a live text note with text is read, a new
// note revision is bound once, and an approved revision is never written.
import { describe, expect, it } from 'vitest';

import { activeOf, addTextSourceBinding, approveCreativeDocument, createCreativeDocument, createTextDocument, type CreativeDocument } from '../documents';
import { updateDraftFromSource } from './documentSource';

const note = (id: string, markdown: string, type = 'textNode') => ({ id, type, data: createTextDocument(markdown, 1) as unknown as Record<string, unknown> });

function boundTo(source: ReturnType<typeof note>, kind = 'literary-script'): CreativeDocument {
  const text = source.data as unknown as { activeRevisionId: string };
  return approveCreativeDocument(addTextSourceBinding(createCreativeDocument(kind, 1), { sourceNodeId: source.id, sourceRevisionId: text.activeRevisionId }, 1), 2);
}

describe('update draft from source', () => {
  it.each([
    ['the note is gone', [] as ReturnType<typeof note>[]],
    ['the source is not a text note', [note('n', '# T', 'imageNode')]],
    ['the note is blank', [note('n', '   ')]],
  ])('changes nothing when %s', (_, nodes) => {
    const doc = boundTo(note('n', '# T'));
    expect(updateDraftFromSource(doc, nodes)).toBe(doc);
  });

  it('reads the note into a new draft, keeps the binding it has and leaves the approved revision alone', () => {
    const source = note('n', '# Harbour\n\n## Opening\nFog over the pier');
    const doc = boundTo(source);
    const next = updateDraftFromSource(doc, [source], 5);
    expect(next.revisions.map((r) => r.status)).toEqual(['approved', 'draft']);
    expect(next.revisions[0]).toEqual(doc.revisions[0]);
    const draft = activeOf(next)!;
    expect(draft.title).toBe('Harbour');
    expect(draft.sections.map((s) => [s.title, s.content])).toEqual([['Opening', 'Fog over the pier']]);
    expect(draft.sourceBindings).toHaveLength(1);
  });

  it('binds a newer note revision before reading it, and leaves a shot script alone', () => {
    const source = note('n', 'first');
    const doc = boundTo(source);
    const edited = { ...source, data: createTextDocument('second text', 3) as unknown as Record<string, unknown> };
    const next = updateDraftFromSource(doc, [edited], 5);
    expect(activeOf(next)!.sourceBindings.map((b) => b.sourceRevisionId)).toEqual([
      (source.data as { activeRevisionId: string }).activeRevisionId,
      (edited.data as { activeRevisionId: string }).activeRevisionId,
    ]);
    const script = boundTo(source, 'shot-script');
    expect(updateDraftFromSource(script, [edited])).toBe(script);
  });
});
