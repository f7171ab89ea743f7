// The shot bridge's titles, drafts, prompt writes and grid sync through the
// real canvas store.
import i18next from 'i18next';
import { beforeEach, describe, expect, it } from 'vitest';

import { activeOf, approveProductionTable, createProductionRow, createProductionTable, updateProductionDraft, writeShotBridgeField, type ProductionTable } from '../../production';
import { createNode, resetZezazeStore, useZezazeStore, type ZezazeNode } from '../../zezaze';
import { bridgeTitle, draftDuration, gridSourceKey, gridSyncPatch, planDraft, type DraftVideoModel } from './shotBridgeModel';

const t = i18next.getFixedT('en');
const store = () => useZezazeStore.getState();
const model: DraftVideoModel = { id: 'quorin/grok-video-3', supportedDurations: [{ value: '6' }, { value: '10' }], defaultDuration: '6', defaultAspectRatio: '16:9', resolutions: [{ value: '720P' }] };

const row = (id: string, fields: Record<string, unknown> = {}) => ({ id, shotNumber: '', imagePrompt: '', visualDescription: '', dialogue: '', durationSeconds: 0, ...fields });
function table(rows: Record<string, unknown>[], extra: Record<string, unknown> = {}): ZezazeNode {
  return { ...createNode('storyboardWorkbenchNode', { x: 0, y: 0 }, { activeRevisionId: 'rev', revisions: [{ id: 'rev', status: 'draft', rows }], productionByRowId: {}, ...extra }), id: 'wb' };
}
const bridge = (data: Record<string, unknown>): ZezazeNode => ({
  ...createNode('shotBridgeNode', { x: 480, y: 0 }, { workbenchNodeId: 'wb', workbenchRevisionId: 'rev', shotRowId: 'r1', ...data }),
  id: 'br',
});
const node = (id: string) => store().nodes.find((n) => n.id === id)!;
const rowsOf = (id: string) => (node(id).data.revisions as { rows: Record<string, unknown>[] }[])[0]!.rows;

beforeEach(() => resetZezazeStore());

describe('titles and drafts', () => {
  it('show a dash where the shot has no number', () => {
    const data = bridge({ shotNumber: '' }).data;
    expect(bridgeTitle(t, data)).toBe('Shot —');
    expect(planDraft('still', t, { ...data, id: 'br' }, undefined, model, 1).data.displayName).toBe('Shot - single-frame draft');
    expect(planDraft('video', t, { ...data, id: 'br' }, undefined, model, 1).data.displayName).toBe('Shot — video draft');
    expect(bridgeTitle(t, { isStoryboardBridge: true })).toBe('Storyboard Bridge');
  });

  it.each([
    [10, 10],
    [8, 6],
    [undefined, 6],
    [0, 6],
  ])('take a row duration of %s as %d seconds', (seconds, duration) => {
    expect(draftDuration(seconds === undefined ? {} : { durationSeconds: seconds }, model)).toBe(duration);
  });

  it('bind the draft to the row and move a draft row to ready', () => {
    const wb = table([row('r1', { shotNumber: '3', durationSeconds: 10 })]);
    const plan = planDraft('video', t, { ...bridge({ shotNumber: '3', videoPrompt: 'pan left' }).data, id: 'br' }, wb, model, 5);
    expect(plan.data).toMatchObject({
      prompt: 'pan left',
      displayName: 'Shot 3 video draft',
      duration: 10,
      fps: 24,
      size: '720P',
      agentProductionReferences: [{ nodeId: 'wb', revisionId: 'rev', rowId: 'r1', label: 'Shot 3' }],
      videoWorkbenchSourceBinding: { sourceNodeId: 'wb', sourceRevisionId: 'rev', rowId: 'r1', bridgeNodeId: 'br', createdAt: 5 },
    });
    expect((plan.tableData!.productionByRowId as Record<string, { status: string }>).r1!.status).toBe('ready');
    const ready = table([row('r1')], { productionByRowId: { r1: { rowId: 'r1', status: 'ready' } } });
    expect(planDraft('still', t, { ...bridge({}).data, id: 'br' }, ready, model, 5).tableData).toBeUndefined();
  });
});

