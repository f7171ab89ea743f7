// The workbench's writes through the canvas store: a bridge edit lands in the
// active revision only, a restore carries the bridges, a commit undoes as one.
import { beforeEach, describe, expect, it } from 'vitest';

import { resetZezazeStore, useZezazeStore, type ZezazeNode } from '../zezaze';
import { activeOf, approveProductionTable, createProductionRow, createProductionTable, updateProductionDraft, type ProductionTable } from '../documents';
import { inspectStoryboardWorkbenchStructure, prepareStoryboardWorkbenchCreation } from './shotBridges';
import { commitWorkbenchRows, createKeyframeDraft, createStoryboardDraft, createVideoDraft, ensurePromptTextNode, restoreWorkbenchRevision, writeShotBridgeField } from './workbenchActions';
import { setRowStage } from '../documents';

const store = () => useZezazeStore.getState();
const tableOf = () => store().nodes.find((n) => n.id === 'wb')!.data as unknown as ProductionTable;
const rows = (n: number) => Array.from({ length: n }, (_, i) => ({ ...createProductionRow(i + 1), id: `r${i + 1}`, scene: `scene ${i + 1}`, imagePrompt: `p${i + 1}` }));

function load(approved: boolean, count = 2) {
  let table = updateProductionDraft(createProductionTable(1), { rows: rows(count) }, 1);
  if (approved) table = approveProductionTable(table, 2);
  const workbench: ZezazeNode = { id: 'wb', type: 'storyboardWorkbenchNode', position: { x: 0, y: 0 }, data: { ...(table as unknown as Record<string, unknown>), creativeProjectKind: 'storyboard' } };
  let n = 0;
  const made = prepareStoryboardWorkbenchCreation([], [], workbench, { createBridgeId: () => `b${++n}` });
  if (made.status !== 'prepared') throw new Error(made.reason);
  store().setZezazeData(made.nodes, made.edges);
}

beforeEach(() => {
  resetZezazeStore();
});

describe('workbench writes', () => {
  it('put a bridge edit into the active draft in place', () => {
    load(false);
    const before = tableOf();
    expect(writeShotBridgeField('b2', 'imagePrompt', 'new')).toBe(true);
    const after = tableOf();
    expect(after.revisions).toHaveLength(1);
    expect(activeOf(after)!.rows[1]).toMatchObject({ imagePrompt: 'new', shotRevisionId: activeOf(before)!.rows[1]!.shotRevisionId, fieldMetadata: {} });
  });

  it('fork a draft for a bridge edit of an approved plan, leaving the approved rows alone', () => {
    load(true);
    expect(writeShotBridgeField('b1', 'videoPrompt', 'moving')).toBe(true);
    const after = tableOf();
    expect(after.revisions.map((r) => r.status)).toEqual(['approved', 'draft']);
    expect(after.revisions[0]!.rows[0]!.videoPrompt).toBe('');
    expect(activeOf(after)!.rows[0]!.videoPrompt).toBe('moving');
    expect(inspectStoryboardWorkbenchStructure(store().nodes, store().edges, 'wb').healthy).toBe(true);
    expect(writeShotBridgeField('b1', 'shotNumber', '9')).toBe(false);
  });

  it('restore an older revision with its bridges, so later commits still go through, and undo a commit as one step', () => {
    load(true, 3);
    const first = tableOf().activeRevisionId;
    expect(commitWorkbenchRows('wb', activeOf(tableOf())!.rows.slice(0, 1))).toBe(true);
    expect(store().nodes.filter((n) => n.type === 'shotBridgeNode')).toHaveLength(1);
    store().undo();
    expect(store().nodes.filter((n) => n.type === 'shotBridgeNode')).toHaveLength(3);
    expect(activeOf(tableOf())!.rows).toHaveLength(3);

    expect(commitWorkbenchRows('wb', activeOf(tableOf())!.rows.slice(0, 2))).toBe(true);
    expect(restoreWorkbenchRevision('wb', first)).toBe(true);
    expect(inspectStoryboardWorkbenchStructure(store().nodes, store().edges, 'wb')).toMatchObject({ healthy: true, rowIds: ['r1', 'r2', 'r3'] });
    expect(commitWorkbenchRows('wb', activeOf(tableOf())!.rows.slice(1))).toBe(true);
  });
});

