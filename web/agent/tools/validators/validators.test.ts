// The validators' edge cases as tables: notes, documents, tables, placement and
// the structure geometry (moves, layouts, stored positions, collisions), and
// the drafts prepared from production table rows.
import { describe, expect, it } from 'vitest';

import { createCreativeDocument, createProductionRow, createProductionTable, createTextDocument, getTextMarkdown } from '../../../production';
import { createNode, type NodeTypeString, type ZezazeEdge, type ZezazeNode } from '../../../zezaze';
import { approveCreativeDocumentActionVNext, createSpecializedDocumentActionVNext, deriveCreativeDocumentActionVNext, isDocumentContentComplete } from './documents';
import { parseGroupPatchActionVNext, parseLayoutActionVNext, parseNodeMoveActionVNext, placeRelativeToReference, previewLayoutCollisions, toStoredPositions } from './geometry';
import { createZezazeNotesActionVNext, findGenerationBindings, patchZezazeNoteTitleActionVNext, placeAgentNode } from './notes';
import {
  configureImageDraftActionVNext,
  createImageDraftActionVNext,
  createMediaDraftActionVNext,
  prepareDownstreamImageDraftActionVNext,
  preparePresentationDraftActionVNext,
  prepareVisualCompositionDraftActionVNext,
} from './drafts';
import { applyContinuityStandard, duplicateEditableContentActionVNext, migrateProductionReferenceActionVNext, parseContinuityStandardActionVNext, reviewMediaResultActionVNext } from './reviews';
import { appendProductionRowsActionVNext, deleteProductionRowActionVNext } from './tables';

const make = (type: NodeTypeString, id: string, data: Record<string, unknown> = {}, extra: Partial<ZezazeNode> = {}): ZezazeNode => ({
  ...createNode(type, { x: 0, y: 0 }, data),
  id,
  ...extra,
});
const box = (id: string, x: number, y: number, extra: Partial<ZezazeNode> = {}) => make('textNode', id, {}, { position: { x, y }, measured: { width: 100, height: 100 }, ...extra });
const reason = (result: { status: string; reasonCode?: string }) => (result.status === 'rejected' ? result.reasonCode : result.status);
const sections = (n: number, title = (i: number) => `第${i}段`) => Array.from({ length: n }, (_, i) => ({ title: title(i), content: `内容${i}` }));

describe('notes', () => {
  const item = { title: 'a', content: '' };
  it.each([
    ['one item', { items: [item] }, 'invalid-batch-count'],
    ['thirteen items', { items: Array(13).fill(item) }, 'invalid-batch-count'],
    ['an item with an extra key', { items: [item, { ...item, x: 1 }] }, 'invalid-batch-item'],
    ['a blank title', { items: [item, { title: ' ', content: 'c' }] }, 'invalid-batch-item'],
    ['another key beside items', { items: [item, item], more: 1 }, 'invalid-batch-input'],
    ['two good items', { items: [item, { title: 'b', content: '  x\n' }] }, 'ready'],
  ])('a batch with %s is %s', (_name, input, expected) => expect(reason(createZezazeNotesActionVNext(input, 1))).toBe(expected));

  it.each([
    ['repeats the title', { currentTitle: '旧', title: '旧' }, 'no-change'],
    ['names another current title', { currentTitle: '别的', title: '新' }, 'stale-title'],
    ['is over 200 characters', { currentTitle: '旧', title: 'x'.repeat(201) }, 'invalid-input'],
    ['changes the title', { currentTitle: '旧', title: '新' }, 'updated'],
  ])('a title patch that %s is %s', (_name, input, expected) => {
    expect(reason(patchZezazeNoteTitleActionVNext({ displayName: '旧' }, input, [{ targetId: 'n', fields: ['title'] }], 'n'))).toBe(expected);
  });

  it('sees run evidence on a bound generation node or on its result, never through a preview edge', () => {
    const slot = (id: string, target: string, transmit: boolean): ZezazeEdge => ({ id, source: 'note', target, data: { inputSlot: { kind: 'main-prompt', index: 0, transmit } } });
    const nodes = [make('textNode', 'note'), make('imageNode', 'fresh'), make('imageNode', 'ran'), make('exportImageNode', 'result', { generationSourceNodeId: 'ran', imageUrl: 'asset:1' }), make('videoGenNode', 'off', { generationJobId: 'j' })];
    const bindings = findGenerationBindings('note', nodes, [slot('e1', 'fresh', true), slot('e2', 'ran', true), slot('e3', 'off', false)]);
    expect(bindings.map((b) => [b.nodeId, b.hasRunEvidence])).toEqual([
      ['fresh', false],
      ['ran', true],
    ]);
  });

  it.each([
    ['an empty canvas at the fallback anchor', [], undefined, { x: 120, y: 120 }],
    ['a free requested point as it is', [box('a', 0, 0)], { x: 1000, y: 0 }, { x: 1000, y: 0 }],
    ['a taken requested point right of everything', [box('a', 0, 0)], { x: 10, y: 10 }, { x: 180, y: 0 }],
  ])('places a text note on %s', (_name, nodes, requestedPosition, expected) => {
    expect(placeAgentNode({ nodes, nodeType: 'textNode', requestedPosition })).toEqual(expected);
  });
});

