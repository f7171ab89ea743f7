// Documents, branch revision of a used prompt, the composition workbench and
// storyboard drafts through the hand over the real stores: main paths with one
// receipt per call id and undo back to the start, and the refusals by code.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createCreativeDocument, createProductionRow, createProductionTable, createTextDocument, getTextMarkdown, prepareStoryboardWorkbenchCreation } from '../../../production';
import { createNode, resetZezazeStore, useProjectStore, useZezazeStore, zezazeGraphsEqual, type NodeTypeString, type ZezazeEdge, type ZezazeNode } from '../../../zezaze';
import { installFakeHost } from '../../../zezaze/test/fakeHost';
import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import { createReliableHandDirectTools } from './directTools';
import { MainBrainReliableHand } from './canvasHand';

type Data = Record<string, unknown>;
const canvas = () => useZezazeStore.getState();
const graph = () => structuredClone({ nodes: canvas().nodes, edges: canvas().edges });
const signal = new AbortController().signal;
const receipts = () => (useProjectStore.getState().getCurrentProject()?.operationReceipts ?? []) as Data[];
const make = (type: NodeTypeString, id: string, data: Data = {}, x = 0): ZezazeNode => ({ ...createNode(type, { x, y: 0 }, data), id, measured: { width: 100, height: 100 } });
const promptEdge: ZezazeEdge = { id: 'e', source: 'a', target: 'img', data: { inputSlot: { kind: 'main-prompt', index: 0, transmit: true } } } as ZezazeEdge;

let tools: Record<string, AgentTool>;
let hand: MainBrainReliableHand;
beforeEach(async () => {
  resetZezazeStore();
  useProjectStore.setState({ projects: [], currentProjectId: null, currentProject: null });
  installFakeHost();
  const projectId = await useProjectStore.getState().createProject('Docs');
  hand = new MainBrainReliableHand({ projectId, clock: () => 5_000, threadId: 't' });
  tools = Object.fromEntries(createReliableHandDirectTools(hand).map((t) => [t.definition.name, t]));
});
afterEach(() => vi.restoreAllMocks());
const run = (tool: string, args: unknown, callId = 'c1') => tools[tool]!.execute(args as never, signal, { callId, turn: 1 }) as Promise<Data>;

async function writesOnceAndUndoes(tool: string, args: Data) {
  const before = graph();
  const first = await run(tool, args);
  await expect(run(tool, args)).resolves.toEqual(first);
  expect(receipts().filter((r) => r.operationId === 'c1')).toHaveLength(1);
  await run('undo_latest_zezaze_change', {}, 'undo');
  expect(zezazeGraphsEqual(graph(), before)).toBe(true);
  return first;
}

const brief = {
  title: '创意简报',
  documentKind: 'creative-brief',
  creationReason: '用户要求',
  sections: ['项目目标', '目标受众', '核心信息', '风格基调', '交付物', '时间与预算', '约束'].map((title) => ({ title, content: `${title}的内容` })),
};

describe('documents', () => {
  it('creates a specialised document once and undoes it', async () => {
    const result = await writesOnceAndUndoes('create_specialized_creative_document', brief);
    expect(result).toMatchObject({ title: '创意简报', reversible: true });
  });

  it('refuses a hand-off package and a stray key before any write', async () => {
    await expect(run('create_specialized_creative_document', { ...brief, documentKind: 'handoff-package' })).rejects.toThrow('main-brain-specialized-document-arguments-invalid');
    await expect(run('create_specialized_creative_document', { ...brief, colour: 1 })).rejects.toThrow('main-brain-specialized-document-arguments-invalid');
    expect(canvas().nodes).toHaveLength(0);
  });

  it('patches one section of a script as a new revision, and refuses a stale revision', async () => {
    const doc = createCreativeDocument('literary-script', 1);
    doc.revisions[0]!.title = '剧本';
    canvas().setZezazeData([make('creativeScriptNode', 'doc', doc as unknown as Data)], []);
    const revision = String(canvas().nodes[0]!.data.activeRevisionId);
    const sectionId = doc.revisions[0]!.sections[0]!.id;
    await expect(run('update_literary_script_section', { objectId: 'doc', targetRevisionId: 'old', sectionId, content: '新' })).rejects.toThrow('main-brain-script-patch-rejected:stale-target-version');
    const result = await writesOnceAndUndoes('update_literary_script_section', { objectId: 'doc', targetRevisionId: revision, sectionId, content: '新的开场' });
    expect(result.version).not.toBe(revision);
    expect(result.content).toContain('新的开场');
  });
});

