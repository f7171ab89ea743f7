// Each change confirmation over the real canvas store and fact reader: the
// pending action it saves (targets, versions, input, scope, card) and the
// exact code of every refusal, which saves nothing and changes nothing.
import { beforeEach, describe, expect, it } from 'vitest';

import {
  approveCreativeDocument,
  createCreativeDocument,
  createProductionRow,
  createProductionTable,
  createTextDocument,
  forkCreativeDraft,
  prepareStoryboardWorkbenchCreation,
} from '../../../production';
import { createNode, resetZezazeStore, useProjectStore, useZezazeStore, type NodeTypeString, type ZezazeNode } from '../../../zezaze';
import { zezazeFactReader } from '../../runtime/facts/factReader';
import type { VNextPendingAction } from '../../runtime/records/recordStores';
import { createCanvasConfirmationTools } from './confirmationTools';
import { createApprovalConfirmationTools, createStoryboardDeletionConfirmationTools } from './documentConfirmations';
import type { ConfirmationToolContext } from './pendingAction';
import { MainBrainReliableHand } from './canvasHand';

type Data = Record<string, unknown>;
const store = () => useZezazeStore.getState();
const signal = new AbortController().signal;
const make = (type: NodeTypeString, id: string, data: Data = {}, x = 0): ZezazeNode => ({ ...createNode(type, { x, y: 0 }, data), id });
const note = (id: string, title: string) => make('textNode', id, { ...createTextDocument('正文', 1), displayName: title });

function handoff(id: string, movedOn: boolean): ZezazeNode {
  const doc = createCreativeDocument('handoff-package', 1);
  doc.revisions[0]!.title = '交接包';
  const approved = approveCreativeDocument(doc, 2);
  return make('creativeScriptNode', id, { ...(movedOn ? forkCreativeDraft(approved, 3) : approved), displayName: '交接包' }, 2000);
}

type Pending = { actionId: string; conclusion: { stopReason: string; conclusion: string; result: { proposals: Data[] } }; confirmationSummary: { toolId: string; parameters: unknown }; actionBoundary: Data };
function draft(): ZezazeNode {
  const doc = createCreativeDocument('literary-script', 1);
  doc.revisions[0]!.title = '剧本';
  return make('creativeScriptNode', 'draft', doc as unknown as Data, 3000);
}

let saved: Pending[];
let tools: Record<string, { execute: (a: never, s: AbortSignal, c: never) => Promise<unknown>; finalAnswerFromReceipt?: (r: unknown) => unknown }>;

beforeEach(() => {
  resetZezazeStore();
  useProjectStore.setState({ currentProjectId: 'p', currentProject: { id: 'p', name: 'Film' } as never });
  const table = createProductionTable(1);
  table.revisions[0]!.rows = [1, 2].map((i) => ({ ...createProductionRow(i), scene: `场景${i}` }));
  let bridge = 0;
  const workbench = prepareStoryboardWorkbenchCreation([], [], make('storyboardWorkbenchNode', 'w', { ...table, creativeProjectKind: 'storyboard', displayName: '分镜台' }, 4000), {
    createBridgeId: () => `b${++bridge}`,
  });
  if (workbench.status !== 'prepared') throw new Error(workbench.reason);
  const others = [note('n1', '旧稿'), note('n2', '新稿'), make('groupNode', 'g', {}, 900), make('imageNode', 'img', { displayName: '海报' }, 1200), make('creativeScriptNode', 'doc', {}, 1500), draft(), handoff('h', false), handoff('h2', true)];
  store().setZezazeData([...others, ...workbench.nodes], workbench.edges);
  saved = [];
  const context: ConfirmationToolContext = {
    projectId: 'p',
    threadId: 't',
    turnId: 'turn-1',
    now: () => 42,
    sourceMessage: { id: 'm1', fullText: '整理画布' },
    port: { readNode: async (id) => (await zezazeFactReader.readTargets('p', [id]))[0] },
    save: async (action: VNextPendingAction) => void saved.push(action as unknown as Pending),
  };
  const hand = new MainBrainReliableHand({ projectId: 'p' });
  tools = Object.fromEntries([...createCanvasConfirmationTools(context), ...createApprovalConfirmationTools(context), ...createStoryboardDeletionConfirmationTools(context, hand)].map((t) => [t.definition.name, t as never]));
});

