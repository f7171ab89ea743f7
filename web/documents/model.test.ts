// The document model's revision rules, the Markdown import, row edits and
// merges, and the stage progress, as tables where the cases are alike.
import { describe, expect, it } from 'vitest';

import {
  addScriptSourceBinding,
  addTextSourceBinding,
  applyRowUserEdit,
  approveCreativeDocument,
  approveProductionTable,
  countReviewCandidates,
  countStaleRows,
  createCreativeDocument,
  createProductionRow,
  createProductionTable,
  createTextDocument,
  ensureCreativeDraft,
  forkCreativeDraft,
  forkProductionDraft,
  getActiveTextRevision,
  getDocumentKind,
  getRowCurrentStage,
  getRowStage,
  getStaleStages,
  getTextFingerprint,
  getTextMarkdown,
  importMarkdownIntoDocument,
  mergeRegeneratedRow,
  parseMarkdownSections,
  restoreCreativeRevision,
  restoreProductionRevision,
  sealTextDocument,
  setRowFieldProtection,
  setRowStage,
  sortRowsByAttention,
  updateCreativeDraft,
  updateProductionDraft,
  writeTextDocument,
  type CreativeDocument,
  type ProductionTable,
} from '.';

const sectionsOf = (doc: CreativeDocument) => doc.revisions.find((r) => r.id === doc.activeRevisionId)!.sections;

describe('creative documents', () => {
  it('start each kind with its own first revision', () => {
    const freeform = createCreativeDocument('freeform', 5);
    expect(freeform.revisions).toHaveLength(1);
    expect(freeform.revisions[0]).toMatchObject({ title: 'Freeform', status: 'draft', createdAt: 5, updatedAt: 5, references: [], sourceBindings: [] });
    expect(sectionsOf(freeform).map((s) => [s.title, s.required])).toEqual([
      ['Chapter 1', false],
      ['Chapter 2', false],
      ['Chapter 3', false],
    ]);
    const shots = createCreativeDocument('shot-script');
    expect(shots.revisions[0]!.sections).toEqual([]);
    expect(shots.revisions[0]!.shots!.map((s) => s.displayNumber)).toEqual(['1', '2', '3']);
    expect(sectionsOf(createCreativeDocument('story-bible')).map((s) => s.id)[0]).toBe('visual-language');
    expect(createCreativeDocument('nonsense').documentKind).toBe('freeform');
  });

  it.each([
    [{ templateId: 'style-bible' }, 'story-bible'],
    [{ templateId: 'script' }, 'literary-script'],
    [{ templateId: 'shot-script' }, 'shot-script'],
    [{ templateId: 'poem' }, 'freeform'],
    [{ schemaVersion: 2, documentKind: 'handoff-package' }, 'handoff-package'],
  ])('read the kind of %j as %s', (doc, kind) => {
    expect(getDocumentKind(doc)).toBe(kind);
  });

  it('edit an approved revision in one new draft, then in place', () => {
    const approved = approveCreativeDocument(createCreativeDocument('freeform', 1), 2, 'decision-1');
    const first = updateCreativeDraft(approved, { sections: [{ id: 's', title: 'A', content: 'x', required: false }] }, 3);
    expect(first.revisions.map((r) => r.status)).toEqual(['approved', 'draft']);
    const draft = first.revisions[1]!;
    expect(draft.parentRevisionId).toBe(approved.revisions[0]!.id);
    expect(draft.approvedAt).toBeUndefined();
    expect(draft.approvalDecisionId).toBeUndefined(); // the decision belongs to the approved revision
    expect(first.revisions[0]!.sections).toEqual(approved.revisions[0]!.sections);
    const second = updateCreativeDraft(first, { sections: [] }, 4);
    expect(second.revisions).toHaveLength(2);
    expect(second.revisions[1]).toMatchObject({ id: draft.id, sections: [], references: [], updatedAt: 4 });
    expect(approved.revisions).toHaveLength(1); // input untouched
  });

  it('approve the active draft, supersede other drafts, keep earlier approvals', () => {
    let doc = approveCreativeDocument(createCreativeDocument('freeform', 1), 2);
    doc = forkCreativeDraft(doc, 3); // draft A
    doc = forkCreativeDraft(doc, 4); // draft B, active
    doc = approveCreativeDocument(doc, 5, 'd-2');
    expect(doc.revisions.map((r) => r.status)).toEqual(['approved', 'superseded', 'approved']);
    expect(doc.approvedRevisionId).toBe(doc.revisions[2]!.id);
    expect(doc.revisions[2]).toMatchObject({ approvedAt: 5, approvalDecisionId: 'd-2', updatedAt: 5 });
    expect(doc.revisions[1]!.updatedAt).toBe(3);
  });

  it('restore a revision as a new draft, and refuse a missing one', () => {
    const doc = approveCreativeDocument(createCreativeDocument('freeform', 1), 2, 'd');
    const restored = restoreCreativeRevision(doc, doc.revisions[0]!.id, 9);
    expect(restored.revisions[1]).toMatchObject({ status: 'draft', parentRevisionId: doc.revisions[0]!.id, createdAt: 9 });
    expect(restored.revisions[1]!.approvalDecisionId).toBeUndefined();
    expect(() => restoreCreativeRevision(doc, 'nope')).toThrow('Cannot restore a missing creative document revision');
    expect(ensureCreativeDraft(restored)).toBe(restored);
  });

  it('bind a text source once per source, revision and range', () => {
    const doc = createCreativeDocument('freeform', 1);
    const once = addTextSourceBinding(doc, { sourceNodeId: 'n', sourceRevisionId: 'r' }, 2);
    expect(addTextSourceBinding(once, { sourceNodeId: 'n', sourceRevisionId: 'r' }, 3)).toBe(once);
    const ranged = addTextSourceBinding(once, { sourceNodeId: 'n', sourceRevisionId: 'r', start: 0, end: 4 }, 3);
    expect(ranged.revisions[0]!.sourceBindings).toHaveLength(2);
  });
});