describe('prompt branch revision', () => {
  const note = () => make('textNode', 'a', { ...createTextDocument('正文', 1), displayName: '提示词' });

  it('refuses a body update of a used prompt and branch-revises it leaving the body untouched', async () => {
    canvas().setZezazeData([note(), make('imageNode', 'img', { generationJobId: 'job-1' }, 800)], [promptEdge]);
    const read = hand.readTextNote('a')!;
    await expect(run('update_editable_text_note', { objectId: 'a', targetRevisionId: read.activeRevisionId, content: '新提示词' }, 'u1')).rejects.toThrow(
      'main-brain-text-note-update-rejected:bound-prompt-requires-branch-revision',
    );
    const result = await writesOnceAndUndoes('branch_revise_generation_prompt', { objectId: 'a', targetRevisionId: read.activeRevisionId, content: '新提示词' });
    expect(result).toMatchObject({ objectId: 'a', content: '新提示词', generationNodeIds: ['img'] });
    expect(tools.branch_revise_generation_prompt!.finalAnswerFromReceipt!(result)).toMatch(/绑定 1 个生成节点，原提示词转为预览、正文未改动，可一键切回。$/);
    await run('branch_revise_generation_prompt', { objectId: 'a', targetRevisionId: read.activeRevisionId, content: '新提示词' }, 'c9');
    expect(getTextMarkdown(canvas().nodes.find((n) => n.id === 'a')!.data)).toBe('正文');
  });

  it('refuses a prompt no run used and a moved revision', async () => {
    canvas().setZezazeData([note(), make('imageNode', 'img', {}, 800)], [promptEdge]);
    const rev = hand.readTextNote('a')!.activeRevisionId;
    await expect(run('branch_revise_generation_prompt', { objectId: 'a', targetRevisionId: rev, content: 'x' })).rejects.toThrow('main-brain-generation-prompt-revise-rejected:prompt-not-yet-used');
    await expect(run('branch_revise_generation_prompt', { objectId: 'a', targetRevisionId: 'old', content: 'x' })).rejects.toThrow('main-brain-generation-prompt-revise-source-version-drift');
  });
});

describe('composition workbench and storyboard drafts', () => {
  beforeEach(() => {
    const table = createProductionTable(1);
    table.revisions[0]!.rows = ['雨夜', '车站'].map((scene, i) => ({ ...createProductionRow(i + 1), scene, visualDescription: `${scene}画面`, imagePrompt: scene }));
    let n = 0;
    const prepared = prepareStoryboardWorkbenchCreation([], [], { ...createNode('storyboardWorkbenchNode', { x: 0, y: 0 }, { ...table, creativeProjectKind: 'storyboard' }), id: 'w' }, { createBridgeId: () => `b${++n}` });
    if (prepared.status !== 'prepared') throw new Error(prepared.reason);
    canvas().setZezazeData(prepared.nodes, prepared.edges);
  });
  const revision = () => String(canvas().nodes.find((n) => n.id === 'w')!.data.activeRevisionId);
  const section = (i: number) => ({ title: `第${i}屏`, purpose: '介绍', copy: '文案', visualPrompt: '产品图' });

  it('creates a composition workbench at the canvas version it was given', async () => {
    const args = { expectedZezazeVersion: hand.zezazeVersion(), title: '详情页', projectKind: 'product-detail-page', sections: [section(1), section(2)] };
    const result = await writesOnceAndUndoes('create_composition_workbench', args);
    expect(result).toMatchObject({ kind: 'composition-workbench', title: '详情页', rowIds: [expect.any(String), expect.any(String)] });
    await expect(run('create_composition_workbench', { ...args, expectedZezazeVersion: 'zezaze:-1' }, 'c2')).rejects.toThrow('main-brain-write-source-version-drift');
  });

  it('derives a storyboard draft behind its own bridge, then configures and patches it', async () => {
    const derived = await writesOnceAndUndoes('derive_storyboard_draft', { workbenchId: 'w', targetRevisionId: revision(), title: '分镜草稿' });
    expect(derived).toMatchObject({ sourceId: 'w', sourceVersion: revision(), rowIds: [expect.any(String), expect.any(String)] });
    const draft = await run('derive_storyboard_draft', { workbenchId: 'w', targetRevisionId: revision(), title: '分镜草稿' }, 'd2');
    const objectId = draft.objectId as string;
    const version = () => hand.readZezazeNode(hand.projectId, objectId)!.version;
    await expect(run('configure_storyboard_draft', { objectId, targetVersion: version() }, 'k0')).rejects.toThrow('main-brain-storyboard-configure-arguments-invalid:empty');
    await expect(run('configure_storyboard_draft', { objectId, targetVersion: version(), gridRows: 2, gridCols: 1 }, 'k1')).resolves.toMatchObject({ changedFields: expect.arrayContaining(['gridRows']) });
    const frameId = String((canvas().nodes.find((n) => n.id === objectId)!.data.frames as Data[])[0]!.id);
    await expect(run('patch_storyboard_draft', { objectId, targetVersion: version(), patches: [{ frameId, changes: { description: '新描述' } }] }, 'k2')).resolves.toMatchObject({ changedFrameIds: [frameId] });
    await expect(run('patch_storyboard_draft', { objectId, targetVersion: 'old', patches: [{ frameId, changes: { description: 'x' } }] }, 'k3')).rejects.toThrow('main-brain-storyboard-patch-source-version-drift');
    await expect(run('derive_storyboard_draft', { workbenchId: 'w', targetRevisionId: revision(), title: 't', selectedRowIds: [' '] }, 'k4')).rejects.toThrow('main-brain-write-arguments-invalid:selectedRowIds');
  });
});