const versionOf = async (id: string) => (await zezazeFactReader.readTargets('p', [id]))[0]!.version!;
const activeRevision = (id: string) => String(store().nodes.find((n) => n.id === id)!.data.activeRevisionId);
const run = (tool: string, args: unknown, callId = 'k1') => tools[tool]!.execute(args as never, signal, { callId, turn: 1 } as never);

describe('change confirmations save one pending action and change nothing', () => {
  const cases: { tool: string; args: () => Data; targets: string[]; input: () => Data; scope: Data[]; receipt: () => Promise<Data>; card: { key: string; value: string }[]; kind?: string }[] = [
    {
      tool: 'prepare_zezaze_node_disconnect_confirmation',
      args: () => ({ sourceId: ' n1 ', targetId: 'img' }),
      targets: ['n1', 'img'],
      input: () => ({}),
      scope: [{ targetId: 'n1', fields: ['connections'] }, { targetId: 'img', fields: ['connections'] }],
      receipt: async () => ({ sourceId: 'n1', targetId: 'img', disconnected: false }),
      card: [{ key: 'target', value: 'n1 -> img' }, { key: 'scope', value: 'one current relationship only' }],
    },
    {
      tool: 'prepare_zezaze_nodes_layout_confirmation',
      args: () => ({ positions: [{ nodeId: 'n1', x: 10, y: 20 }, { nodeId: 'img', x: -1_000_000, y: 0 }] }),
      targets: ['n1', 'img'],
      input: () => ({ positions: [{ nodeId: 'n1', x: 10, y: 20 }, { nodeId: 'img', x: -1_000_000, y: 0 }] }),
      scope: [{ targetId: 'n1', fields: ['position'] }, { targetId: 'img', fields: ['position'] }],
      receipt: async () => ({ nodeIds: ['n1', 'img'], targetVersions: [{ targetId: 'n1', version: await versionOf('n1') }, { targetId: 'img', version: await versionOf('img') }], moved: false }),
      card: [{ key: 'target', value: '2 canvas nodes' }, { key: 'scope', value: 'Only the listed positions may change; content, relationships, groups, and all other nodes stay unchanged.' }],
    },
    {
      tool: 'prepare_handoff_export_confirmation',
      args: () => ({ targetId: 'h' }),
      targets: ['h'],
      input: () => ({}),
      scope: [{ targetId: 'h', fields: ['deliveryExport'] }],
      receipt: async () => ({ targetId: 'h', targetRevisionId: activeRevision('h'), exported: false }),
      card: [{ key: 'target', value: '交接包' }, { key: 'scope', value: '仅导出这个当前已确认版本；确认后由你选择保存目录，不提交到外部服务。' }],
      kind: 'local-export',
    },
    {
      tool: 'prepare_production_reference_migration_confirmation',
      args: () => ({ ownerId: 'w', ownerRevisionId: activeRevision('w'), sourceNodeId: 'h', fromRevisionId: 'old', toRevisionId: activeRevision('h'), ownerRowId: 'r1' }),
      targets: ['w'],
      input: () => ({ ownerRevisionId: activeRevision('w'), sourceNodeId: 'h', fromRevisionId: 'old', toRevisionId: activeRevision('h'), ownerRowId: 'r1' }),
      scope: [{ targetId: 'w', rowId: 'r1', fields: ['references'] }],
      receipt: async () => ({ ownerId: 'w', sourceNodeId: 'h', migrated: false }),
      card: [{ key: 'target', value: '分镜台' }, { key: 'source', value: '交接包' }, { key: 'scope', value: 'Only the selected exact reference changes, and only after confirmation.' }],
    },
    {
      tool: 'prepare_continuity_standard_confirmation',
      args: () => ({ nodeId: 'img', slot: ' hero-1 ', role: 'character', label: ' 主角 ' }),
      targets: ['img'],
      input: () => ({ slot: 'hero-1', role: 'character', label: '主角' }),
      scope: [{ targetId: 'img', fields: ['continuityStandards'] }],
      receipt: async () => ({ nodeId: 'img', nodeVersion: await versionOf('img'), slot: 'hero-1', role: 'character', assigned: false }),
      card: [{ key: 'target', value: '海报' }, { key: 'style', value: '主角' }, { key: 'scope', value: 'Only the active character standard in this slot may change.' }],
    },
    {
      tool: 'prepare_generation_prompt_inplace_patch_confirmation',
      args: () => ({ nodeId: 'n1', content: '新的提示词\n' }),
      targets: ['n1'],
      input: () => ({ targetRevisionId: activeRevision('n1'), content: '新的提示词\n' }),
      scope: [{ targetId: 'n1', fields: ['content'] }],
      receipt: async () => ({ nodeId: 'n1', nodeVersion: await versionOf('n1') }),
      card: [{ key: 'target', value: '旧稿' }, { key: 'overwriteWarning', value: '旧稿' }],
    },
    {
      tool: 'prepare_creative_document_approval_confirmation',
      args: () => ({ targetId: 'draft' }),
      targets: ['draft'],
      input: () => ({ targetRevisionId: activeRevision('draft') }),
      scope: [{ targetId: 'draft', fields: ['approval'] }],
      receipt: async () => ({ targetId: 'draft', targetRevisionId: activeRevision('draft'), approved: false }),
      card: [{ key: 'target', value: '剧本' }, { key: 'scope', value: '仅正式采纳这一份文档的当前版本，不改动正文、来源、历史版本或其他对象。' }],
    },
    {
      tool: 'prepare_production_table_approval_confirmation',
      args: () => ({ targetId: 'w' }),
      targets: ['w'],
      input: () => ({ targetRevisionId: activeRevision('w') }),
      scope: [{ targetId: 'w', fields: ['approval'] }],
      receipt: async () => ({ targetId: 'w', targetRevisionId: activeRevision('w'), approved: false }),
      card: [{ key: 'target', value: '分镜台' }, { key: 'scope', value: '仅正式采纳这一份工作台的当前版本，不改动正文、来源、历史版本或其他对象。' }],
    },
    {
      tool: 'prepare_storyboard_workbench_delete_confirmation',
      args: () => ({ workbenchId: 'w' }),
      targets: ['w', 'b1', 'b2'],
      input: () => ({}),
      scope: ['w', 'b1', 'b2'].map((targetId) => ({ targetId, fields: ['node'] })),
      receipt: async () => ({ workbenchId: 'w', targetIds: ['w', 'b1', 'b2'], deleted: false }),
      card: [{ key: 'target', value: '分镜台' }, { key: 'scope', value: 'workbench and 2 current owned bridge nodes' }],
    },
    {
      tool: 'prepare_storyboard_shot_delete_confirmation',
      args: () => ({ workbenchId: 'w', rowId: String(store().nodes.find((n) => n.id === 'b2')!.data.shotRowId) }),
      targets: ['w'],
      input: () => ({ targetRevisionId: activeRevision('w'), rowId: String(store().nodes.find((n) => n.id === 'b2')!.data.shotRowId) }),
      scope: [],
      receipt: async () => ({ workbenchId: 'w', rowId: String(store().nodes.find((n) => n.id === 'b2')!.data.shotRowId), deleted: false }),
      card: [],
    },
  ];

  it.each(cases)('$tool', async (c) => {
    const before = store().graphDataVersion;
    const result = await run(c.tool, c.args());
    const pending = saved[0]!;
    expect(saved).toHaveLength(1);
    expect(result).toEqual({ actionId: pending.actionId, ...(await c.receipt()), persisted: true });
    expect(pending.actionId).toMatch(/^main-brain-.+:k1:0$/);
    const proposal = pending.conclusion.result.proposals[0]!;
    const versions = await Promise.all(c.targets.map(async (id) => ({ targetId: id, version: id === 'w' ? activeRevision('w') : await versionOf(id) })));
    expect(proposal).toMatchObject({ targetIds: c.targets, targetVersions: versions, toolIds: [pending.confirmationSummary.toolId], input: c.input(), requiredReceiptKinds: [c.kind ?? 'zezaze-mutation'] });
    if (c.scope.length) expect(proposal.changeScope).toEqual(c.scope);
    if (c.card.length) expect(pending.confirmationSummary.parameters).toEqual(c.card);
    expect(pending.actionBoundary).toMatchObject({ minExistingTargets: c.targets.length, maxExistingTargets: c.targets.length });
    expect(store().graphDataVersion).toBe(before);
  });

  it('shot deletion scopes the row and answers in its own words', async () => {
    const rowId = String(store().nodes.find((n) => n.id === 'b1')!.data.shotRowId);
    const result = await run('prepare_storyboard_shot_delete_confirmation', { workbenchId: 'w', rowId });
    expect(saved[0]!.conclusion.result.proposals[0]!.changeScope).toEqual([{ targetId: 'w', rowId, fields: ['row'] }]);
    expect(saved[0]!.confirmationSummary.parameters).toEqual([{ key: 'target', value: '分镜台' }, { key: 'scope', value: `shot row ${rowId}` }]);
    expect(tools.prepare_storyboard_shot_delete_confirmation!.finalAnswerFromReceipt!(result)).toBe('The storyboard-shot deletion confirmation has been saved. No canvas object has been deleted yet.');
    expect(tools.prepare_zezaze_node_disconnect_confirmation!.finalAnswerFromReceipt).toBeUndefined();
  });

  it('the hand-off export waits for the folder and names none', async () => {
    await run('prepare_handoff_export_confirmation', { targetId: 'h' });
    const pending = saved[0]!;
    expect(pending.conclusion.stopReason).toBe('Awaiting reliable user confirmation and destination selection.');
    expect(pending.conclusion.conclusion).toBe('已准备导出“交接包”当前已确认版本的确认。确认后还会请你选择保存目录。');
    expect(JSON.stringify(pending)).not.toMatch(/folder|directory"|path/i);
  });
});

describe('change confirmations refuse with their exact codes and save nothing', () => {
  const migration = (patch: Data) => () => ({ ownerId: 'w', ownerRevisionId: activeRevision('w'), sourceNodeId: 'h', fromRevisionId: 'old', toRevisionId: activeRevision('h'), ...patch });
  const cases: [string, string, () => unknown, string, string?][] = [
    ['disconnect with one key', 'prepare_zezaze_node_disconnect_confirmation', () => ({ sourceId: 'n1' }), 'main-brain-canvas-node-disconnect-confirmation-invalid-arguments'],
    ['disconnect of a node from itself', 'prepare_zezaze_node_disconnect_confirmation', () => ({ sourceId: 'n1', targetId: ' n1' }), 'main-brain-canvas-node-disconnect-confirmation-invalid-arguments'],
    ['disconnect without a call id', 'prepare_zezaze_node_disconnect_confirmation', () => ({ sourceId: 'n1', targetId: 'n2' }), 'main-brain-canvas-node-disconnect-confirmation-invalid-arguments', ''],
    ['disconnect of a missing node', 'prepare_zezaze_node_disconnect_confirmation', () => ({ sourceId: 'n1', targetId: 'gone' }), 'main-brain-canvas-node-disconnect-confirmation-node-unavailable'],
    ['layout of one node', 'prepare_zezaze_nodes_layout_confirmation', () => ({ positions: [{ nodeId: 'n1', x: 0, y: 0 }] }), 'main-brain-canvas-nodes-layout-confirmation-invalid-positions'],
    ['layout with a node twice', 'prepare_zezaze_nodes_layout_confirmation', () => ({ positions: [{ nodeId: 'n1', x: 0, y: 0 }, { nodeId: 'n1', x: 5, y: 5 }] }), 'main-brain-canvas-nodes-layout-confirmation-invalid-positions'],
    ['layout past the canvas bound', 'prepare_zezaze_nodes_layout_confirmation', () => ({ positions: [{ nodeId: 'n1', x: 1_000_001, y: 0 }, { nodeId: 'n2', x: 0, y: 0 }] }), 'main-brain-canvas-nodes-layout-confirmation-invalid-positions'],
    ['layout without a call id', 'prepare_zezaze_nodes_layout_confirmation', () => ({ positions: [{ nodeId: 'n1', x: 0, y: 0 }, { nodeId: 'n2', x: 0, y: 0 }] }), 'main-brain-canvas-nodes-layout-confirmation-missing-operation-id', ''],
    ['layout of a missing node', 'prepare_zezaze_nodes_layout_confirmation', () => ({ positions: [{ nodeId: 'n1', x: 0, y: 0 }, { nodeId: 'gone', x: 0, y: 0 }] }), 'main-brain-canvas-nodes-layout-confirmation-node-unavailable'],
    ['export with an extra key', 'prepare_handoff_export_confirmation', () => ({ targetId: 'h', folder: '/tmp' }), 'main-brain-handoff-export-confirmation-invalid-arguments'],
    ['export of an approved package whose active revision moved on', 'prepare_handoff_export_confirmation', () => ({ targetId: 'h2' }), 'main-brain-handoff-export-confirmation-target-unavailable'],
    ['export of a document that is no hand-off package', 'prepare_handoff_export_confirmation', () => ({ targetId: 'doc' }), 'main-brain-handoff-export-confirmation-target-unavailable'],
    ['migration with an unknown key', 'prepare_production_reference_migration_confirmation', () => ({ ...migration({})(), note: 'x' }), 'main-brain-production-reference-migration-invalid-arguments'],
    ['migration with a blank owner', 'prepare_production_reference_migration_confirmation', migration({ ownerId: ' ' }), 'main-brain-production-reference-migration-invalid-ownerId'],
    ['migration with a blank row id', 'prepare_production_reference_migration_confirmation', migration({ ownerRowId: '' }), 'main-brain-production-reference-migration-invalid-ownerRowId'],
    ['migration onto the same revision', 'prepare_production_reference_migration_confirmation', migration({ fromRevisionId: 'x', toRevisionId: 'x' }), 'main-brain-production-reference-migration-invalid-identities'],
    ['migration of a stale owner', 'prepare_production_reference_migration_confirmation', migration({ ownerRevisionId: 'older' }), 'main-brain-production-reference-migration-stale-or-unavailable'],
    ['migration to a revision the source no longer has', 'prepare_production_reference_migration_confirmation', migration({ toRevisionId: 'older' }), 'main-brain-production-reference-migration-stale-or-unavailable'],
    ['continuity with three keys', 'prepare_continuity_standard_confirmation', () => ({ nodeId: 'img', slot: 'hero', role: 'character' }), 'main-brain-continuity-standard-invalid-arguments'],
    ['continuity slot with a capital', 'prepare_continuity_standard_confirmation', () => ({ nodeId: 'img', slot: 'Hero', role: 'character', label: '主角' }), 'main-brain-continuity-standard-invalid-standard'],
    ['continuity slot of one character', 'prepare_continuity_standard_confirmation', () => ({ nodeId: 'img', slot: 'a', role: 'character', label: '主角' }), 'main-brain-continuity-standard-invalid-standard'],
    ['continuity with an unknown role', 'prepare_continuity_standard_confirmation', () => ({ nodeId: 'img', slot: 'hero', role: 'prop', label: '主角' }), 'main-brain-continuity-standard-invalid-standard'],
    ['continuity of a missing node', 'prepare_continuity_standard_confirmation', () => ({ nodeId: 'gone', slot: 'hero', role: 'style', label: '主角' }), 'main-brain-continuity-standard-node-unavailable'],
    ['prompt overwrite with blank content', 'prepare_generation_prompt_inplace_patch_confirmation', () => ({ nodeId: 'n1', content: ' ' }), 'main-brain-generation-prompt-inplace-patch-invalid-arguments'],
    ['prompt overwrite of an image', 'prepare_generation_prompt_inplace_patch_confirmation', () => ({ nodeId: 'img', content: '新' }), 'main-brain-generation-prompt-inplace-patch-node-unavailable'],
    ['workbench deletion with a blank id', 'prepare_storyboard_workbench_delete_confirmation', () => ({ workbenchId: '' }), 'main-brain-storyboard-workbench-delete-confirmation-invalid-arguments:workbenchId'],
    ['workbench deletion of a note', 'prepare_storyboard_workbench_delete_confirmation', () => ({ workbenchId: 'n1' }), 'main-brain-storyboard-workbench-delete-confirmation-target-unavailable'],
    ['approval with an extra key', 'prepare_creative_document_approval_confirmation', () => ({ targetId: 'draft', note: 'x' }), 'main-brain-formal-approval-confirmation-invalid-arguments'],
    ['approval without a call id', 'prepare_creative_document_approval_confirmation', () => ({ targetId: 'draft' }), 'main-brain-formal-approval-confirmation-missing-operation-id', ''],
    ['approval of a document already approved', 'prepare_creative_document_approval_confirmation', () => ({ targetId: 'h' }), 'main-brain-formal-approval-confirmation-target-unavailable'],
    ['table approval of a document', 'prepare_production_table_approval_confirmation', () => ({ targetId: 'draft' }), 'main-brain-formal-approval-confirmation-target-unavailable'],
    ['shot deletion with one key', 'prepare_storyboard_shot_delete_confirmation', () => ({ workbenchId: 'w' }), 'main-brain-storyboard-shot-delete-confirmation-invalid-arguments:workbenchId,rowId'],
    ['shot deletion of a missing row', 'prepare_storyboard_shot_delete_confirmation', () => ({ workbenchId: 'w', rowId: 'nope' }), 'main-brain-storyboard-shot-delete-confirmation-target-unavailable'],
  ];

  it.each(cases)('%s', async (_name, tool, args, code, callId = 'k1') => {
    await expect(run(tool, args(), callId)).rejects.toThrow(new Error(code));
    expect(saved).toEqual([]);
  });

  it('cannot prepare the deletion of a workbench whose structure is unhealthy', async () => {
    store().setZezazeData(store().nodes, store().edges.slice(1));
    await expect(run('prepare_storyboard_workbench_delete_confirmation', { workbenchId: 'w' })).rejects.toThrow(new Error('main-brain-storyboard-workbench-delete-confirmation-target-unavailable'));
  });

  it('a failing save propagates unchanged', async () => {
    const failing = createCanvasConfirmationTools({ ...({} as ConfirmationToolContext), projectId: 'p', now: () => 1, sourceMessage: { id: '', fullText: '' }, port: { readTarget: async (id) => (await zezazeFactReader.readTargets('p', [id]))[0] }, save: async () => Promise.reject(new Error('[AGENT_PERSISTENCE_CONFLICT] differs')) });
    const layout = failing.find((t) => t.definition.name === 'prepare_zezaze_nodes_layout_confirmation')!;
    await expect(layout.execute({ positions: [{ nodeId: 'n1', x: 0, y: 0 }, { nodeId: 'n2', x: 1, y: 1 }] }, signal, { callId: 'k', turn: 1 })).rejects.toThrow('[AGENT_PERSISTENCE_CONFLICT] differs');
  });
});