describe('prompt edits', () => {
  // A keystroke used to write the bridge and the row as two changes, so one undo left them apart.
  it('write bridge and row as one change that one undo reverts, a burst riding on its first step', () => {
    store().setZezazeData([table([row('r1'), row('r2')]), bridge({})], []);
    const steps = store().history.past.length;
    const saves = store().projectDataVersion;
    expect(writeShotBridgeField('br', 'imagePrompt', 'a red door')).toBe(true);
    expect(node('br').data.imagePrompt).toBe('a red door');
    expect(rowsOf('wb').map((r) => r.imagePrompt)).toEqual(['a red door', '']);
    expect(store().history.past.length).toBe(steps + 1);
    expect(store().projectDataVersion).toBe(saves + 1);
    writeShotBridgeField('br', 'imagePrompt', 'a red door!', { history: 'skip' });
    expect(store().history.past.length).toBe(steps + 1);
    expect(store().undo()).toBe(true);
    expect(node('br').data.imagePrompt).toBe('');
    expect(rowsOf('wb')[0]!.imagePrompt).toBe('');
  });

  it('fork an approved plan into a draft holding the edit, bridge included, in one step', () => {
    const approved = approveProductionTable(updateProductionDraft(createProductionTable(1), { rows: [{ ...createProductionRow(1), id: 'r1' }] }, 1), 2);
    const wb = { ...createNode('storyboardWorkbenchNode', { x: 0, y: 0 }, approved as unknown as Record<string, unknown>), id: 'wb' };
    store().setZezazeData([wb, bridge({ workbenchRevisionId: approved.activeRevisionId })], []);
    const steps = store().history.past.length;
    expect(writeShotBridgeField('br', 'videoPrompt', 'pan left')).toBe(true);
    const after = node('wb').data as unknown as ProductionTable;
    expect(after.revisions.map((r) => r.status)).toEqual(['approved', 'draft']);
    expect([after.revisions[0]!.rows[0]!.videoPrompt, activeOf(after)!.rows[0]!.videoPrompt, node('br').data.videoPrompt]).toEqual(['', 'pan left', 'pan left']);
    expect(store().history.past.length).toBe(steps + 1);
    store().undo();
    expect((node('wb').data as unknown as ProductionTable).revisions).toHaveLength(1);
    expect(node('br').data.videoPrompt).toBe('');
  });

  it('keep the edit on the bridge alone when its row is not in the current revision', () => {
    store().setZezazeData([table([row('r2')]), bridge({})], []);
    expect(writeShotBridgeField('br', 'videoPrompt', 'x')).toBe(false);
    expect(node('br').data.videoPrompt).toBe('x');
    expect(rowsOf('wb')[0]!.videoPrompt).toBeUndefined();
    expect(writeShotBridgeField('br', 'shotNumber', '9')).toBe(false);
  });
});

