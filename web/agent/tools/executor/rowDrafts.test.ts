// The executor's branches that build from a production table's rows or an
// attached spreadsheet: main path, shape, stale and rejection errors, and
// each restore form proven by a failure injected after the write.
import { beforeEach, describe, expect, it } from 'vitest';

import { activeOf, createProductionRow, createProductionTable, spreadsheetImportFields, type ProductionTable } from '../../../production';
import { relationsOf, zezazeGraphsEqual } from '../../../zezaze';
import { createZezazeActionPort } from './actionPort';
import { act, breakingAfter, failingFrom, graph, make, note, resetCanvas, store } from './executorFixture';
import type { ActionPort } from './steps';

beforeEach(resetCanvas);

const unchangedBy = async (run: Promise<unknown>, message: string) => {
  const before = structuredClone(graph());
  await expect(run).rejects.toThrow(message);
  expect(zezazeGraphsEqual(graph(), before)).toBe(true);
};

describe('a spreadsheet import', () => {
  const csv = (text: string) => `data:text/csv;base64,${btoa(String.fromCharCode(...new TextEncoder().encode(text)))}`;
  const sheet = csv('\uFEFF场景,画面,时长\n街口,雨夜,3\n天台,日出,\n');
  const mapping = { ...Object.fromEntries(spreadsheetImportFields.map((f) => [f, null])), scene: '场景', visualDescription: '画面', durationSeconds: '时长' };
  const importing = (input: Record<string, unknown>, attachments: string[] = [sheet], port?: ActionPort) =>
    act({ tool: 'zezaze.production-table.import-spreadsheet', operation: 'create', input: { title: '分镜表', attachmentIndex: 0, format: 'csv', mapping, ...input }, confirmed: true, context: { userMessage: { attachmentRefs: attachments } }, port });

  it('creates one table holding every mapped row, and answers the mapping it used', async () => {
    store().setZezazeData([note('old', 5000)], []);
    const value = (await importing({})).receiptFacts[0]!.value;
    const table = store().nodes.find((n) => n.id === value.targetId)!;
    const rows = activeOf(table.data as unknown as ProductionTable)!.rows;
    expect(rows.map((r) => [r.shotNumber, r.scene, r.visualDescription, r.durationSeconds])).toEqual([
      ['1', '街口', '雨夜', 3],
      ['2', '天台', '日出', 0],
    ]);
    expect(value).toMatchObject({ created: true, importKind: 'spreadsheet', sourceRowCount: 2, importedRowCount: 2, sourceHeaders: ['场景', '画面', '时长'], rowIds: rows.map((r) => r.id) });
    expect((value.fieldMapping as Record<string, unknown>).scene).toBe('场景');
    expect(table.data.displayName).toBe('分镜表');
  });

  it('reads the attachment snapshot the pending action kept when the turn has none', async () => {
    const result = await importing({ _sourceData: sheet }, []);
    expect(result.receiptFacts[0]!.value).toMatchObject({ sourceRowCount: 2 });
  });

  it.each([
    ['no attachment at the index', {}, [], 'spreadsheet-import-rejected:missing-attachment'],
    ['a mapped header the sheet lacks', { mapping: { ...mapping, camera: '机位' } }, [sheet], 'spreadsheet-import-rejected:invalid-field-mapping'],
    ['a file that is no spreadsheet', {}, [csv('只有一行')], 'spreadsheet-import-rejected:invalid-spreadsheet'],
    ['a mapping missing a field', { mapping: { scene: '场景', visualDescription: '画面' } }, [sheet], 'spreadsheet-import-rejected:invalid-import-input'],
  ])('refuses %s and creates nothing', async (_name, input, attachments, message) => {
    await unchangedBy(importing(input, attachments), message);
  });

  it('needs the port’s table creation, and keeps a table that does not read back', async () => {
    await expect(importing({}, [sheet], { ...createZezazeActionPort(), createProductionTable: undefined })).rejects.toThrow('invalid-spreadsheet-import-action');
    await expect(importing({}, [sheet], failingFrom('readNode', 1))).rejects.toThrow('spreadsheet-import-not-verified');
    expect(store().nodes.map((n) => n.type)).toEqual(['storyboardWorkbenchNode']);
  });
});