describe('documents', () => {
  const brief = { documentKind: 'creative-brief', title: '简报', creationReason: '用户要求' };
  it.each([
    ['a brief with six sections', { ...brief, sections: sections(6) }, 'invalid-sections'],
    ['a brief whose titles differ only in case', { ...brief, sections: sections(7, (i) => (i === 1 ? 'Intro' : i === 2 ? 'INTRO' : `s${i}`)) }, 'invalid-sections'],
    ['a brief with shots as well', { ...brief, sections: sections(7), shots: [] }, 'invalid-shots'],
    ['a shot script with sections', { ...brief, documentKind: 'shot-script', shots: [{ displayNumber: '1', scene: 's', narrativeSource: 'n', action: 'a', dialogue: '', emotion: 'e', visualIntent: 'v' }], sections: [] }, 'invalid-sections'],
    ['a shot script with a blank action', { ...brief, documentKind: 'shot-script', shots: [{ displayNumber: '1', scene: 's', narrativeSource: 'n', action: ' ', dialogue: '', emotion: 'e', visualIntent: 'v' }] }, 'invalid-shots'],
    ['an unknown kind', { ...brief, documentKind: 'poem' }, 'invalid-document-kind'],
    ['a complete brief', { ...brief, sections: sections(7) }, 'created'],
  ])('%s is %s', (_name, input, expected) => expect(reason(createSpecializedDocumentActionVNext(input, 1))).toBe(expected));

  it('fills the template in order, refuses deriving the same kind, and binds the source revision', () => {
    const script = createSpecializedDocumentActionVNext({ documentKind: 'literary-script', title: '剧本', creationReason: 'r', sections: sections(3) }, 1);
    if (script.status !== 'created') throw new Error(script.reasonCode);
    expect(isDocumentContentComplete(script.data)).toBe(true);
    expect(reason(deriveCreativeDocumentActionVNext('src', script.data, { documentKind: 'literary-script', title: 't', creationReason: 'r', sections: sections(3) }, 2))).toBe('same-document-kind');
    const derived = deriveCreativeDocumentActionVNext('src', script.data, { ...brief, sections: sections(7) }, 2);
    if (derived.status !== 'derived') throw new Error(derived.reasonCode);
    const revision = (derived.data.revisions as { documentSourceBindings: unknown[] }[])[0]!;
    expect(revision.documentSourceBindings).toEqual([expect.objectContaining({ sourceNodeId: 'src', sourceRevisionId: script.revisionId })]);
  });

  it('approves the current revision once', () => {
    const doc = createCreativeDocument('freeform', 1) as unknown as Record<string, unknown>;
    const input = { targetRevisionId: doc.activeRevisionId };
    const first = approveCreativeDocumentActionVNext(doc, input, 'act', 5);
    if (first.status !== 'approved') throw new Error(first.reasonCode);
    expect(reason(approveCreativeDocumentActionVNext(first.data, input, 'act', 6))).toBe('already-approved');
    expect(reason(approveCreativeDocumentActionVNext(doc, { targetRevisionId: 'old' }, 'act', 6))).toBe('stale-target-version');
  });
});