describe('Markdown import', () => {
  it('take the first level-1 heading as the title and split at later headings', () => {
    expect(parseMarkdownSections('# A\n\nintro\n## B\ntext\n### C\nmore')).toEqual({
      title: 'A',
      sections: [
        { id: 'source-section-1', title: '正文', content: 'intro', required: false },
        { id: 'source-section-2', title: 'B', content: 'text\n### C\nmore', required: false },
      ],
    });
  });

  it.each([
    ['', { sections: [] }],
    ['# Only', { title: 'Only', sections: [{ id: 'source-section-1', title: '正文', content: '# Only', required: false }] }],
    ['a\r\nb', { sections: [{ id: 'source-section-1', title: '正文', content: 'a\nb', required: false }] }],
    ['#NoBlank\n## \nx', { sections: [{ id: 'source-section-1', title: '正文', content: '#NoBlank', required: false }, { id: 'source-section-2', title: '章节标题 2', content: 'x', required: false }] }],
  ])('parse %j', (text, result) => {
    expect(parseMarkdownSections(text)).toEqual(result);
  });

  it('fill only empty documents of the two prose kinds', () => {
    const brief = createCreativeDocument('creative-brief');
    expect(importMarkdownIntoDocument(brief, '# T\nbody')).toBe(brief);
    const fresh = importMarkdownIntoDocument(createCreativeDocument('freeform', 1), '# T\nbody', 'fill-empty', 2);
    expect(fresh.revisions[0]).toMatchObject({ title: 'T', sections: [{ title: '正文', content: 'body' }] });

    const written = updateCreativeDraft(fresh, { sections: [{ id: 's', title: 'Mine', content: 'kept', required: false }], title: 'Own title' }, 3);
    const filled = importMarkdownIntoDocument(written, '# New\nother', 'fill-empty', 4);
    expect(filled.revisions.at(-1)).toMatchObject({ title: 'Own title', sections: [{ content: 'kept' }] });
    const replaced = importMarkdownIntoDocument(written, '# New\nother', 'replace', 4);
    expect(replaced.revisions.at(-1)).toMatchObject({ title: 'New', sections: [{ content: 'other' }] });
  });
});