type Row = Record<string, unknown> & { id: string };
function workbench(kind: string, count: number) {
  const table = createProductionTable(1);
  table.revisions[0]!.rows = Array.from({ length: count }, (_, i) => ({
    ...createProductionRow(i + 1),
    scene: `标题${i + 1}`,
    visualDescription: `卖点${i + 1}`,
    dialogue: `文案${i + 1}`,
    imagePrompt: ` 视觉${i + 1} `,
    videoPrompt: `视频${i + 1}`,
  }));
  store().setZezazeData([make('storyboardWorkbenchNode', 'w', { ...table, creativeProjectKind: kind }, { position: { x: 0, y: 0 } }), note('other', 3000)], []);
  return { revisionId: table.activeRevisionId, rowIds: (table.revisions[0]!.rows as Row[]).map((r) => r.id) };
}
const model = { modelId: 'quorin/nano-banana-2', size: '1K', aspectRatio: '9:16' };
const downstreamScope = (rowIds: string[]) => rowIds.map((rowId) => ({ targetId: 'w', rowId, fields: ['downstream'] }));
/** Each edge as source, target and its first relation's role, in a stable order. */
const edgeRoles = () =>
  store()
    .edges.map((e) => [e.source, e.target, relationsOf(e)[0]?.role ?? null])
    .sort((a, b) => String(a).localeCompare(String(b)));
const sortedEdges = (edges: (string | null)[][]) => [...edges].sort((a, b) => String(a).localeCompare(String(b)));

describe('a keyframe image draft from one row', () => {
  const draft = (rowId: string, revisionId: string, extra: Record<string, unknown> = {}, port?: ActionPort, observed?: Record<string, string>) =>
    act({
      tool: 'zezaze.production-table.downstream-image-draft.create',
      operation: 'derive',
      targets: ['w'],
      scope: downstreamScope([rowId]),
      input: { targetRevisionId: revisionId, rowId, title: '静帧', ...model, ...extra },
      port,
      observed,
    });

  it('adds the image, a bridge with the row’s prompt and three edges as one change, and marks the row ready', async () => {
    const { revisionId, rowIds } = workbench('storyboard', 2);
    const before = structuredClone(graph());
    const value = (await draft(rowIds[1]!, revisionId)).receiptFacts[0]!.value;
    const byId = new Map(store().nodes.map((n) => [n.id, n]));
    const image = byId.get(String(value.targetId))!;
    const bridge = byId.get(String(value.bridgeNodeId))!;
    expect(image.type).toBe('imageNode');
    expect(image.data).toMatchObject({ prompt: '视觉2', keyframeWorkbenchSourceBinding: { sourceNodeId: 'w', rowId: rowIds[1], bridgeNodeId: bridge.id } });
    expect(bridge.data).toMatchObject({ workbenchNodeId: 'w', workbenchRevisionId: revisionId, shotRowId: rowIds[1], shotNumber: '2', imagePrompt: '视觉2', videoPrompt: '视频2' });
    expect(edgeRoles()).toEqual(
      sortedEdges([
        ['w', bridge.id, null],
        [bridge.id, image.id, 'shot-bridge-to-image-prompt'],
        ['w', image.id, 'workbench-shot-to-keyframe-draft'],
      ]),
    );
    expect((byId.get('w')!.data as unknown as ProductionTable).productionByRowId[rowIds[1]!]!.status).toBe('ready');
    expect(value).toMatchObject({ rowIds: [rowIds[1]], promptSourceNodeId: bridge.id, workbenchStatus: 'ready', providerSubmitted: false, preservedZezaze: true });
    expect(store().undoAtomicZezazeChange('c:0')).toBe(true);
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
  });

  it.each([
    ['a table at another version', 'stale', 'stale-or-missing-production-table'],
    ['a size the model lacks', 'size', 'downstream-draft-rejected:image-draft-invalid-size'],
    ['a port that cannot apply a change', 'port', 'invalid-downstream-draft-port'],
  ])('refuses %s and writes nothing', async (_name, fault, message) => {
    const { revisionId, rowIds } = workbench('storyboard', 2);
    const port = fault === 'port' ? { ...createZezazeActionPort(), applyZezazeSnapshot: undefined } : undefined;
    await unchangedBy(draft(rowIds[0]!, revisionId, fault === 'size' ? { size: '9K' } : {}, port, fault === 'stale' ? { w: 'old-revision' } : undefined), message);
  });

  it('names every missing item of a read-back in one message and restores the snapshot', async () => {
    const { revisionId, rowIds } = workbench('storyboard', 2);
    // The change lands without its bridge, and so without both edges at it.
    const port = breakingAfter('applyZezazeSnapshot', () => {
      const bridge = store().nodes.find((n) => n.type === 'shotBridgeNode')!;
      store().applyAtomicZezazeChange(store().nodes.filter((n) => n !== bridge), store().edges.filter((e) => e.target !== bridge.id));
    });
    await unchangedBy(draft(rowIds[0]!, revisionId, {}, port), 'downstream-draft-not-verified:missing-bridge,source-edge,prompt-edge,node-count,edge-count');
  });

  it('restores the snapshot when the change cannot be tagged for undo', async () => {
    const { revisionId, rowIds } = workbench('storyboard', 2);
    await unchangedBy(draft(rowIds[0]!, revisionId, {}, { ...createZezazeActionPort(), markLatestZezazeChange: () => false }), 'downstream-draft-history-not-tagged');
  });
});