describe('grid sync', () => {
  const storyboard = () => bridge({ isStoryboardBridge: true, shotRowIds: ['r1', 'r2'] });
  const grid = (): ZezazeNode => ({ ...createNode('storyboardGenNode', { x: 900, y: 0 }, {}), id: 'grid' });

  it('follows only the listed fields of the selected rows', () => {
    const before = gridSourceKey(storyboard().data, table([row('r1'), row('r2'), row('r3')]));
    expect(gridSourceKey(storyboard().data, table([row('r1'), row('r2'), row('r3', { imagePrompt: 'other' })]))).toBe(before);
    expect(gridSourceKey(storyboard().data, table([row('r1', { videoPrompt: 'not listed' }), row('r2'), row('r3')]))).toBe(before);
    expect(gridSourceKey(storyboard().data, table([row('r1', { dialogue: 'hi' }), row('r2'), row('r3')]))).not.toBe(before);
  });

  it('derives the frames once and then writes nothing while they hold', () => {
    const wb = table([row('r1', { visualDescription: 'dawn' }), row('r2', { scene: 'dusk' })]);
    const patch = gridSyncPatch(grid(), storyboard(), wb, 7)!;
    expect({ ...grid().data, ...patch }).toMatchObject({ gridRows: 1, gridCols: 2, workbenchSourceBinding: { sourceNodeId: 'wb', rowIds: ['r1', 'r2'], bridgeNodeId: 'br', createdAt: 7 } });
    expect((patch.frames as { description: string }[]).map((f) => f.description)).toEqual(['画面：dawn', '场景：dusk']);
    const synced = { ...grid(), data: { ...grid().data, ...patch } };
    expect(gridSyncPatch(synced, storyboard(), wb, 8)).toBeUndefined();
  });

  describe('of a visual composition', () => {
    const full = (id: string, n: number) => row(id, { scene: `T${n}`, visualDescription: `M${n}`, dialogue: `C${n}`, imagePrompt: ` P${n} ` });
    const composition = (kind: string, ids: string[]) => bridge({ isStoryboardBridge: true, visualCompositionKind: kind, shotRowIds: ids });
    const ids = (n: number) => Array.from({ length: n }, (_, i) => `r${i + 1}`);
    const rows = (n: number) => ids(n).map((id, i) => full(id, i + 1));

    it.each([
      ['long-poster', 3, [3, 1], 'P1'],
      ['product-detail-page', 2, [2, 1], '版块标题：T1\n核心卖点与版块目的：M1\n必须呈现的页面文案：C1\n视觉提示：P1'],
      ['presentation', 6, [2, 3], '页面标题：T1\n核心信息：M1\n页面正文：C1\n视觉提示：P1'],
      ['presentation', 5, [1, 5], undefined],
      ['presentation', 4, [2, 2], undefined],
    ])('lays %s out from %d rows as %j', (kind, count, [gridRows, gridCols], first) => {
      const patch = gridSyncPatch(grid(), composition(kind, ids(count)), table(rows(count)), 3)!;
      expect({ ...grid().data, ...patch }).toMatchObject({ gridRows, gridCols, workbenchSourceBinding: { sourceNodeId: 'wb', sourceRevisionId: 'rev', rowIds: ids(count), artifactKind: kind, bridgeNodeId: 'br', createdAt: 3 } });
      expect(patch.frames).toHaveLength(count);
      expect((patch.frames as { referenceIndex: unknown }[]).every((f) => f.referenceIndex === null)).toBe(true);
      if (first) expect((patch.frames as { description: string }[])[0]!.description).toBe(first);
    });

    it.each([
      ['a row without an image prompt', 'long-poster', [full('r1', 1), row('r2', { scene: 'T2' })]],
      ['a page without its copy', 'presentation', [full('r1', 1), { ...full('r2', 2), dialogue: '  ' }]],
      ['a section without its title', 'product-detail-page', [full('r1', 1), { ...full('r2', 2), scene: '' }]],
      ['a selected row that is gone', 'long-poster', [full('r1', 1)]],
    ])('leaves the grid as it is for %s', (_name, kind, tableRows) => {
      expect(gridSyncPatch(grid(), composition(kind as string, ['r1', 'r2']), table(tableRows as Record<string, unknown>[]), 3)).toBeUndefined();
    });

    it('reads the revision it was made from, not the current one, and nothing once that is gone', () => {
      const frozen = table(rows(2), { activeRevisionId: 'rev2', revisions: [{ id: 'rev', rows: rows(2) }, { id: 'rev2', rows: [full('r1', 7), full('r2', 8)] }] });
      const patch = gridSyncPatch(grid(), composition('long-poster', ids(2)), frozen, 3)!;
      expect((patch.frames as { description: string }[]).map((f) => f.description)).toEqual(['P1', 'P2']);
      expect(gridSourceKey(composition('long-poster', ids(2)).data, frozen)).not.toBe(gridSourceKey(bridge({ isStoryboardBridge: true, shotRowIds: ids(2) }).data, frozen));
      const gone = table([], { activeRevisionId: 'rev2', revisions: [{ id: 'rev2', rows: rows(2) }] });
      expect(gridSyncPatch(grid(), composition('long-poster', ids(2)), gone, 3)).toBeUndefined();
    });

    it('keeps frame ids by position from the shot bindings, else the frames', () => {
      const held: ZezazeNode = { ...grid(), data: { ...grid().data, shotBindings: [{ shotId: 's1', textNodeId: 'n1' }], frames: [{ id: 'f1' }, { id: 'f2' }] } };
      const patch = gridSyncPatch(held, composition('long-poster', ids(3)), table(rows(3)), 3)!;
      const frameIds = (patch.frames as { id: string }[]).map((f) => f.id);
      expect(frameIds.slice(0, 2)).toEqual(['s1', 'f2']);
      expect(frameIds[2]).toMatch(/^[0-9a-f-]{36}$/);
    });
  });
});