describe('production tables', () => {
  const content = { scene: '街', durationSeconds: 3, shotSize: '中', camera: '推', visualDescription: '雨', dialogue: '', soundDirection: '雨声', imagePrompt: 'p', videoPrompt: 'v' };
  const tableOf = (count: number, extra: Record<string, unknown> = {}) => {
    const table = createProductionTable(1) as unknown as Record<string, unknown> & { revisions: { rows: unknown[] }[]; activeRevisionId: string };
    table.revisions[0]!.rows = Array.from({ length: count }, (_, i) => ({ ...createProductionRow(i + 1), ...content, scene: `场景${i}` }));
    return { ...table, ...extra };
  };
  const scope = [{ targetId: 't', fields: ['appendedRows'] }];
  it.each([
    ['a row equal to an existing one', tableOf(2), [{ ...content, scene: '场景0' }], 'duplicate-shot-content'],
    ['two equal new rows', tableOf(1), [content, content], 'duplicate-shot-content'],
    ['five rows to a table of 58', tableOf(58), Array.from({ length: 5 }, (_, i) => ({ ...content, scene: `新${i}` })), 'exceeds-max-shot-count'],
    ['a row without a duration', tableOf(1), [{ ...content, durationSeconds: undefined }], 'invalid-append-input'],
  ])('appending %s is %s', (_name, table, rows, expected) => {
    expect(reason(appendProductionRowsActionVNext(table, { targetRevisionId: table.activeRevisionId, rows }, 't', scope, 2))).toBe(expected);
  });

  it('numbers appended rows after the highest numeric shot number, in a new revision', () => {
    const table = tableOf(2);
    const appended = appendProductionRowsActionVNext(table, { targetRevisionId: table.activeRevisionId, rows: [content] }, 't', scope, 2);
    if (appended.status !== 'appended') throw new Error(appended.reasonCode);
    const rows = (appended.data.revisions as { id: string; rows: { shotNumber: string }[] }[]).find((r) => r.id === appended.revisionId)!.rows;
    expect([appended.revisionId !== appended.previousRevisionId, rows.map((r) => r.shotNumber)]).toEqual([true, ['1', '2', '3']]);
  });

  it.each([
    ['the only row', tableOf(1), 0, {}, 'cannot-delete-last-row'],
    ['a row with production history', tableOf(2), 0, { productionByRowId: { x: {} } }, 'row-has-production-history'],
    ['a protected row', tableOf(2), 1, {}, 'row-has-protected-fields'],
    ['an unprotected row of two', tableOf(2), 0, {}, 'deleted'],
  ])('deleting %s is %s', (_name, table, index, extra, expected) => {
    const rows = (table.revisions[0]!.rows as { id: string; fieldMetadata: Record<string, unknown> }[]);
    const rowId = rows[index]!.id;
    if (expected === 'row-has-protected-fields') rows[index]!.fieldMetadata = { scene: { isUserProtected: true, updatedAt: 1 } };
    const data = 'productionByRowId' in extra ? { ...table, productionByRowId: { [rowId]: {} } } : table;
    expect(reason(deleteProductionRowActionVNext(data, { targetRevisionId: table.activeRevisionId, rowId }, [{ targetId: 't', rowId, fields: ['row'] }], 't', 2))).toBe(expected);
  });
});