describe('long-format and presentation storyboard drafts', () => {
  const compose = (tool: string, input: Record<string, unknown>, rowIds: string[], port?: ActionPort, observed?: Record<string, string>) =>
    act({ tool, operation: 'derive', targets: ['w'], scope: downstreamScope(rowIds), input: { rowIds, title: '长图', ...model, ...input }, port, observed });
  const poster = (revisionId: string, rowIds: string[], port?: ActionPort, observed?: Record<string, string>) =>
    compose('zezaze.production-table.visual-composition-draft.create', { targetRevisionId: revisionId, artifactKind: 'long-poster' }, rowIds, port, observed);

  it('hangs a long poster behind a multi-row bridge with its lineage edge, undone as one step', async () => {
    const { revisionId, rowIds } = workbench('storyboard', 3);
    const before = structuredClone(graph());
    const value = (await poster(revisionId, rowIds)).receiptFacts[0]!.value;
    const byId = new Map(store().nodes.map((n) => [n.id, n]));
    const draft = byId.get(String(value.targetId))!;
    const bridgeId = String(value.bridgeNodeId);
    expect(draft.data).toMatchObject({ gridRows: 3, gridCols: 1, workbenchSourceBinding: { bridgeNodeId: bridgeId, artifactKind: 'long-poster', rowIds } });
    expect(byId.get(bridgeId)!.data).toMatchObject({ isStoryboardBridge: true, shotRowIds: rowIds, shotNumber: '3', scene: '标题1 / 标题2 / 标题3', visualDescription: '卖点1\n卖点2\n卖点3', visualCompositionKind: 'long-poster' });
    // The store gives the plain workbench-to-bridge connection the one role the two types allow.
    expect(edgeRoles()).toEqual(
      sortedEdges([
        ['w', bridgeId, 'workbench-shot-to-bridge'],
        [bridgeId, draft.id, 'shot-bridge-to-storyboard-prompt'],
        ['w', draft.id, 'workbench-to-storyboard-draft'],
      ]),
    );
    expect(value).toMatchObject({ lineageEdgeId: `e-w-${draft.id}`, artifactKind: 'long-poster', providerSubmitted: false, externalCost: 0 });
    expect(store().undoAtomicZezazeChange('c:0')).toBe(true);
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
  });

  it('derives six presentation pages as a 2 × 3 overview', async () => {
    const { revisionId, rowIds } = workbench('presentation', 6);
    const value = (await compose('zezaze.production-table.presentation-draft.derive', { targetRevisionId: revisionId }, rowIds)).receiptFacts[0]!.value;
    expect(value).toMatchObject({ artifactKind: 'presentation', gridRows: 2, gridCols: 3 });
    const draft = store().nodes.find((n) => n.id === value.targetId)!;
    expect((draft.data.frames as { description: string }[])[5]!.description).toBe('页面标题：标题6\n核心信息：卖点6\n页面正文：文案6\n视觉提示：视觉6');
  });

  const breakBridge = () => {
    const port = createZezazeActionPort();
    return { ...port, createNode: (...args: Parameters<typeof port.createNode>) => port.createNode(args[0], args[1], args[2], { ...args[3], shotRowIds: [] }, args[4]) };
  };
  it.each([
    ['a workbench at another version', 'stale', 'stale-or-missing-visual-composition-source'],
    ['a single row', 'one-row', 'visual-composition-draft-rejected:invalid-row-ids'],
    ['a presentation from a storyboard table', 'presentation', 'visual-composition-draft-rejected:invalid-presentation-source'],
    ['a bridge that does not read back', 'bridge', 'visual-composition-bridge-not-verified'],
    ['a draft that does not read back', 'draft', 'visual-composition-draft-not-verified'],
    ['a final change the ledger does not name', 'ledger', 'visual-composition-atomic-change-not-verified'],
  ])('refuses %s and leaves the graph as it was', async (_name, fault, message) => {
    const { revisionId, rowIds } = workbench('storyboard', 2);
    const ports: Record<string, ActionPort> = {
      bridge: breakBridge(),
      draft: { ...createZezazeActionPort(), readStoryboardDraft: () => undefined },
      ledger: { ...createZezazeActionPort(), readAgentZezazeChange: () => undefined },
    };
    const run =
      fault === 'presentation'
        ? compose('zezaze.production-table.presentation-draft.derive', { targetRevisionId: revisionId }, rowIds)
        : poster(revisionId, fault === 'one-row' ? rowIds.slice(0, 1) : rowIds, ports[fault], fault === 'stale' ? { w: 'old-revision' } : undefined);
    await unchangedBy(run, message);
  });
});