describe('production tables', () => {
  const withRows = (...rows: ReturnType<typeof createProductionRow>[]) => updateProductionDraft(createProductionTable(1), { rows }, 1);

  it('fork drops the decision and supersedes the replaced draft', () => {
    const approved = approveProductionTable(createProductionTable(1), 2, 'd');
    const draft = forkProductionDraft(approved, 3);
    expect(draft.revisions[1]).toMatchObject({ status: 'draft', createdAt: 3 });
    expect(draft.revisions[1]!.approvalDecisionId).toBeUndefined();
    const again = forkProductionDraft(draft, 4);
    expect(again.revisions.map((r) => r.status)).toEqual(['approved', 'superseded', 'draft']);
    expect(() => restoreProductionRevision(again, 'x')).toThrow('Cannot restore a missing production table revision');
  });

  it('bind a script source once', () => {
    const once = addScriptSourceBinding(createProductionTable(1), { sourceNodeId: 's', sourceRevisionId: 'r', sourceMode: 'approved' }, 2);
    expect(addScriptSourceBinding(once, { sourceNodeId: 's', sourceRevisionId: 'r', sourceMode: 'draft' }, 3)).toBe(once);
  });

  it('change a row only for real changes, protecting what the user changed', () => {
    const row = { ...createProductionRow(1), characterRefs: [{ nodeId: 'c' }] };
    expect(applyRowUserEdit(row, { scene: '', characterRefs: [{ nodeId: 'c' }] }, 2)).toBe(row);
    const edited = applyRowUserEdit(row, { scene: 'Harbour' }, 2);
    expect(edited.shotRevisionId).not.toBe(row.shotRevisionId);
    expect(edited.fieldMetadata).toEqual({ scene: { isUserProtected: true, updatedAt: 2 } });
    expect(setRowFieldProtection(edited, 'scene', true, 3)).toBe(edited);
    expect(setRowFieldProtection(edited, 'scene', false, 3).fieldMetadata.scene).toEqual({ isUserProtected: false, updatedAt: 3 });
  });

  it('merge a regenerated row keeping protected fields and an unchanged revision', () => {
    const existing = applyRowUserEdit(createProductionRow(1), { scene: 'Mine' }, 2);
    const incoming = { ...createProductionRow(1), scene: 'Theirs', sourceShotId: 'shot-1' };
    const same = mergeRegeneratedRow(existing, incoming);
    expect(same).toMatchObject({ id: existing.id, scene: 'Mine', shotRevisionId: existing.shotRevisionId, sourceShotId: 'shot-1' });
    const changed = mergeRegeneratedRow(existing, { ...incoming, camera: 'pan' });
    expect(changed.shotRevisionId).not.toBe(existing.shotRevisionId);
    expect(mergeRegeneratedRow(undefined, incoming)).toBe(incoming);
  });

  it('report a stale accepted keyframe and sort it right after rows in review', () => {
    const [a, b, c] = [createProductionRow(1), createProductionRow(2), createProductionRow(3)];
    let table: ProductionTable = withRows(a, b, c);
    table = setRowStage(table, a, 'keyframe', { status: 'accepted', acceptedRef: { nodeId: 'k' } }, 2);
    table = setRowStage(table, b, 'storyboard', { status: 'review', candidateRefs: [{ nodeId: 'g' }] }, 2);
    const editedA = applyRowUserEdit(a, { camera: 'dolly' }, 3);
    expect(getStaleStages(table, editedA)).toEqual(['keyframe']);
    expect(getStaleStages(table, c)).toEqual([]); // no record, never stale
    expect(sortRowsByAttention(table, [c, editedA, b]).map((r) => r.shotNumber)).toEqual(['2', '1', '3']);
    table = updateProductionDraft(table, { rows: [editedA, b, c] }, 4);
    expect(countStaleRows(table)).toEqual({ shotCount: 1, stageCount: 1, stageCounts: { storyboard: 0, keyframe: 1, video: 0 }, rowIds: [a.id] });
    expect(countReviewCandidates(table)).toEqual({ shotCount: 1, candidateCount: 1, stageCounts: { storyboard: 1, keyframe: 0, video: 0 } });
  });

  it('read a legacy record as its video stage', () => {
    const row = createProductionRow(1);
    const table = {
      ...withRows(row),
      productionByRowId: {
        [row.id]: { rowId: row.id, plannedRevisionId: row.shotRevisionId, status: 'review', relationIds: [], taskIds: [], resultRefs: [{ nodeId: 'v1' }, { nodeId: 'v2' }], estimatedCost: null, actualCost: null, updatedAt: 7 },
      },
    };
    expect(getRowStage(table, row, 'video')).toEqual({ status: 'review', candidateRefs: [{ nodeId: 'v1' }, { nodeId: 'v2' }], updatedAt: 7 });
    expect(getRowCurrentStage(table, row)).toEqual({ stage: 'video', status: 'review' });
    const written = setRowStage(table, row, 'video', { status: 'accepted' }, 8);
    expect(written.productionByRowId[row.id]).toMatchObject({ status: 'accepted', resultRefs: [{ nodeId: 'v1' }, { nodeId: 'v2' }], updatedAt: 8 });
  });
});

describe('text documents', () => {
  it('write in place, seal, then continue in one new working revision', () => {
    const doc = createTextDocument('a', 1);
    const edited = writeTextDocument(doc, 'ab', 2);
    expect(edited.revisions).toHaveLength(1);
    const sealed = sealTextDocument(edited, 3);
    expect(sealTextDocument(sealed, 4)).toBe(sealed);
    const next = writeTextDocument(writeTextDocument(sealed, 'abc', 5), 'abcd', 6);
    expect(next.revisions.map((r) => [r.status, r.markdown])).toEqual([
      ['sealed', 'ab'],
      ['working', 'abcd'],
    ]);
    expect(getActiveTextRevision(next)!.parentRevisionId).toBe(doc.revisions[0]!.id);
    expect(getTextMarkdown(next)).toBe('abcd');
    expect(getTextFingerprint(next)).toBe(`text:${next.activeRevisionId}:6`);
    expect(getTextMarkdown({})).toBe('');
    expect(getTextFingerprint({})).toBeUndefined();
  });
});