describe('structure geometry', () => {
  const placement = (value: number) => ({ placement: { referenceNodeId: 'r', referenceVersion: 'v', direction: 'right', minimumGap: { unit: 'pixels', value } } });
  it.each([
    ['a gap of 10,001 pixels', placement(10_001), 'invalid-node-move-input'],
    ['a gap of 10,000 pixels', placement(10_000), 'ready'],
    ['both position and placement', { position: { x: 1, y: 1 }, ...placement(1) }, 'invalid-node-move-input'],
    ['x = 1,000,001', { position: { x: 1_000_001, y: 0 } }, 'invalid-node-move-input'],
  ])('a move with %s is %s', (_name, input, expected) => expect(reason(parseNodeMoveActionVNext(input))).toBe(expected));

  it.each([
    ['one position', { positions: [{ nodeId: 'a', x: 0, y: 0 }] }, 'invalid-layout-input'],
    ['a node twice', { positions: [{ nodeId: 'a', x: 0, y: 0 }, { nodeId: 'a', x: 1, y: 1 }] }, 'invalid-layout-input'],
    ['two nodes', { positions: [{ nodeId: 'a', x: 0, y: 0 }, { nodeId: 'b', x: 1, y: 1 }] }, 'ready'],
  ])('a layout with %s is %s', (_name, input, expected) => expect(reason(parseLayoutActionVNext(input))).toBe(expected));

  it.each([
    ['renames only', { groupId: 'g', title: 'x' }, 'ready'],
    ['adds and removes the same id', { groupId: 'g', addMemberIds: ['a'], removeMemberIds: ['a'] }, 'invalid-group-patch-input'],
    ['changes nothing', { groupId: 'g', addMemberIds: [] }, 'invalid-group-patch-input'],
    ['adds the group to itself', { groupId: 'g', addMemberIds: ['g'] }, 'invalid-group-patch-input'],
  ])('a group patch that %s is %s', (_name, input, expected) => expect(reason(parseGroupPatchActionVNext(input))).toBe(expected));

  it('turns absolute positions into stored ones, a moved parent counting at its new place', () => {
    const nodes = [make('groupNode', 'g', {}, { position: { x: 100, y: 100 } }), box('m', 10, 10, { parentId: 'g' })];
    expect(toStoredPositions(nodes, [{ nodeId: 'm', x: 150, y: 150 }])).toEqual([{ nodeId: 'm', x: 50, y: 50 }]);
    expect(toStoredPositions(nodes, [{ nodeId: 'g', x: 0, y: 0 }, { nodeId: 'm', x: 20, y: 20 }])).toEqual([
      { nodeId: 'g', x: 0, y: 0 },
      { nodeId: 'm', x: 20, y: 20 },
    ]);
    expect(toStoredPositions(nodes, [{ nodeId: 'ghost', x: 0, y: 0 }])).toBeUndefined();
  });

  it('previews only collisions a move introduces, never with its own group', () => {
    const nodes = [box('a', 0, 0), box('b', 300, 0), box('c', 0, 110, { data: { isPositionManuallyAdjusted: true } } as never), make('groupNode', 'g', {}, { position: { x: 600, y: 0 } }), box('m', 10, 10, { parentId: 'g' })];
    const preview = previewLayoutCollisions(nodes, [{ nodeId: 'b', x: 50, y: 50 }, { nodeId: 'g', x: 610, y: 0 }, { nodeId: 'x', x: 0, y: 0 }]);
    expect(preview).toMatchObject({
      status: 'conflict',
      wouldMoveNodeIds: ['b', 'g', 'm'],
      missingTargetIds: ['x'],
      introducedCollisions: [{ firstNodeId: 'a', secondNodeId: 'b' }, { firstNodeId: 'b', secondNodeId: 'c' }],
    });
  });

  it('places a node right of its reference at the nearest free point, above the wall in its way', () => {
    const nodes = [box('r', 0, 0), box('t', 0, 1000), box('wall', 130, 0)];
    const placed = placeRelativeToReference(nodes, 't', { kind: 'relative', referenceNodeId: 'r', referenceVersion: 'v', direction: 'right', minimumGap: { unit: 'pixels', value: 20 } });
    expect(placed).toMatchObject({ status: 'placed', requestedAnchor: { x: 120, y: 0 }, position: { x: 120, y: -118 } });
    expect(placed.status === 'placed' && placed.avoidedCollisionCount).toBeGreaterThan(0);
    expect(reason(placeRelativeToReference(nodes, 'r', { kind: 'relative', referenceNodeId: 'r', referenceVersion: 'v', direction: 'left', minimumGap: { unit: 'pixels', value: 0 } }))).toBe(
      'relative-node-move-placement-unavailable',
    );
  });

  it.each([
    // A member may land on its own group's box: it never collides with its ancestors.
    ['a grouped member beside its group', [box('r', 0, 0), make('groupNode', 'g', {}, { position: { x: 100, y: 0 }, measured: { width: 400, height: 400 } }), box('t', 200, 200, { parentId: 'g' })], { x: 120, y: 0 }],
    // A group carries its member, whose box meets the wall at the anchor, so the group goes past it.
    ['a group whose member meets a wall', [box('r', 0, 0), box('wall', 120, 260), make('groupNode', 't', {}, { position: { x: 0, y: 2000 }, measured: { width: 200, height: 200 } }), box('m', 0, 250, { parentId: 't' })], { x: 238, y: 0 }],
  ])('places %s where the whole preview finds it safe', (_name, nodes, expected) => {
    const placed = placeRelativeToReference(nodes, 't', { kind: 'relative', referenceNodeId: 'r', referenceVersion: 'v', direction: 'right', minimumGap: { unit: 'pixels', value: 20 } });
    expect(placed).toMatchObject({ status: 'placed', position: expected });
    const target = nodes.find((n) => n.id === 't')!;
    const parent = nodes.find((n) => n.id === target.parentId);
    const stored = { nodeId: 't', x: expected.x - (parent?.position.x ?? 0), y: expected.y - (parent?.position.y ?? 0) };
    expect(previewLayoutCollisions(nodes, [stored]).status).toBe('safe');
  });

});