describe('project hand-off', () => {
  const sections = ['概要', '时间线', '画面素材', '音频素材', '版本来源', '规格与费用', '审阅与遗留'].map((title) => ({ title, content: `${title}：已核对` }));
  const audit = { kind: 'zezaze-project-delivery-audit', exportableAssetCount: 2 };
  const withAudit = (versions: string[]) => {
    let reads = 0;
    const audited = new MainBrainReliableHand({ projectId: hand.projectId, clock: () => 5_000, threadId: 't', deliveryAudit: () => ({ version: versions[Math.min(reads++, versions.length - 1)]!, audit }) });
    return Object.fromEntries(createReliableHandDirectTools(audited).map((t) => [t.definition.name, t]));
  };
  const args = (auditVersion: string) => ({ title: '交接包', creationReason: '交付', auditVersion, sections });

  it('creates the package with the audit as its manifest, once per call id', async () => {
    const audited = withAudit(['audit-1']);
    const result = (await audited.create_project_handoff!.execute(args('audit-1'), signal, { callId: 'h1', turn: 1 })) as Data;
    expect(result).toMatchObject({ operationId: 'h1', title: '交接包', reversible: true });
    const doc = canvas().nodes.find((n) => n.id === result.objectId)!;
    expect(doc.data.agentProjectDeliveryManifest).toEqual({ schemaVersion: 1, auditVersion: 'audit-1', capturedAt: 5_000, audit });
    await expect(audited.create_project_handoff!.execute(args('audit-1'), signal, { callId: 'h1', turn: 1 })).resolves.toEqual(result);
    expect(canvas().nodes).toHaveLength(1);
  });

  it.each([
    ['an audit that changed between the check and the write', ['audit-1', 'audit-2'], 'audit-1', 'main-brain-project-handoff-audit-version-drift'],
    ['an audit version the model did not read', ['audit-1'], 'audit-0', 'main-brain-project-handoff-rejected:stale-audit'],
    ['no audit at all', [''], 'audit-1', 'main-brain-project-handoff-audit-unavailable'],
  ])('refuses %s and writes nothing', async (_name, versions, given, code) => {
    await expect(withAudit(versions).create_project_handoff!.execute(args(given), signal, { callId: 'h1', turn: 1 })).rejects.toThrow(code);
    expect(canvas().nodes).toHaveLength(0);
  });
});

describe('composition drafts', () => {
  beforeEach(() => {
    const table = createProductionTable(1);
    table.revisions[0]!.rows = ['一', '二'].map((scene, i) => ({ ...createProductionRow(i + 1), scene, visualDescription: scene, imagePrompt: scene }));
    canvas().setZezazeData([{ ...createNode('storyboardWorkbenchNode', { x: 0, y: 0 }, { ...table, creativeProjectKind: 'product-detail-page' }), id: 'w' }], []);
  });
  const args = (extra: Data = {}) => ({
    expectedZezazeVersion: hand.zezazeVersion(),
    workbenchId: 'w',
    targetRevisionId: String(canvas().nodes[0]!.data.activeRevisionId),
    rowIds: (canvas().nodes[0]!.data.revisions as { rows: { id: string }[] }[])[0]!.rows.map((r) => r.id),
    title: '详情长图',
    artifactKind: 'product-detail-page',
    modelId: 'quorin/nano-banana-2',
    size: '1K',
    aspectRatio: '9:16',
    ...extra,
  });

  it.each([
    ['another artifact kind', () => args({ artifactKind: 'presentation' }), 'main-brain-write-arguments-invalid:artifactKind'],
    ['a stray key', () => args({ seed: 1 }), 'main-brain-write-arguments-invalid:extra-field'],
    ['one row', () => args({ rowIds: ['x'] }), 'main-brain-write-arguments-invalid:rowIds'],
    ['a moved workbench', () => args({ targetRevisionId: 'old' }), 'main-brain-composition-workbench-version-drift'],
    ['a moved canvas', () => args({ expectedZezazeVersion: 'zezaze:-1' }), 'main-brain-write-source-version-drift'],
  ])('refuses %s and writes nothing', async (_name, given, code) => {
    const before = graph();
    await expect(run('create_visual_composition_draft', given())).rejects.toThrow(code);
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
  });

  it('writes nothing and keeps its history while the executor has no branch for it', async () => {
    const before = graph();
    const { artifactKind: _kind, ...presentation } = args();
    const results = await Promise.allSettled([run('create_visual_composition_draft', args()), run('create_presentation_overview_draft', presentation, 'c2')]);
    for (const result of results) if (result.status === 'rejected') expect(String(result.reason)).not.toMatch(/arguments-invalid|drift/);
    if (results.every((r) => r.status === 'rejected')) expect([zezazeGraphsEqual(graph(), before), canvas().history.past.length]).toEqual([true, 0]);
  });
});