describe('drafts per shot', () => {
  const model = { id: 'm', defaultDuration: '5', supportedDurations: [{ value: '5' }, { value: '10' }], defaultAspectRatio: '16:9', resolutions: [{ value: '720p' }] };
  const incoming = (id: string) => store().edges.filter((e) => e.target === id);

  it('make a still from the scene alone without a text node, and one with its image prompt in a connected text node', () => {
    load(false);
    const [r1, r2] = activeOf(tableOf())!.rows;
    const plain = createKeyframeDraft('wb', { ...r1!, imagePrompt: '', scene: 'Roof' })!;
    expect(store().nodes.find((n) => n.id === plain)!.data).toMatchObject({ prompt: 'Scene: Roof', displayName: 'Shot 1 single-frame draft' });
    expect(incoming(plain).map((e) => e.source)).toEqual(['wb']);
    const prompted = createKeyframeDraft('wb', r2!)!;
    const text = incoming(prompted).find((e) => e.source !== 'wb')!;
    expect(store().nodes.find((n) => n.id === text.source)!.type).toBe('textNode');
    expect(activeOf(tableOf())!.rows.length).toBe(2);
    expect(tableOf().productionByRowId.r2?.status).toBe('ready');
  });

  it('make a video draft with the accepted still as first frame and the model default for an unsupported duration', () => {
    load(false);
    const still: ZezazeNode = { id: 'still', type: 'exportImageNode', position: { x: 0, y: 0 }, data: { imageUrl: 'asset:s1' } };
    const row = { ...activeOf(tableOf())!.rows[0]!, durationSeconds: 7, videoPrompt: '' };
    const table = setRowStage(tableOf(), row, 'keyframe', { status: 'accepted', acceptedRef: { nodeId: 'still', label: 'S' } });
    store().setZezazeData(
      store().nodes.map((n) => (n.id === 'wb' ? { ...n, data: { ...n.data, ...(table as unknown as Record<string, unknown>) } } : n)).concat(still),
      store().edges,
    );
    const video = createVideoDraft('wb', row, model)!;
    const data = store().nodes.find((n) => n.id === video)!.data;
    expect(data).toMatchObject({ duration: 5, imageMode: 'first_frame', firstFrameImageUrl: 'asset:s1', prompt: '场景：scene 1' });
    expect((data.agentProductionReferences as { roles?: string[] }[])[0]!.roles).toEqual(['keyframe', 'first-frame']);
    expect(incoming(video).find((e) => e.source === 'still')!.data!.relations![0]!.role).toBe('image-to-video-first-frame');
  });

  it('make a grid draft behind a grid bridge that the companion structure ignores', () => {
    load(false);
    const grid = createStoryboardDraft('wb', ['r2', 'r1'])!;
    expect(store().nodes.find((n) => n.id === grid)!.data).toMatchObject({ gridRows: 1, gridCols: 2 });
    const bridge = store().nodes.find((n) => n.type === 'shotBridgeNode' && n.data.isStoryboardBridge === true)!;
    expect(bridge.data).toMatchObject({ shotRowIds: ['r2', 'r1'], shotNumber: '2 shots' });
    expect(incoming(grid).map((e) => e.source)).toEqual([bridge.id]);
    expect(inspectStoryboardWorkbenchStructure(store().nodes, store().edges, 'wb').healthy).toBe(true);
  });
});

describe('prompt text nodes', () => {
  it('create one connected, transmitting text node 280 to the left, then add revisions to it rather than a second node', () => {
    store().setZezazeData([{ id: 'img', type: 'imageNode', position: { x: 600, y: 40 }, data: {} }], []);
    expect(ensurePromptTextNode('img', '  ')).toBeUndefined();
    expect(ensurePromptTextNode('missing', 'x')).toBeUndefined();
    const textId = ensurePromptTextNode('img', 'a red door')!;
    const text = () => store().nodes.find((n) => n.id === textId)!;
    expect(text()).toMatchObject({ type: 'textNode', data: { transmitDefault: true } });
    // Beside the node, as near 280 to the left as the canvas's grid places it.
    expect(Math.abs(text().position.x - 320)).toBeLessThanOrEqual(30);
    expect(Math.abs(text().position.y - 40)).toBeLessThanOrEqual(30);
    const edge = store().edges.find((e) => e.source === textId && e.target === 'img')!;
    expect(edge.data?.inputSlot).toMatchObject({ kind: 'main-prompt', transmit: true });

    expect(ensurePromptTextNode('img', 'a blue door')).toBe(textId);
    expect(store().nodes.filter((n) => n.type === 'textNode')).toHaveLength(1);
    const doc = text().data as unknown as { activeRevisionId: string; revisions: { id: string; status: string; markdown: string; parentRevisionId?: string }[] };
    expect(doc.revisions.map((r) => [r.status, r.markdown])).toEqual([
      ['sealed', 'a red door'],
      ['working', 'a blue door'],
    ]);
    expect(doc.revisions[1]!.parentRevisionId).toBe(doc.revisions[0]!.id);
    expect(doc.activeRevisionId).toBe(doc.revisions[1]!.id);
  });
});