describe('reviews, references, standards and copies', () => {
  const image = (data: Record<string, unknown>) => make('exportImageNode', 'r', { imageUrl: 'asset:1', ...data });

  it.each([
    ['a node still generating', image({ isGenerating: true }), { decision: 'accepted', reason: '好' }, 'missing-real-media'],
    ['a video node without a video', make('exportVideoNode', 'r', { videoUrl: ' ' }), { decision: 'accepted', reason: '好' }, 'missing-real-media'],
    ['a blank reason', image({}), { decision: 'accepted', reason: ' ' }, 'invalid-input'],
    ['a decision other than the two', image({}), { decision: 'maybe', reason: '好' }, 'invalid-input'],
    ['a history entry without an id', image({ reviewDecisions: [{ nodeId: 'r', sourceVersionId: 's', reason: 'x', disposition: 'keep', createdAt: 1 }] }), { decision: 'rejected', reason: '糊' }, 'invalid-existing-review-history'],
    ['a history that is no list', image({ reviewDecisions: {} }), { decision: 'rejected', reason: '糊' }, 'invalid-existing-review-history'],
  ])('a review of %s is %s', (_name, node, input, expected) => expect(reason(reviewMediaResultActionVNext(node, input, 't', 5))).toBe(expected));

  it('appends a review decision on the delivered media, keeping the earlier ones', () => {
    const earlier = { id: 'd0', nodeId: 'r', sourceVersionId: 'media:image:asset:0', reason: '旧', disposition: 'needs-review', createdAt: 1, sourceReviewArtifactId: 'x' };
    const result = reviewMediaResultActionVNext(image({ reviewDecisions: [earlier] }), { decision: 'rejected', reason: ' 糊了 ' }, 't', 5);
    expect(result.status === 'reviewed' && result.data.reviewDecisions).toEqual([
      earlier,
      { id: expect.any(String), nodeId: 'r', sourceVersionId: 'media:image:asset:1', disposition: 'reject', reason: '糊了', createdAt: 5, taskThreadId: 't' },
    ]);
  });

  it.each([
    ['two lowercase letters', 'ab', 'ready'],
    ['letters, digits and hyphens from a digit', '1-hero-2', 'ready'],
    ['one character', 'a', 'invalid-continuity-standard-input'],
    ['an upper-case letter', 'Hero', 'invalid-continuity-standard-input'],
    ['a leading hyphen', '-hero', 'invalid-continuity-standard-input'],
    ['65 characters', 'a'.repeat(65), 'invalid-continuity-standard-input'],
  ])('a continuity slot of %s is %s', (_name, slot, expected) => expect(reason(parseContinuityStandardActionVNext({ slot, role: 'character', label: '主角' }))).toBe(expected));

  it('supersedes the active standard of the slot on every node and drops malformed entries', () => {
    const old = { id: 's1', slot: 'hero', role: 'character', label: '旧', nodeId: 'a', sourceVersionId: 'asset:0', status: 'active' };
    const other = { ...old, id: 's2', slot: 'town', role: 'scene' };
    const nodes = [make('imageNode', 'a', { continuityStandards: [old, other, { id: 'bad' }] }), make('exportImageNode', 'b', { imageUrl: 'asset:9' }), make('textNode', 'c')];
    const applied = applyContinuityStandard(nodes, { nodeId: 'b', slot: 'hero', role: 'character', label: '新', taskThreadId: 't' }, 7);
    expect(applied.nodes[0]!.data.continuityStandards).toEqual([{ ...old, status: 'superseded', supersededAt: 7 }, other]);
    expect(applied.nodes[1]!.data.continuityStandards).toEqual([expect.objectContaining({ slot: 'hero', assetId: '9', sourceVersionId: 'asset:9', status: 'active', createdByTaskThreadId: 't' })]);
    expect(applied.nodes[2]).toBe(nodes[2]);
    expect(() => applyContinuityStandard(nodes, { nodeId: 'c', slot: 'hero', role: 'character', label: 'x', taskThreadId: 't' }, 7)).toThrow(
      'Continuity standard requires a registered asset, generation result, or formal revision',
    );
  });

  describe('reference migration', () => {
    const source = () => {
      const table = createProductionTable(1);
      return make('storyboardWorkbenchNode', 'src', table as never);
    };
    const owner = (refs: { nodeId: string; revisionId: string }[]) => {
      const table = createProductionTable(1);
      const row = { ...createProductionRow(1), characterRefs: refs };
      table.revisions[0]!.rows = [row];
      table.revisions[0]!.references = refs;
      return { node: make('storyboardWorkbenchNode', 'own', table as never), rowId: row.id, revisionId: table.activeRevisionId };
    };
    it.each([
      ['moves the table references naming the old revision', (o: ReturnType<typeof owner>, to: string) => ({ ownerRevisionId: o.revisionId, sourceNodeId: 'src', fromRevisionId: 'old', toRevisionId: to }), 'migrated'],
      ['moves one row’s references', (o: ReturnType<typeof owner>, to: string) => ({ ownerRevisionId: o.revisionId, sourceNodeId: 'src', fromRevisionId: 'old', toRevisionId: to, ownerRowId: o.rowId }), 'migrated'],
      ['names a stale owner revision', (_o: ReturnType<typeof owner>, to: string) => ({ ownerRevisionId: 'gone', sourceNodeId: 'src', fromRevisionId: 'old', toRevisionId: to }), 'stale-owner-version'],
      ['names a target other than the source’s active revision', (o: ReturnType<typeof owner>) => ({ ownerRevisionId: o.revisionId, sourceNodeId: 'src', fromRevisionId: 'old', toRevisionId: 'later' }), 'stale-source-version'],
      ['finds no reference at the old revision', (o: ReturnType<typeof owner>, to: string) => ({ ownerRevisionId: o.revisionId, sourceNodeId: 'src', fromRevisionId: 'older', toRevisionId: to }), 'matching-reference-not-found'],
      ['moves from and to one revision', (o: ReturnType<typeof owner>) => ({ ownerRevisionId: o.revisionId, sourceNodeId: 'src', fromRevisionId: 'x', toRevisionId: 'x' }), 'invalid-migration-input'],
    ])('a migration that %s is %s', (_name, inputOf, expected) => {
      const src = source();
      const o = owner([{ nodeId: 'src', revisionId: 'old' }, { nodeId: 'elsewhere', revisionId: 'old' }]);
      const input = inputOf(o, String(src.data.activeRevisionId)) as Record<string, unknown>;
      const scope = [{ targetId: 'own', ...(input.ownerRowId ? { rowId: String(input.ownerRowId) } : {}), fields: ['references'] }];
      const result = migrateProductionReferenceActionVNext(o.node, src, 'own', input, scope, 3);
      expect(reason(result)).toBe(expected);
      if (result.status === 'migrated') {
        expect(result.affectedReferenceCount).toBe(1);
        expect(result.revisionId).not.toBe(o.revisionId);
      }
    });
  });

  it('copies a text note as a new working revision without its history, and refuses unsupported sources', () => {
    const source = make('textNode', 'n', { ...createTextDocument('正文', 1), displayName: '旧', transmitDefault: true });
    const copied = duplicateEditableContentActionVNext(source, { title: ' 副本 ' }, 9);
    expect(copied).toMatchObject({ status: 'duplicated', type: 'textNode', title: '副本', data: { displayName: '副本' } });
    const data: Record<string, unknown> = copied.status === 'duplicated' ? copied.data : {};
    expect(getTextMarkdown(data)).toBe('正文');
    expect(data.activeRevisionId).not.toBe(source.data.activeRevisionId);
    expect(data.transmitDefault).toBeUndefined();
    expect(reason(duplicateEditableContentActionVNext(make('groupNode', 'g'), { title: 'x' }, 9))).toBe('unsupported-duplicate-source');
    expect(reason(duplicateEditableContentActionVNext(source, { title: 'x', more: 1 }, 9))).toBe('invalid-duplicate-input');
  });
});

describe('generation drafts', () => {
  const image = { title: '海报', prompt: ' 雨夜 ', modelId: 'quorin/nano-banana-2', size: '1K', aspectRatio: '1:1' };
  it.each([
    ['a registered setting', image, 'created'],
    ['an unknown key', { ...image, quality: 'hd' }, 'invalid-input'],
    ['a blank prompt', { ...image, prompt: ' ' }, 'invalid-prompt'],
    ['an unregistered model', { ...image, modelId: 'nobody/none' }, 'unregistered-model'],
    ['a size the model lacks', { ...image, size: '8K' }, 'invalid-size'],
    ['a ratio the model lacks', { ...image, aspectRatio: '7:1' }, 'invalid-aspect-ratio'],
  ])('an image draft with %s is %s', (_name, input, expected) => expect(reason(createImageDraftActionVNext(input))).toBe(expected));

  it.each([
    ['names only the current settings', { modelId: 'quorin/nano-banana-2', size: '1K', aspectRatio: '1:1' }, ['aspectRatio', 'model', 'size'], 'no-change'],
    ['changes the ratio', { aspectRatio: '3:4' }, ['aspectRatio'], 'updated'],
    ['declares another field', { aspectRatio: '3:4' }, ['size'], 'invalid-scope'],
    ['asks for a ratio the model lacks', { aspectRatio: '7:1' }, ['aspectRatio'], 'unsupported-model-setting'],
  ])('an image draft configure that %s is %s', (_name, input, fields, expected) => {
    const draft = { model: 'quorin/nano-banana-2', size: '1K', aspectRatio: '1:1', requestAspectRatio: '1:1' };
    expect(reason(configureImageDraftActionVNext(draft, input, [{ targetId: 'd', fields }], 'd'))).toBe(expected);
  });

  const tts = { title: '旁白', prompt: '你好', modelId: 'quorin/gemini-3.1-flash-tts-preview', mode: 'single', voiceId: 'Zephyr', voice2Id: '', speed: '1.0' };
  const music = { title: '配乐', prompt: '', style: '爵士', modelId: 'quorin/music-2.5+', mode: 'instrumental', vocalGender: 'auto', sampleRate: '44100', bitrate: '256000' };
  it.each([
    ['tts', 'a single voice', tts, 'created'],
    ['tts', 'a dual mode with the same voice twice', { ...tts, mode: 'dual', voice2Id: 'Zephyr' }, 'invalid-input'],
    ['tts', 'a voice the model lacks', { ...tts, voiceId: 'Nobody' }, 'unsupported-setting'],
    ['music', 'an empty prompt for instrumental music', music, 'created'],
    ['music', 'a vocal gender the model does not offer', { ...music, vocalGender: 'f' }, 'unsupported-setting'],
    ['music', 'a missing bitrate', { ...music, bitrate: undefined }, 'invalid-input'],
    ['video', 'a duration the model lacks', { title: '片段', prompt: '雨', modelId: 'dashscope/wan2.7-t2v', duration: 99, aspectRatio: '16:9', size: '720P', imageMode: 'none' }, 'unsupported-setting'],
  ] as const)('a %s draft with %s is %s', (kind, _name, input, expected) => expect(reason(createMediaDraftActionVNext(kind, input))).toBe(expected));
});

describe('drafts from production table rows', () => {
  type Row = Record<string, unknown> & { id: string };
  const page = (i: number): Partial<Row> => ({ scene: ` 标题${i} `, visualDescription: `卖点${i}`, dialogue: `文案${i}`, imagePrompt: ` 视觉${i} ` });
  function tableOf(kind: string, count: number, edit: (rows: Row[]) => void = () => undefined) {
    const table = createProductionTable(1) as unknown as Record<string, unknown> & { revisions: { rows: Row[] }[]; activeRevisionId: string };
    table.revisions[0]!.rows = Array.from({ length: count }, (_, i) => ({ ...createProductionRow(i + 1), ...page(i + 1) }) as Row);
    edit(table.revisions[0]!.rows);
    return { ...table, creativeProjectKind: kind };
  }
  const idsOf = (table: ReturnType<typeof tableOf>, n = table.revisions[0]!.rows.length) => table.revisions[0]!.rows.slice(0, n).map((r) => r.id);
  const downstream = (ids: string[]) => ids.map((rowId) => ({ targetId: 't', rowId, fields: ['downstream'] }));
  const model = { modelId: 'quorin/nano-banana-2', size: '1K', aspectRatio: '9:16' };
  const compose = (table: ReturnType<typeof tableOf>, extra: Record<string, unknown> = {}, scope?: ReturnType<typeof downstream>) => {
    const input = { targetRevisionId: table.activeRevisionId, rowIds: idsOf(table), title: '长图', artifactKind: 'long-poster', ...model, ...extra };
    return prepareVisualCompositionDraftActionVNext('t', table, input, scope ?? downstream(input.rowIds as string[]), 5);
  };

  it('lays a long poster out one row per frame, each the row’s trimmed image prompt, bound to the rows', () => {
    const table = tableOf('storyboard', 3);
    const result = compose(table);
    if (result.status !== 'prepared') throw new Error(result.reasonCode);
    expect(result.data).toMatchObject({ displayName: '长图', gridRows: 3, gridCols: 1, model: 'quorin/nano-banana-2', size: '1K', requestAspectRatio: '9:16' });
    expect((result.data.frames as { description: string }[]).map((f) => f.description)).toEqual(['视觉1', '视觉2', '视觉3']);
    expect(result.data.workbenchSourceBinding).toEqual({ sourceNodeId: 't', sourceRevisionId: table.activeRevisionId, rowIds: idsOf(table), artifactKind: 'long-poster', createdAt: 5 });
  });

  it('writes a detail page section as its four labelled lines', () => {
    const result = compose(tableOf('product-detail-page', 2), { artifactKind: 'product-detail-page' });
    if (result.status !== 'prepared') throw new Error(result.reasonCode);
    expect((result.data.frames as { description: string }[])[0]!.description).toBe('版块标题：标题1\n核心卖点与版块目的：卖点1\n必须呈现的页面文案：文案1\n视觉提示：视觉1');
  });

  it.each([
    ['an unknown key', tableOf('storyboard', 2), { quality: 'hd' }, undefined, 'invalid-input'],
    ['an older revision', tableOf('storyboard', 2), { targetRevisionId: 'old' }, undefined, 'stale-source-revision'],
    ['a single row', tableOf('storyboard', 2), { rowIds: ['x'] }, undefined, 'invalid-row-ids'],
    ['ten rows', tableOf('storyboard', 10), {}, undefined, 'invalid-row-ids'],
    ['a row twice', tableOf('storyboard', 2), { rowIds: ['x', 'x'] }, undefined, 'invalid-row-ids'],
    ['a row the table lacks', tableOf('storyboard', 2), { rowIds: ['x', 'y'] }, undefined, 'missing-row'],
    ['a row without image prompt', tableOf('storyboard', 2, (rows) => (rows[1]!.imagePrompt = ' ')), {}, undefined, 'missing-image-prompt'],
    ['a blank title', tableOf('storyboard', 2), { title: ' ' }, undefined, 'invalid-title'],
    ['another artifact kind', tableOf('storyboard', 2), { artifactKind: 'presentation' }, undefined, 'invalid-artifact-kind'],
    ['a detail page from a storyboard table', tableOf('storyboard', 2), { artifactKind: 'product-detail-page' }, undefined, 'incomplete-product-detail-section'],
    ['a detail page section without copy', tableOf('product-detail-page', 2, (rows) => (rows[0]!.dialogue = '')), { artifactKind: 'product-detail-page' }, undefined, 'incomplete-product-detail-section'],
    ['a size the model lacks', tableOf('storyboard', 2), { size: '9K' }, undefined, 'unsupported-model-configuration'],
    ['scope entries out of row order', tableOf('storyboard', 2), {}, 'reversed', 'invalid-change-scope'],
    ['a scope entry with another field', tableOf('storyboard', 2), {}, 'wrong-field', 'invalid-change-scope'],
  ])('refuses a visual composition with %s', (_name, table, extra, scopeCase, expected) => {
    const ids = idsOf(table);
    const scope = scopeCase === 'reversed' ? downstream([...ids].reverse()) : scopeCase === 'wrong-field' ? downstream(ids).map((e) => ({ ...e, fields: ['rows'] })) : undefined;
    expect(reason(compose(table, extra, scope))).toBe(expected);
  });

  const present = (table: ReturnType<typeof tableOf>, extra: Record<string, unknown> = {}) => {
    const input = { targetRevisionId: table.activeRevisionId, rowIds: idsOf(table), title: '汇报', ...model, ...extra };
    return preparePresentationDraftActionVNext('t', table, input, downstream(input.rowIds as string[]), 5);
  };

  it.each([
    [6, 2, 3],
    [7, 1, 7],
    [9, 3, 3],
  ])('lays %i presentation pages out in a %i × %i grid', (n, rows, cols) => {
    const result = present(tableOf('presentation', n));
    if (result.status !== 'prepared') throw new Error(result.reasonCode);
    expect([result.data.gridRows, result.data.gridCols, result.artifactKind]).toEqual([rows, cols, 'presentation']);
    expect((result.data.frames as { description: string }[])[0]!.description).toBe('页面标题：标题1\n核心信息：卖点1\n页面正文：文案1\n视觉提示：视觉1');
  });

  it.each([
    ['a storyboard table', tableOf('storyboard', 2), {}, 'invalid-presentation-source'],
    ['an artifact kind (not a presentation key)', tableOf('presentation', 2), { artifactKind: 'long-poster' }, 'invalid-input'],
    ['a page without body text', tableOf('presentation', 2, (rows) => (rows[1]!.dialogue = '')), {}, 'incomplete-presentation-page'],
    ['a blank title', tableOf('presentation', 2), { title: '' }, 'unsupported-presentation-configuration'],
    ['a ratio the model lacks', tableOf('presentation', 2), { aspectRatio: '7:1' }, 'unsupported-presentation-configuration'],
  ])('refuses a presentation from %s', (_name, table, extra, expected) => expect(reason(present(table, extra))).toBe(expected));

  const keyframe = (table: ReturnType<typeof tableOf>, extra: Record<string, unknown> = {}, rowId = idsOf(table)[0]!) =>
    prepareDownstreamImageDraftActionVNext('t', table, { targetRevisionId: table.activeRevisionId, rowId, title: '静帧', ...model, ...extra }, [{ targetId: 't', rowId, fields: ['downstream'] }], 5);

  it('prepares a keyframe draft from the row’s prompt and marks the row ready', () => {
    const table = tableOf('storyboard', 2);
    const rowId = idsOf(table)[0]!;
    const result = keyframe(table);
    if (result.status !== 'prepared') throw new Error(result.reasonCode);
    expect(result).toMatchObject({ rowId, rowIds: [rowId], prompt: '视觉1', sourceRevisionId: table.activeRevisionId });
    expect((result.sourceData.productionByRowId as Record<string, { status: string }>)[rowId]!.status).toBe('ready');
    expect(result.imageData).toMatchObject({
      prompt: '视觉1',
      model: 'quorin/nano-banana-2',
      agentProductionReferences: [{ nodeId: 't', revisionId: table.activeRevisionId, rowId, label: '1', roles: ['keyframe'] }],
      keyframeWorkbenchSourceBinding: { sourceNodeId: 't', sourceRevisionId: table.activeRevisionId, rowId, createdAt: 5 },
    });
  });

  it.each([
    ['a prompt key (the prompt is the row’s)', { prompt: '别的' }, undefined, 'invalid-input'],
    ['an older revision', { targetRevisionId: 'old' }, undefined, 'stale-source-revision'],
    ['a row the table lacks', {}, 'x', 'missing-row'],
    ['a size the model lacks', { size: '9K' }, undefined, 'image-draft-invalid-size'],
    ['a blank title', { title: ' ' }, undefined, 'image-draft-invalid-title'],
  ])('refuses a keyframe draft with %s', (_name, extra, rowId, expected) => expect(reason(keyframe(tableOf('storyboard', 2), extra, rowId))).toBe(expected));

  it('refuses a keyframe draft of a row without image prompt, or scoped to another row', () => {
    const table = tableOf('storyboard', 2, (rows) => (rows[0]!.imagePrompt = ''));
    const [first, second] = idsOf(table);
    expect(reason(keyframe(table))).toBe('missing-image-prompt');
    const input = { targetRevisionId: table.activeRevisionId, rowId: second, title: '静帧', ...model };
    expect(reason(prepareDownstreamImageDraftActionVNext('t', table, input, [{ targetId: 't', rowId: first!, fields: ['downstream'] }], 5))).toBe('invalid-change-scope');
  });
});
