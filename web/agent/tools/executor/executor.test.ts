// The action executor over the real canvas store, action port and admission:
// the prelude and dispatch, then per capability the main path, its shape,
// stale and rejection errors, and each restore form proven by a failure
// injected at the read-back. Only the provider submission is a fake.
import { beforeEach, describe, expect, it } from 'vitest';

import { activeOf, createCreativeDocument, createProductionRow, createProductionTable, createTextDocument, getTextMarkdown, prepareStoryboardWorkbenchCreation, type ProductionTable } from '../../../production';
import { absolutePosition, zezazeGraphsEqual, type NodeTypeString } from '../../../zezaze';
import { createZezazeActionPort } from './actionPort';
import { createSpecializedDocumentActionVNext } from '../validators/documents';
import { act, breakingAfter, failingFrom, graph, make, note, resetCanvas, store, strayNote } from './executorFixture';
import { ImageBatchSubmissionError } from './media';
import type { ActionPort, ExecutionContext } from './steps';

beforeEach(resetCanvas);

describe('prelude and dispatch', () => {
  it('answers an aborted signal before admission and writes nothing', async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(act({ tool: 'zezaze.note.create', operation: 'create', signal: controller.signal })).rejects.toMatchObject({ name: 'AbortError', message: 'cancelled' });
    expect(store().nodes).toHaveLength(0);
  });

  it.each([
    ['a deletion still awaiting approval', { tool: 'zezaze.node.delete', operation: 'delete', targets: ['a'], fields: ['node'], confirmed: false }, 'action-not-admitted:confirmation-required'],
    ['a crop with two targets', { tool: 'zezaze.image.crop', operation: 'derive', targets: ['a', 'b'], fields: ['derivedResult'] }, 'unsupported-vnext-action'],
    ['a crop with no target', { tool: 'zezaze.image.crop', operation: 'derive', targets: [] }, 'action-not-admitted:missing-target'],
    ['a connection with one target', { tool: 'zezaze.node.connect', operation: 'connect', targets: ['a'], fields: ['connections'], confirmed: true }, 'unsupported-vnext-action'],
  ])('refuses %s', async (_name, spec, message) => {
    store().setZezazeData([note('a'), note('b', 500)], []);
    await expect(act(spec)).rejects.toThrow(message);
  });
});

describe('agent-change undo and redo', () => {
  const changeFact = (status: string) => ({ id: 'change', scopeKind: 'zezaze', reference: 'zezaze-agent-change:current', version: 'v', value: { kind: 'zezaze-agent-change', operationId: 'c:0', status }, observedAt: 1 });
  const change = (operation: 'undo' | 'redo') =>
    act({ tool: `zezaze.agent-change.${operation}`, operation, input: { operationId: 'c:0' }, extraFacts: [changeFact(operation === 'undo' ? 'applied' : 'undone')] });

  it('undoes the agent’s change back to the graph before it, and redoes it', async () => {
    store().setZezazeData([note('a')], []);
    const before = structuredClone(graph());
    await act({ tool: 'zezaze.node.move', operation: 'update', targets: ['a'], fields: ['position'], input: { position: { x: 0, y: 400 } } });
    const after = structuredClone(graph());
    const undone = await change('undo');
    expect(undone.receiptFacts[0]!).toMatchObject({ version: 'zezaze-agent-change:c:0:undone', value: { operation: 'agent-change-undone', originalOperationId: 'c:0', nodeCount: 1 } });
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
    await change('redo');
    expect(zezazeGraphsEqual(graph(), after)).toBe(true);
  });

  it.each([
    ['an undo after the user changed the canvas', 'undo', 'stale-agent-change-undo-action'],
    ['a redo of a change that was never undone', 'redo', 'stale-agent-change-redo-action'],
  ])('refuses %s', async (_name, operation, message) => {
    store().setZezazeData([note('a')], []);
    await act({ tool: 'zezaze.node.move', operation: 'update', targets: ['a'], fields: ['position'], input: { position: { x: 0, y: 400 } } });
    if (operation === 'undo') strayNote();
    await expect(change(operation as 'undo' | 'redo')).rejects.toThrow(message);
  });
});

describe('notes', () => {
  it('creates a note and answers its receipt; a failed read-back leaves the note', async () => {
    const result = await act({ tool: 'zezaze.note.create', operation: 'create', input: { title: '灵感', content: '  雨夜\n' } });
    const fact = result.receiptFacts[0]!;
    expect(result.receiptIds).toEqual(['c:0']);
    expect(fact).toMatchObject({ id: 'fact:action-receipt:c:0', scopeKind: 'action-receipt', reference: 'c:0', observedAt: 500, value: { kind: 'zezaze-mutation', status: 'succeeded', created: true } });
    await expect(act({ tool: 'zezaze.note.create', operation: 'create', input: { title: 'x' }, port: failingFrom('readNode', 1) })).rejects.toThrow('note-create-not-verified');
    expect(store().nodes).toHaveLength(2);
  });

  it.each([
    ['13 items', { items: Array(13).fill({ title: 'a', content: '' }) }, 'batch-note-create-rejected:invalid-batch-count'],
    ['one item', { items: [{ title: 'a', content: '' }] }, 'batch-note-create-rejected:invalid-batch-count'],
  ])('refuses a batch of %s', async (_name, input, message) => {
    await expect(act({ tool: 'zezaze.notes.batch-create', operation: 'create', input })).rejects.toThrow(message);
  });

  it('creates a batch in one change, and restores the snapshot when it does not read back', async () => {
    store().setZezazeData([note('old')], []);
    const input = { items: [{ title: 'a', content: '1' }, { title: 'b', content: '2' }] };
    const before = structuredClone(graph());
    await expect(act({ tool: 'zezaze.notes.batch-create', operation: 'create', input, port: failingFrom('readNode', 2) })).rejects.toThrow('batch-note-create-not-verified');
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
    const done = await act({ tool: 'zezaze.notes.batch-create', operation: 'create', input });
    expect(done.receiptFacts[0]!.value).toMatchObject({ createdCount: 2, existingZezazePreserved: true });
    expect(store().undoAtomicZezazeChange('c:0')).toBe(true);
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
  });

  it.each([
    ['a stale revision', (rev: string) => ({ targetRevisionId: `${rev}-old`, content: 'x' }), 'zezaze-note-patch-rejected:stale-revision'],
    ['an extra key', (rev: string) => ({ targetRevisionId: rev, content: 'x', title: 'y' }), 'zezaze-note-patch-rejected:invalid-input'],
  ])('refuses a note patch with %s', async (_name, input, message) => {
    store().setZezazeData([note('a')], []);
    const rev = String(store().nodes[0]!.data.activeRevisionId);
    await expect(act({ tool: 'zezaze.note.patch', operation: 'update', targets: ['a'], fields: ['content'], input: input(rev) })).rejects.toThrow(message);
  });

  it('keeps a prompt that a generation used for the branch revision, and overwrites it in place only on confirmation', async () => {
    const image = make('imageNode', 'img', { generationJobId: 'job-1' }, { position: { x: 800, y: 0 } });
    store().setZezazeData([note('a'), image], [{ id: 'e', source: 'a', target: 'img', data: { inputSlot: { kind: 'main-prompt', index: 0, transmit: true } } }]);
    const rev = String(store().nodes[0]!.data.activeRevisionId);
    const input = { targetRevisionId: rev, content: '新提示词' };
    await expect(act({ tool: 'zezaze.note.patch', operation: 'update', targets: ['a'], fields: ['content'], input })).rejects.toThrow('bound-prompt-requires-branch-revision');
    const result = await act({ tool: 'zezaze.generation-prompt.inplace-patch', operation: 'update', targets: ['a'], fields: ['content'], input, confirmed: true });
    expect(result.receiptFacts[0]!.value).toMatchObject({ previousRevisionId: rev, changedFields: ['content'] });
    expect(store().agentZezazeChange?.operationId).toBe('c:0');
  });

  it.each([
    ['a used prompt', { generationJobId: 'job-1' }, null],
    ['a prompt no run used', {}, 'generation-prompt-revise-rejected:prompt-not-yet-used'],
  ])('branch-revises %s into a new transmitting note', async (_name, imageData, message) => {
    const image = make('imageNode', 'img', imageData, { position: { x: 800, y: 0 } });
    store().setZezazeData([note('a'), image], [{ id: 'e', source: 'a', target: 'img', data: { inputSlot: { kind: 'main-prompt', index: 0, transmit: true } } }]);
    const input = { targetRevisionId: String(store().nodes[0]!.data.activeRevisionId), content: '新提示词' };
    const run = act({ tool: 'zezaze.generation-prompt.revise', operation: 'update', targets: ['a'], fields: ['transmit'], input });
    if (message) return expect(run).rejects.toThrow(message);
    const value = (await run).receiptFacts[0]!.value;
    const revised = String(value.revisedPromptTextNodeId);
    expect(store().edges.map((e) => [e.source, e.data?.inputSlot?.transmit])).toEqual([['a', false], [revised, true]]);
    expect(store().nodes.find((n) => n.id === 'img')!.data.prompt).toBe('新提示词');
    expect(getTextMarkdown(store().nodes.find((n) => n.id === 'a')!.data)).toBe('正文');
    expect(store().agentZezazeChange?.operationId).toBe('c:0');
  });

  it('renames a note keeping its body, and refuses repeating the title', async () => {
    store().setZezazeData([note('a')], []);
    await expect(act({ tool: 'zezaze.note.title.patch', operation: 'update', targets: ['a'], fields: ['title'], input: { currentTitle: 'a', title: 'a' } })).rejects.toThrow(
      'zezaze-note-title-patch-rejected:no-change',
    );
    await act({ tool: 'zezaze.note.title.patch', operation: 'update', targets: ['a'], fields: ['title'], input: { currentTitle: 'a', title: '新题' } });
    expect(store().nodes[0]!.data).toMatchObject({ displayName: '新题', revisions: [{ markdown: '正文' }] });
  });
});

describe('structure', () => {
  it('deletes one node, refuses a group and a stale version', async () => {
    store().setZezazeData([note('a'), make('groupNode', 'g', {}, { position: { x: 900, y: 0 } })], []);
    const del = (targets: string[], versions?: Record<string, string>) => act({ tool: 'zezaze.node.delete', operation: 'delete', targets, fields: ['node'], confirmed: true, versions });
    await expect(del(['g'])).rejects.toThrow('group-delete-requires-explicit-member-scope');
    await expect(del(['a'], { a: 'text:old:1' })).rejects.toThrow('action-not-admitted:stale-target-version');
    const result = await del(['a']);
    expect(result.receiptFacts[0]!.value).toMatchObject({ deletedTargetIds: ['a'], deleted: true, targetLabel: 'a' });
    expect(store().nodes.map((n) => n.id)).toEqual(['g']);
  });

  it('deletes nodes only when the closure is the confirmed set, and a generation node left without input reads invalid', async () => {
    const group = make('groupNode', 'g', {}, { position: { x: 0, y: 0 } });
    const member = note('m', 10, 10);
    member.parentId = 'g';
    const image = make('imageNode', 'img', { validationState: 'valid' }, { position: { x: 900, y: 0 } });
    store().setZezazeData([group, member, note('a', 500), image], [{ id: 'e', source: 'a', target: 'img', data: { inputSlot: { kind: 'main-prompt', index: 0, transmit: true } } }]);
    const del = (targets: string[]) => act({ tool: 'zezaze.nodes.delete', operation: 'delete', targets, fields: ['node'], confirmed: true });
    await expect(del(['g', 'a'])).rejects.toThrow('batch-delete-scope-expands-beyond-confirmed-targets');
    await del(['g', 'm']);
    await del(['a', 'b']).catch(() => undefined);
    expect(store().nodes.map((n) => n.id)).toEqual(['a', 'img']);
    store().setZezazeData([note('a', 500), note('b', 900), image], [{ id: 'e', source: 'a', target: 'img', data: { inputSlot: { kind: 'main-prompt', index: 0, transmit: true } } }]);
    await del(['a', 'b']);
    expect(store().nodes.map((n) => [n.id, n.data.validationState])).toEqual([['img', 'invalid-no-input']]);
  });

  it.each([
    ['two edges between the nodes', 'zezaze.node.disconnect', 'delete', ['a', 'img'], 2, {}, 'ambiguous-connection-target'],
    ['an edge already there', 'zezaze.node.connect', 'connect', ['a', 'img'], 1, {}, 'connection-already-exists'],
    ['no role named where several fit', 'zezaze.node.connect', 'connect', ['a', 'b'], 0, {}, 'connection-role-required'],
    ['a role between types that allow none', 'zezaze.node.connect', 'connect', ['a', 'res'], 0, { role: 'image-to-export' }, 'connection-role-not-allowed'],
  ])('refuses a connection change with %s', async (_name, tool, operation, targets, edgeCount, input, message) => {
    const nodes = [note('a'), note('b', 500), make('imageNode', 'img', {}, { position: { x: 0, y: 900 } }), make('exportImageNode', 'res', {}, { position: { x: 900, y: 900 } })];
    store().setZezazeData(nodes, Array.from({ length: edgeCount }, (_, i) => ({ id: `e${i}`, source: targets[0]!, target: targets[1]! })));
    await expect(act({ tool, operation, targets, fields: ['connections'], confirmed: true, input })).rejects.toThrow(message);
  });

  it('connects and disconnects two nodes, each read back as the one changed edge', async () => {
    store().setZezazeData([note('a'), make('imageNode', 'img', {}, { position: { x: 900, y: 0 } })], []);
    const connected = await act({ tool: 'zezaze.node.connect', operation: 'connect', targets: ['a', 'img'], fields: ['connections'], confirmed: true });
    expect(connected.receiptFacts[0]!.value).toMatchObject({ relationshipRole: 'generation-text-slot' });
    await act({ tool: 'zezaze.node.disconnect', operation: 'delete', targets: ['a', 'img'], fields: ['connections'], confirmed: true });
    expect(store().edges).toHaveLength(0);
  });

  it('moves a node, refusing its own place and a stale reference', async () => {
    store().setZezazeData([note('a'), note('r', 600)], []);
    const move = (input: unknown) => act({ tool: 'zezaze.node.move', operation: 'update', targets: ['a'], fields: ['position'], input });
    await expect(move({ position: { x: 0, y: 0 } })).rejects.toThrow('node-move-position-unchanged');
    await expect(move({ placement: { referenceNodeId: 'r', referenceVersion: 'old', direction: 'below', minimumGap: { unit: 'pixels', value: 10 } } })).rejects.toThrow(
      'stale-or-missing-node-move-reference',
    );
    const moved = await move({ position: { x: 0, y: 400 } });
    expect(moved.receiptFacts[0]!.value).toMatchObject({ previousPosition: { x: 0, y: 0 }, position: { x: 0, y: 400 } });
    expect(store().agentZezazeChange?.operationId).toBe('c:0');
  });

  it('lays nodes out, refusing one that would overlap and writing nothing then', async () => {
    store().setZezazeData([note('a'), note('b', 500), note('c', 1000)], []);
    const layout = (positions: unknown[]) => act({ tool: 'zezaze.nodes.layout', operation: 'update', targets: ['a', 'b'], fields: ['position'], input: { positions }, confirmed: true });
    const version = store().graphDataVersion;
    await expect(layout([{ nodeId: 'a', x: 0, y: 0 }, { nodeId: 'b', x: 1010, y: 0 }])).rejects.toThrow('layout-conflict-preview-rejected');
    expect(store().graphDataVersion).toBe(version);
    await layout([{ nodeId: 'a', x: 0, y: 300 }, { nodeId: 'b', x: 500, y: 300 }]);
    expect(store().nodes.map((n) => n.position.y)).toEqual([300, 300, 0]);
  });
});

describe('production table rows', () => {
  function storyboardTable(rowCount: number) {
    const table = createProductionTable(1);
    table.revisions[0]!.rows = Array.from({ length: rowCount }, (_, i) => ({ ...createProductionRow(i + 1), scene: `场景${i + 1}` }));
    const workbench = make('storyboardWorkbenchNode', 'w', { ...table, creativeProjectKind: 'storyboard' });
    let n = 0;
    const prepared = prepareStoryboardWorkbenchCreation([], [], workbench, { createBridgeId: () => `b${++n}` });
    if (prepared.status !== 'prepared') throw new Error(prepared.reason);
    store().setZezazeData(prepared.nodes, prepared.edges);
  }
  const rowsNow = () => activeOf(store().nodes.find((n) => n.id === 'w')!.data as unknown as ProductionTable)!.rows;
  const deleteRow = (rowId: string, port?: ActionPort) =>
    act({ tool: 'zezaze.production-table.delete-row', operation: 'delete', targets: ['w'], scope: [{ targetId: 'w', rowId, fields: ['row'] }], input: { targetRevisionId: String(store().nodes[0]!.data.activeRevisionId), rowId }, confirmed: true, port });

  it('deletes a shot, renumbers the rest and keeps every bridge in step', async () => {
    storyboardTable(3);
    const [first, second, third] = rowsNow();
    const result = await deleteRow(first!.id);
    expect(rowsNow().map((r) => [r.id, r.shotNumber])).toEqual([
      [second!.id, '1'],
      [third!.id, '2'],
    ]);
    const bridges = store().nodes.filter((n) => n.type === 'shotBridgeNode');
    expect(bridges.map((b) => [b.data.shotRowId, b.data.displayName, b.data.boundWorkbenchRevisionId])).toEqual([
      [second!.id, '镜头 1', result.receiptFacts[0]!.version],
      [third!.id, '镜头 2', result.receiptFacts[0]!.version],
    ]);
  });

  it('puts the previous table and bridges back when the read-back fails', async () => {
    storyboardTable(2);
    const before = structuredClone(graph());
    await expect(deleteRow(rowsNow()[1]!.id, failingFrom('read', 2))).rejects.toThrow('production-table-delete-row-not-verified');
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
    await expect(deleteRow(rowsNow()[0]!.id, createZezazeActionPort())).resolves.toBeDefined();
    storyboardTable(1);
    await expect(deleteRow(rowsNow()[0]!.id)).rejects.toThrow('zezaze-delete-row-rejected:cannot-delete-last-row');
  });
});

describe('approvals and appended rows', () => {
  function documents() {
    const doc = createCreativeDocument('freeform', 1);
    const table = createProductionTable(1);
    table.revisions[0]!.rows = [{ ...createProductionRow(1), scene: '街口' }];
    store().setZezazeData([make('creativeScriptNode', 'doc', doc as never), make('storyboardWorkbenchNode', 'w', table as never, { position: { x: 900, y: 0 } })], []);
    return { doc: doc.activeRevisionId, table: table.activeRevisionId };
  }
  const approve = (target: 'doc' | 'w', revision: string, extra: { port?: ActionPort; fields?: string[]; observed?: Record<string, string> } = {}) =>
    act({
      tool: target === 'doc' ? 'zezaze.creative-document.approve' : 'zezaze.production-table.approve',
      operation: 'approve',
      targets: [target],
      fields: extra.fields ?? ['approval'],
      input: { targetRevisionId: revision },
      confirmed: true,
      port: extra.port,
      observed: extra.observed,
    });

  it.each(['doc', 'w'] as const)('formally approves the current revision of %s under the action id', async (target) => {
    const revisions = documents();
    const revision = target === 'doc' ? revisions.doc : revisions.table;
    const result = await approve(target, revision);
    expect(result.receiptFacts[0]!).toMatchObject({ version: revision, value: { targetId: target, revisionId: revision, approved: true } });
    const data = store().nodes.find((n) => n.id === target)!.data as unknown as ProductionTable;
    expect([data.approvedRevisionId, activeOf(data)!.status, activeOf(data)!.approvalDecisionId]).toEqual([revision, 'approved', 'c:0']);
    await expect(approve(target, revision)).rejects.toThrow(`${target === 'doc' ? 'creative-document' : 'production-table'}-approval-rejected:already-approved`);
  });

  it.each([
    ['a scope other than approval', 'doc', { fields: ['content'] }, 'invalid-document-approval-action'],
    ['a table at another revision', 'w', { observed: { w: 'old' } }, 'stale-or-missing-live-target'],
    ['a write that does not land', 'w', { port: { ...createZezazeActionPort(), write: () => undefined } }, 'production-table-approval-not-verified'],
  ])('refuses an approval with %s', async (_name, target, extra, message) => {
    const revisions = documents();
    await expect(approve(target as 'doc' | 'w', target === 'doc' ? revisions.doc : revisions.table, extra)).rejects.toThrow(message);
  });

  const row = { scene: '天台', durationSeconds: 2, shotSize: '远景', camera: '摇', visualDescription: '日出', dialogue: '', soundDirection: '风', imagePrompt: '图', videoPrompt: '视频' };
  const append = (revision: string, rows: unknown[]) =>
    act({ tool: 'zezaze.production-table.append-rows', operation: 'update', targets: ['w'], fields: ['appendedRows'], input: { targetRevisionId: revision, rows } });

  it('appends rows numbered after the existing ones in a new revision, and refuses a repeated row', async () => {
    const { table } = documents();
    const result = await append(table, [row]);
    const live = store().nodes.find((n) => n.id === 'w')!.data as unknown as ProductionTable;
    expect(result.receiptFacts[0]!).toMatchObject({ version: live.activeRevisionId, value: { previousRevisionId: table, appendedRowIds: [activeOf(live)!.rows[1]!.id] } });
    expect(activeOf(live)!.rows.map((r) => [r.shotNumber, r.scene])).toEqual([
      ['1', '街口'],
      ['2', '天台'],
    ]);
    await expect(append(live.activeRevisionId, [row])).rejects.toThrow('zezaze-append-rows-rejected:duplicate-shot-content');
  });
});

describe('submissions and the hand-off export', () => {
  const draft = () =>
    make('imageNode', 'd', { displayName: '海报', prompt: '雨夜公交站', model: 'quorin/nano-banana-2', size: '1K', requestAspectRatio: '1:1' }, { position: { x: 0, y: 0 } });
  const submitWith = (submit: (request: unknown) => Promise<string>) => ({ ...createZezazeActionPort({ submitImage: submit }) });
  const submit = (quantity: number, port: ActionPort) =>
    act({ tool: 'media.image.submit', operation: 'submit', targets: ['d'], fields: ['generation'], input: { quantity }, kinds: ['external-submission'], confirmed: true, port });

  it('submits n tasks one after another; a failed one becomes a failed fact and the rest go on', async () => {
    store().setZezazeData([draft()], []);
    let call = 0;
    const port = submitWith(async () => {
      call += 1;
      if (call === 2) throw new Error('provider-busy');
      return `task-${call}`;
    });
    const result = await submit(3, port);
    expect(result.receiptIds).toEqual(['c:batch:1:0:batch:1', 'c:batch:3:0:batch:3']);
    expect(result.receiptFacts.map((f) => [f.value.status, f.value.batchIndex])).toEqual([
      ['succeeded', 0],
      ['failed', 1],
      ['succeeded', 2],
    ]);
    expect(result.receiptFacts[1]!).toMatchObject({ id: 'fact:action-receipt:c:0:batch:2:failed', value: { issue: 'provider-busy', actionId: 'c:0' } });
    const placeholders = store().nodes.filter((n) => n.type === 'exportImageNode');
    expect(placeholders.map((n) => [n.data.isGenerating, n.data.generationError ?? null])).toEqual([
      [true, null],
      [false, 'provider-busy'],
      [true, null],
    ]);
  });

  it('fails a batch in which no task was accepted with its first error, the failed facts attached', async () => {
    store().setZezazeData([draft()], []);
    const error = await submit(2, submitWith(async () => Promise.reject(new Error('provider-quota')))).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ImageBatchSubmissionError);
    expect((error as ImageBatchSubmissionError).message).toBe('provider-quota');
    expect((error as ImageBatchSubmissionError).receiptFacts.map((f) => f.value.status)).toEqual(['failed', 'failed']);
    await expect(submit(26, submitWith(async () => 'x'))).rejects.toThrow('image-submission-quantity-unsupported:25');
  });

  it('exports only to the folder the confirmation flow gave, which no receipt holds', async () => {
    const doc = make('creativeScriptNode', 'h', {});
    const data = { schemaVersion: 2, documentKind: 'handoff-package', activeRevisionId: 'r1', approvedRevisionId: 'r1', revisions: [{ id: 'r1', title: '交接包', status: 'approved', sections: [] }] };
    store().setZezazeData([{ ...doc, data }], []);
    const exported: string[] = [];
    const port = createZezazeActionPort({
      exportHandoff: async (request) => {
        exported.push(String(request.outputDirectory));
        return { directory: '/home/u/交付/包', copiedAssetCount: 2, missingAssetCount: 0 };
      },
      now: () => 7,
    });
    const run = (context: Partial<ExecutionContext>, input: unknown = {}) =>
      act({ tool: 'zezaze.project-handoff.export', operation: 'export', targets: ['h'], fields: ['deliveryExport'], kinds: ['local-export'], confirmed: true, port, context, input });
    await expect(run({})).rejects.toThrow('invalid-handoff-export-action');
    await expect(run({ handoffExportDirectory: '/home/u/交付' }, { directory: '/tmp/elsewhere' })).rejects.toThrow('invalid-handoff-export-action');
    const result = await run({ handoffExportDirectory: '/home/u/交付' });
    expect(exported).toEqual(['/home/u/交付']);
    expect(result.receiptFacts[0]!).toMatchObject({ version: 'handoff-export:h:r1:7', value: { kind: 'local-export', packageName: '包', copiedAssetCount: 2 } });
    expect(JSON.stringify(result)).not.toContain('/home/u');
  });
});

describe('documents', () => {
  const brief = { documentKind: 'creative-brief', title: '简报', creationReason: '用户要求', sections: Array.from({ length: 7 }, (_, i) => ({ title: `第${i}段`, content: `内容${i}` })) };

  it.each([
    ['a freeform document', { tool: 'zezaze.creative-document.create', operation: 'create', input: { title: '设定', content: '世界观' } }, { created: true }],
    ['a populated brief', { tool: 'zezaze.creative-document.specialized.create', operation: 'create', input: brief }, { documentKind: 'creative-brief', contentPopulated: true, populatedItemCount: 7 }],
  ])('creates %s and answers its receipt', async (_name, spec, fields) => {
    const result = await act(spec);
    expect(result.receiptFacts[0]!.value).toMatchObject(fields);
    expect(store().nodes.map((n) => n.type)).toEqual(['creativeScriptNode']);
  });

  it.each([
    ['a hand-off package', { tool: 'zezaze.creative-document.specialized.create', input: { ...brief, documentKind: 'handoff-package' } }, 'project-handoff-requires-current-delivery-audit'],
    ['a brief of six sections', { tool: 'zezaze.creative-document.specialized.create', input: { ...brief, sections: brief.sections.slice(1) } }, 'specialized-creative-document-create-rejected:invalid-sections'],
    ['a blank body', { tool: 'zezaze.creative-document.create', input: { title: '设定', content: ' ' } }, 'creative-document-create-rejected:invalid-content'],
    ['a brief that does not read back', { tool: 'zezaze.creative-document.specialized.create', input: brief, port: failingFrom('readNode', 1) }, 'specialized-creative-document-create-not-verified'],
  ])('refuses %s', async (_name, spec, message) => {
    await expect(act({ operation: 'create', ...spec })).rejects.toThrow(message);
  });

  it('patches a section into a new draft revision, and refuses a stale revision', async () => {
    const doc = createCreativeDocument('freeform', 1);
    store().setZezazeData([make('creativeScriptNode', 'doc', doc as never)], []);
    const sectionId = doc.revisions[0]!.sections[0]!.id;
    const patch = (targetRevisionId: string) =>
      act({ tool: 'zezaze.creative-document.patch', operation: 'update', targets: ['doc'], scope: [{ targetId: 'doc', rowId: sectionId, fields: ['content'] }], input: { targetRevisionId, patches: [{ sectionId, content: '新' }] } });
    const result = await patch(doc.activeRevisionId);
    const live = store().nodes[0]!.data as unknown as typeof doc;
    expect(result.receiptFacts[0]!.version).toBe(live.activeRevisionId);
    expect(activeOf(live)!.sections[0]!.content).toBe('新');
    await expect(patch(doc.activeRevisionId)).rejects.toThrow('creative-document-patch-rejected:stale-target-version');
  });

  it('derives a document of another kind bound to the source revision, and deletes it when it does not read back', async () => {
    const source = createSpecializedDocumentActionVNext(brief, 1);
    if (source.status !== 'created') throw new Error(source.reasonCode);
    store().setZezazeData([make('creativeScriptNode', 'src', source.data)], []);
    const derive = (input: unknown, port?: ActionPort) => act({ tool: 'zezaze.creative-document.derive', operation: 'derive', targets: ['src'], fields: ['source'], input, port });
    const bible = { documentKind: 'story-bible', title: '设定集', creationReason: '由简报', sections: Array.from({ length: 6 }, (_, i) => ({ title: `规则${i}`, content: `内容${i}` })) };
    await expect(derive(brief)).rejects.toThrow('creative-document-derive-rejected:same-document-kind');
    await expect(derive(bible, failingFrom('readNode', 2))).rejects.toThrow('creative-document-derive-not-verified');
    expect(store().nodes.map((n) => n.id)).toEqual(['src']);
    const result = await derive(bible);
    const derived = store().nodes.find((n) => n.id === result.receiptFacts[0]!.value.targetId)!;
    expect(activeOf(derived.data as never) as unknown).toMatchObject({ documentSourceBindings: [{ sourceNodeId: 'src', sourceRevisionId: source.revisionId }] });
    expect(store().edges.map((e) => [e.source, e.target])).toEqual([['src', derived.id]]);
  });
});

describe('copies, note batches, standards, reviews and references', () => {
  it('copies a note as an isolated note beside it, and refuses a stale source', async () => {
    store().setZezazeData([note('a', 10, 20)], []);
    const copy = (observed?: Record<string, string>) => act({ tool: 'zezaze.editable-content.duplicate', operation: 'derive', targets: ['a'], fields: ['content'], input: { title: '副本' }, observed });
    await expect(copy({ a: 'text:old:1' })).rejects.toThrow('stale-or-missing-duplicate-source');
    const result = await copy();
    const value = result.receiptFacts[0]!.value;
    const created = store().nodes.find((n) => n.id === value.targetId)!;
    expect([created.data.displayName, getTextMarkdown(created.data)]).toEqual(['副本', '正文']);
    expect(value.duplicateVerification).toEqual({ independentNodeId: true, relationshipsCopied: false, groupMembershipCopied: false, contentCopied: true, independentRevisionId: true, revisionStatus: 'working', approvalStateCopied: false });
  });

  describe('a batch of note bodies', () => {
    const items = () => ['a', 'b'].map((id) => ({ targetId: id, targetRevisionId: String(store().nodes.find((n) => n.id === id)!.data.activeRevisionId), content: `新${id}` }));
    const patch = (port?: ActionPort) => act({ tool: 'zezaze.notes.batch-patch', operation: 'update', targets: ['a', 'b'], fields: ['content'], input: { items: items() }, port });

    it('writes every body in one change', async () => {
      store().setZezazeData([note('a'), note('b', 500)], []);
      const result = await patch();
      expect(store().nodes.map((n) => getTextMarkdown(n.data))).toEqual(['新a', '新b']);
      expect(result.receiptFacts[0]!.value).toMatchObject({ updatedTargetIds: ['a', 'b'], atomic: true });
    });

    it('restores the snapshot when anything else changed with it', async () => {
      store().setZezazeData([note('a'), note('b', 500)], []);
      const before = structuredClone(graph());
      await expect(patch(breakingAfter('applyZezazeSnapshot', strayNote))).rejects.toThrow('batch-note-patch-not-verified');
      expect(zezazeGraphsEqual(graph(), before)).toBe(true);
    });
  });

  it.each([
    ['sets the standard', { slot: 'hero', role: 'character', label: '主角' }, undefined, null],
    ['refuses an upper-case slot', { slot: 'Hero', role: 'character', label: '主角' }, undefined, 'continuity-standard-rejected:invalid-continuity-standard-input'],
    ['refuses a stale source', { slot: 'hero', role: 'character', label: '主角' }, { r: 'zezaze:old' }, 'stale-or-missing-continuity-standard-source'],
  ])('a continuity standard: %s', async (_name, input, observed, message) => {
    store().setZezazeData([make('exportImageNode', 'r', { imageUrl: 'asset:7' })], []);
    const run = act({ tool: 'zezaze.continuity-standard.set', operation: 'update', targets: ['r'], fields: ['continuityStandards'], input, observed, confirmed: true });
    if (message) return expect(run).rejects.toThrow(message);
    const result = await run;
    expect(result.receiptFacts[0]!.value).toMatchObject({ slot: 'hero', role: 'character' });
    expect(store().nodes[0]!.data.continuityStandards).toEqual([expect.objectContaining({ slot: 'hero', sourceVersionId: 'asset:7', status: 'active' })]);
  });

  describe('media reviews', () => {
    function keyframeCanvas() {
      const table = createProductionTable(1);
      const row = createProductionRow(1);
      table.revisions[0]!.rows = [row];
      const result = make('exportImageNode', 'r', { imageUrl: 'asset:1', keyframeWorkbenchSourceBinding: { sourceNodeId: 'w', sourceRevisionId: table.activeRevisionId, rowId: row.id } });
      store().setZezazeData([make('storyboardWorkbenchNode', 'w', table as never), result], []);
      return row.id;
    }
    const review = (input: unknown, kinds = ['review']) => act({ tool: 'zezaze.media-result.review', operation: 'review', targets: ['r'], fields: ['reviewDecisions'], input, kinds, confirmed: true });

    it('records an accepted review and accepts the result as the row’s keyframe', async () => {
      const rowId = keyframeCanvas();
      const result = await review({ decision: 'accepted', reason: '构图好' });
      expect(result.receiptFacts[0]!.value).toMatchObject({ kind: 'review', decision: 'accepted', sourceVersionId: 'media:image:asset:1' });
      const table = store().nodes.find((n) => n.id === 'w')!.data as unknown as ProductionTable;
      expect(table.productionByRowId[rowId]!.stages!.keyframe).toMatchObject({ status: 'accepted', acceptedRef: { nodeId: 'r' }, candidateRefs: [expect.objectContaining({ nodeId: 'r' })] });
    });

    it.each([
      ['a mutation receipt kind', { decision: 'accepted', reason: '好' }, ['zezaze-mutation'], 'invalid-media-review-action'],
      ['an empty reason', { decision: 'rejected', reason: '' }, ['review'], 'media-review-rejected:invalid-input'],
    ])('refuses %s', async (_name, input, kinds, message) => {
      keyframeCanvas();
      await expect(review(input, kinds)).rejects.toThrow(message);
    });
  });

  it('moves a table reference to the source’s current revision', async () => {
    const source = createProductionTable(1);
    const owner = createProductionTable(1);
    owner.revisions[0]!.references = [{ nodeId: 'src', revisionId: 'old' }];
    store().setZezazeData([make('storyboardWorkbenchNode', 'src', source as never), make('storyboardWorkbenchNode', 'own', owner as never)], []);
    const input = { ownerRevisionId: owner.activeRevisionId, sourceNodeId: 'src', fromRevisionId: 'old', toRevisionId: source.activeRevisionId };
    const result = await act({ tool: 'zezaze.production-reference.migrate', operation: 'update', targets: ['own'], fields: ['references'], input, confirmed: true });
    const live = store().nodes.find((n) => n.id === 'own')!.data as unknown as ProductionTable;
    expect(result.receiptFacts[0]!.value).toMatchObject({ revisionId: live.activeRevisionId, affectedReferenceCount: 1, relatedTargetIds: ['src'] });
    expect(activeOf(live)!.references).toEqual([{ nodeId: 'src', revisionId: source.activeRevisionId }]);
  });
});

describe('groups', () => {
  const create = (port?: ActionPort, input: unknown = { title: ' 第一幕 ', workflowStage: 'script' }) =>
    act({ tool: 'zezaze.group.create', operation: 'derive', targets: ['a', 'b'], fields: ['groupMembership'], input, port });

  it('groups two members keeping their absolute places, and restores the snapshot when the ledger does not name it', async () => {
    store().setZezazeData([note('a', 100, 100), note('b', 400, 100)], []);
    const before = structuredClone(graph());
    await expect(create({ ...createZezazeActionPort(), readAgentZezazeChange: () => undefined })).rejects.toThrow('group-create-not-verified');
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
    const result = await create();
    const groupId = String(result.receiptFacts[0]!.value.targetId);
    const index = new Map(store().nodes.map((n) => [n.id, n]));
    expect(index.get(groupId)!.data).toMatchObject({ displayName: '第一幕', label: '第一幕', workflowStage: 'script', isCollapsed: false });
    expect(['a', 'b'].map((id) => absolutePosition(index.get(id)!, index))).toEqual([{ x: 100, y: 100 }, { x: 400, y: 100 }]);
  });

  it('refuses a member already in a group and a rename that changes nothing', async () => {
    store().setZezazeData([note('a', 100, 100), note('b', 400, 100)], []);
    const { receiptFacts } = await create();
    const groupId = String(receiptFacts[0]!.value.targetId);
    store().addNode('textNode', { x: 900, y: 900 }, createTextDocument('', 1));
    await expect(create()).rejects.toThrow('stale-or-missing-group-member');
    const rename = (title: string) => act({ tool: 'zezaze.group.patch', operation: 'update', targets: [groupId], scope: [{ targetId: groupId, fields: ['groupName'] }], input: { groupId, title } });
    await expect(rename('第一幕')).rejects.toThrow('group-patch-live-state-rejected');
    await rename('序幕');
    expect(store().nodes.find((n) => n.id === groupId)!.data).toMatchObject({ displayName: '序幕', label: '序幕' });
  });
});

describe('local media tools', () => {
  const processed: string[] = [];
  const toolPort = () =>
    createZezazeActionPort({
      tools: { process: async (toolType) => (processed.push(toolType), { outputImageUrl: 'data:image/png;base64,AAAA' }) },
      prepareImage: async (url) => ({ imageUrl: url, previewImageUrl: url, aspectRatio: '1:1' }),
    });
  const crop = (input: unknown, port: ActionPort = toolPort()) => act({ tool: 'zezaze.image.crop', operation: 'derive', targets: ['img'], fields: ['derivedResult'], input, port });

  it('crops into a separate result with one edge from the source', async () => {
    store().setZezazeData([make('imageNode', 'img', { imageUrl: 'asset:1' })], []);
    const result = await crop({ aspectRatio: '1:1' });
    expect(result.receiptFacts[0]!.value).toMatchObject({ toolType: 'crop', resultType: 'exportImageNode', resultMediaUrl: 'data:image/png;base64,AAAA', externalCost: 0 });
    expect(store().edges.map((e) => [e.source, e.target])).toEqual([['img', result.receiptFacts[0]!.value.targetId]]);
  });

  it.each([
    ['an unknown ratio', { aspectRatio: '2:1' }, 'media-tool-action-rejected'],
    ['a result that does not read back alone', { aspectRatio: '1:1' }, 'media-tool-result-not-verified'],
  ])('refuses %s and leaves the graph as it was', async (_name, input, message) => {
    store().setZezazeData([make('imageNode', 'img', { imageUrl: 'asset:1' })], []);
    const before = structuredClone(graph());
    const port = message === 'media-tool-result-not-verified' ? breakingAfter('runZezazeTool', strayNote, toolPort()) : toolPort();
    await expect(crop(input, port)).rejects.toThrow(message);
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
  });

  it('refuses a trim past the known duration', async () => {
    store().setZezazeData([make('exportVideoNode', 'v', { videoUrl: 'asset:2', duration: 5 })], []);
    await expect(act({ tool: 'zezaze.video.trim', operation: 'derive', targets: ['v'], fields: ['derivedResult'], input: { startSeconds: 1, endSeconds: 6 }, port: toolPort() })).rejects.toThrow('media-tool-action-rejected');
  });
});

describe('video, music and speech submissions', () => {
  const requests: unknown[] = [];
  const providerPort = () =>
    createZezazeActionPort({
      submitVideo: async (r) => (requests.push(r), 'task-v'),
      submitMusic: async (r) => (requests.push(r), 'task-m'),
      submitTts: async (r) => (requests.push(r), 'task-t'),
    });
  const video = { displayName: '片段', prompt: '雨夜', model: 'dashscope/wan2.7-t2v', duration: 5, requestAspectRatio: '16:9', size: '720P', imageMode: 'none' };
  const music = { prompt: '', style: '爵士', model: 'quorin/music-2.5+', mode: 'instrumental', vocalGender: 'auto', sampleRate: '44100', bitrate: '256000' };
  const tts = { prompt: '你好', model: 'quorin/gemini-3.1-flash-tts-preview', mode: 'single', voiceId: 'Zephyr', voice2Id: '', speed: '1.0' };

  it.each([
    ['a text-to-video draft', 'media.video.submit', 'videoGenNode', video, null],
    ['a draft in an image mode without a reference', 'media.video.submit', 'videoGenNode', { ...video, imageMode: 'first-frame' }, 'video-draft-missing-reference'],
    ['a draft already submitted', 'media.video.submit', 'videoGenNode', { ...video, generationExternalTaskId: 'old' }, 'video-draft-already-submitted'],
    ['an instrumental music draft', 'media.music.submit', 'musicGenNode', music, null],
    ['a music draft with a vocal gender its model lacks', 'media.music.submit', 'musicGenNode', { ...music, vocalGender: 'f' }, 'unregistered-or-unsupported-music-model'],
    ['a speech draft', 'media.tts.submit', 'ttsGenNode', tts, null],
    ['a dual speech draft with the same voice twice', 'media.tts.submit', 'ttsGenNode', { ...tts, mode: 'dual', voice2Id: 'Zephyr' }, 'unregistered-or-unsupported-tts-model'],
  ])('%s', async (_name, tool, type, data, message) => {
    store().setZezazeData([make(type as NodeTypeString, 'd', data)], []);
    const before = liveVersion('d');
    const run = act({ tool, operation: 'submit', targets: ['d'], fields: ['generation'], kinds: ['external-submission'], confirmed: true, port: providerPort() });
    if (message) return expect(run).rejects.toThrow(message);
    const result = await run;
    const value = result.receiptFacts[0]!.value;
    expect(result.receiptFacts[0]!.version).toBe(before);
    expect(value).toMatchObject({ kind: 'external-submission', submitted: true, targetId: 'd' });
    expect(store().nodes[0]!.data).toMatchObject({ isGenerating: true, generationExternalTaskId: value.providerTaskId });
  });
});
const liveVersion = (id: string) => createZezazeActionPort().readNode('p', id)!.version;

describe('drafts and tables', () => {
  const image = { title: '海报', prompt: '雨夜公交站', modelId: 'quorin/nano-banana-2', size: '1K', aspectRatio: '1:1' };
  const createImage = (port?: ActionPort, input: unknown = image) => act({ tool: 'zezaze.image-draft.create', operation: 'create', input, port });

  it('creates an image draft, its prompt note and the transmitting slot edge as one change', async () => {
    store().setZezazeData([note('old', 5000, 0)], []);
    const result = await createImage();
    const value = result.receiptFacts[0]!.value;
    const draft = store().nodes.find((n) => n.id === value.targetId)!;
    expect(draft.data).toMatchObject({ displayName: '海报', prompt: '雨夜公交站', model: 'quorin/nano-banana-2', isGenerating: false });
    expect(store().edges.map((e) => [e.source, e.target])).toEqual([[value.promptTextNodeId, draft.id]]);
    expect(value).toMatchObject({ promptBound: true, submitted: false, reversibleLedgerBound: true });
  });

  it.each([
    ['restores the snapshot when the ledger does not name the change', { ...createZezazeActionPort(), readAgentZezazeChange: () => undefined }, image, 'image-draft-create-not-verified'],
    ['refuses an unregistered model', undefined, { ...image, modelId: 'nobody/none' }, 'image-draft-create-rejected:unregistered-model'],
  ])('%s', async (_name, port, input, message) => {
    store().setZezazeData([note('old', 5000, 0)], []);
    const before = structuredClone(graph());
    await expect(createImage(port as ActionPort | undefined, input)).rejects.toThrow(message);
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
  });

  it('creates a speech draft through its own port operation', async () => {
    const input = { title: '旁白', prompt: '你好', modelId: 'quorin/gemini-3.1-flash-tts-preview', mode: 'single', voiceId: 'Zephyr', voice2Id: '', speed: '1.0' };
    const result = await act({ tool: 'zezaze.tts-draft.create', operation: 'create', input });
    expect(store().nodes.find((n) => n.id === result.receiptFacts[0]!.value.targetId)!.type).toBe('ttsGenNode');
    await expect(act({ tool: 'zezaze.tts-draft.create', operation: 'create', input, port: { ...createZezazeActionPort(), createTtsDraft: undefined } })).rejects.toThrow('missing-media-draft-port');
  });

  it('changes an image draft’s ratio keeping its prompt binding, and refuses a change to nothing', async () => {
    const { receiptFacts } = await createImage();
    const draftId = String(receiptFacts[0]!.value.targetId);
    const configure = (input: unknown, fields: string[]) => act({ tool: 'zezaze.image-draft.configure', operation: 'update', targets: [draftId], fields, input });
    const result = await configure({ aspectRatio: '3:4' }, ['aspectRatio']);
    expect(result.receiptFacts[0]!.value).toMatchObject({ changedFields: ['aspectRatio'], promptBindingPreserved: true });
    expect(store().nodes.find((n) => n.id === draftId)!.data).toMatchObject({ aspectRatio: '3:4', requestAspectRatio: '3:4' });
    await expect(configure({ aspectRatio: '3:4' }, ['aspectRatio'])).rejects.toThrow('image-draft-configure-rejected:no-change');
  });

  const row = (i: number) => ({ shotNumber: String(i), scene: `场景${i}`, durationSeconds: 3, shotSize: '中景', camera: '推', visualDescription: `画面${i}`, dialogue: '', soundDirection: '雨声', imagePrompt: `图${i}`, videoPrompt: `视频${i}` });

  it('creates a storyboard table with a bridge per row, and patches a row keeping its bridge in step', async () => {
    const created = await act({ tool: 'zezaze.production-table.create', operation: 'create', input: { title: '分镜', rows: [row(1), row(2)] } });
    const tableId = String(created.receiptFacts[0]!.value.targetId);
    expect(store().nodes.filter((n) => n.type === 'shotBridgeNode')).toHaveLength(2);
    const [first] = created.receiptFacts[0]!.value.rowIds as string[];
    const revision = created.receiptFacts[0]!.version;
    const patch = await act({
      tool: 'zezaze.production-table.patch',
      operation: 'update',
      targets: [tableId],
      scope: [{ targetId: tableId, rowId: first!, fields: ['scene'] }],
      input: { targetRevisionId: revision, patches: [{ rowId: first, changes: { scene: '天台' } }] },
    });
    expect(patch.receiptFacts[0]!.value).toMatchObject({ previousRevisionId: revision, changedRowIds: [first] });
    const bridge = store().nodes.find((n) => n.type === 'shotBridgeNode' && n.data.shotRowId === first)!;
    expect(bridge.data.scene).toBe('天台');
  });

  it('creates a composition workbench of two sections and refuses one of a single section', async () => {
    const section = (i: number) => ({ title: `版块${i}`, purpose: `目的${i}`, copy: `文案${i}`, visualPrompt: `视觉${i}` });
    const result = await act({ tool: 'zezaze.composition-workbench.create', operation: 'create', input: { title: '详情页', projectKind: 'product-detail-page', sections: [section(1), section(2)] } });
    expect(result.receiptFacts[0]!.value).toMatchObject({ projectKind: 'product-detail-page', sectionCount: 2, editableSectionFields: ['title', 'purpose', 'copy', 'visualPrompt'] });
    await expect(act({ tool: 'zezaze.composition-workbench.create', operation: 'create', input: { title: '详情页', projectKind: 'presentation', sections: [section(1)] } })).rejects.toThrow(
      'composition-workbench-create-rejected:invalid-composition-workbench-input',
    );
  });
});

describe('storyboard drafts', () => {
  const frames = [{ id: 'f1', description: '远景', referenceIndex: null }, { id: 'f2', description: '近景', referenceIndex: null }];
  const draft = () => make('storyboardGenNode', 's', { displayName: '分镜', frames, gridRows: 1, gridCols: 2, model: 'quorin/nano-banana-2', size: '1K', requestAspectRatio: '16:9' });

  it.each([
    ['patches one frame', 'zezaze.storyboard-draft.patch', { patches: [{ frameId: 'f2', changes: { description: '特写' } }] }, [{ targetId: 's', rowId: 'f2', fields: ['description'] }], null],
    ['patches a frame that does not exist', 'zezaze.storyboard-draft.patch', { patches: [{ frameId: 'f9', changes: { description: '特写' } }] }, [{ targetId: 's', rowId: 'f9', fields: ['description'] }], 'storyboard-patch-rejected:invalid-frame'],
    ['changes the grid', 'zezaze.storyboard-draft.configure', { gridRows: 2, gridCols: 1 }, [{ targetId: 's', fields: ['gridCols', 'gridRows'] }], null],
    ['names a model without its size and ratio', 'zezaze.storyboard-draft.configure', { modelId: 'quorin/nano-banana-2' }, [{ targetId: 's', fields: ['model'] }], 'storyboard-patch-rejected:invalid-input'],
  ])('%s', async (_name, tool, input, scope, message) => {
    store().setZezazeData([draft()], []);
    const run = act({ tool, operation: 'update', targets: ['s'], scope, input });
    if (message) return expect(run).rejects.toThrow(message);
    const result = await run;
    const data = store().nodes[0]!.data;
    if (tool.endsWith('patch')) expect((data.frames as { description: string }[]).map((f) => f.description)).toEqual(['远景', '特写']);
    else expect([data.gridRows, data.gridCols, result.receiptFacts[0]!.value.changedFields]).toEqual([2, 1, ['gridCols', 'gridRows']]);
  });
});

describe('the hand-off document', () => {
  const ref = 'zezaze-delivery-audit:current';
  const audit = { kind: 'zezaze-project-delivery-audit', objectCount: 3, edgeCount: 1, failedTaskNodeIds: ['x'], runningTaskNodeIds: [], unknownTaskNodeIds: [], notStartedTaskNodeIds: [], acceptedAssetNodeIds: ['a', 'b'], missingAcceptedReferenceNodeIds: [], exportableAssetNodeIds: ['a'], actualCostTotal: 1.2, unsettledCostCount: 0 };
  const sections = Array.from({ length: 7 }, (_, i) => ({ title: `部分${i}`, content: `内容${i}` }));
  const handoff = (proposed: string, port?: ActionPort) =>
    act({
      tool: 'zezaze.project-handoff.create',
      operation: 'create',
      targets: [ref],
      fields: ['deliveryManifest'],
      observed: { [ref]: proposed },
      input: { title: '交付包', creationReason: '用户要求', auditVersion: proposed, sections },
      extraFacts: [{ id: 'audit', scopeKind: 'zezaze', reference: ref, version: 'audit-v1', value: audit, observedAt: 1 }],
      port,
    });

  it('creates the document with the audit’s manifest and counts', async () => {
    store().setZezazeData([note('a')], []);
    const result = await handoff('audit-v1');
    expect(result.receiptFacts[0]!.value).toMatchObject({ operation: 'project-handoff-created', auditVersion: 'audit-v1', failedTaskCount: 1, acceptedAssetCount: 2, exportableAssetCount: 1, filesystemExportPerformed: false });
    const doc = store().nodes.find((n) => n.id === result.receiptFacts[0]!.value.targetId)!;
    expect(doc.data.agentProjectDeliveryManifest).toMatchObject({ auditVersion: 'audit-v1', audit });
  });

  it('refuses an older audit version, and restores the snapshot when the ledger is not recorded', async () => {
    store().setZezazeData([note('a')], []);
    const before = structuredClone(graph());
    await expect(handoff('audit-v0')).rejects.toThrow('stale-or-missing-project-delivery-audit');
    await expect(handoff('audit-v1', { ...createZezazeActionPort(), markLatestZezazeChange: () => false })).rejects.toThrow('project-handoff-ledger-not-recorded');
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
  });
});

describe('a storyboard draft derived from table rows', () => {
  function table() {
    const t = createProductionTable(1);
    t.revisions[0]!.rows = [1, 2].map((i) => ({ ...createProductionRow(i), scene: `场景${i}`, visualDescription: `画面${i}` }));
    store().setZezazeData([make('storyboardWorkbenchNode', 'w', t as never, { position: { x: 0, y: 0 } })], []);
    return t;
  }
  const derive = (port?: ActionPort) => act({ tool: 'zezaze.storyboard-draft.derive', operation: 'derive', targets: ['w'], fields: ['rows'], input: { title: '分镜草稿' }, port });

  it('creates a bridge bound to the rows and a draft fed from it', async () => {
    const t = table();
    const value = (await derive()).receiptFacts[0]!.value;
    const draft = store().nodes.find((n) => n.id === value.targetId)!;
    expect(draft.data).toMatchObject({ displayName: '分镜草稿', gridRows: 1, gridCols: 2, workbenchSourceBinding: { sourceNodeId: 'w', sourceRevisionId: t.activeRevisionId } });
    expect((draft.data.frames as { description: string }[])[0]!.description).toBe('场景：场景1\n画面：画面1');
    expect(store().nodes.find((n) => n.id === value.bridgeNodeId)!.data).toMatchObject({ isStoryboardBridge: true, shotRowIds: value.rowIds, shotNumber: '2' });
    expect(store().edges.map((e) => [e.source, e.target])).toEqual([
      ['w', value.bridgeNodeId],
      [value.bridgeNodeId, draft.id],
    ]);
  });

  it('leaves neither bridge nor draft when the second edge does not read back', async () => {
    table();
    const port = createZezazeActionPort();
    let calls = 0;
    const broken = { ...port, connectNodes: (...args: Parameters<typeof port.connectNodes>) => (++calls === 2 ? null : port.connectNodes(...args)) };
    await expect(derive(broken)).rejects.toThrow('storyboard-source-connection-not-verified');
    expect(store().nodes.map((n) => n.id)).toEqual(['w']);
  });
});

describe('a storyboard grid preview', () => {
  const frames = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `f${i}`, description: `帧${i}`, referenceIndex: null }));
  const drafted = (n: number, extra: Record<string, unknown> = {}) =>
    store().setZezazeData([make('storyboardGenNode', 's', { displayName: '分镜', frames: frames(n), gridRows: 3, gridCols: 3, requestAspectRatio: 'free', aspectRatio: 'free', size: '', ...extra })], []);
  const drawn: unknown[][] = [];
  const preview = (image = 'data:image/png;base64,AAAA') =>
    act({ tool: 'zezaze.storyboard-draft.preview-grid', operation: 'derive', targets: ['s'], fields: ['derivedResult'], port: createZezazeActionPort({ drawGridImage: (...args) => (drawn.push(args), image) }) });

  it('adds a local preview joined to the draft, a free ratio drawn as 16:9 at the 1K tier', async () => {
    drafted(9);
    const value = (await preview()).receiptFacts[0]!.value;
    expect(drawn.at(-1)).toEqual(['16:9', 3, 3, '1K']);
    expect(value).toMatchObject({ aspectRatio: '16:9', localPreview: true, providerSubmitted: false });
    expect(store().nodes.find((n) => n.id === value.targetId)!.data).toMatchObject({ resultKind: 'storyboardGenOutput', storyboardGridRows: 3 });
    expect(store().edges.map((e) => [e.source, e.target])).toEqual([['s', value.targetId]]);
  });

  it.each([
    ['ten frames in a 3 × 3 grid', 10, undefined, 'storyboard-grid-preview-rejected:invalid-storyboard-grid'],
    ['an image that is no data URL', 9, 'https://cdn/x.png', 'storyboard-grid-preview-not-verified'],
  ])('refuses %s and leaves the graph as it was', async (_name, n, image, message) => {
    drafted(n);
    const before = structuredClone(graph());
    await expect(preview(image)).rejects.toThrow(message);
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
  });
});

describe('a storyboard submission', () => {
  const frames = [{ id: 'f1', description: '远景', referenceIndex: null }, { id: 'f2', description: '近景', referenceIndex: null }];
  const draft = (extra: Record<string, unknown> = {}) => make('storyboardGenNode', 's', { displayName: '分镜', frames, gridRows: 1, gridCols: 2, model: 'quorin/nano-banana-2', size: '1K', requestAspectRatio: '16:9', ...extra });
  const sent: unknown[] = [];
  const port = (submit: (r: unknown) => Promise<string> = async (r) => (sent.push(r), 'task-s')) => createZezazeActionPort({ submitImage: submit, drawGridImage: () => 'data:image/png;base64,GRID' });
  const submit = (p: ActionPort = port()) => act({ tool: 'media.storyboard.submit', operation: 'submit', targets: ['s'], fields: ['generation'], kinds: ['external-submission'], confirmed: true, port: p });

  it('sends one request with the grid reference into a connected placeholder', async () => {
    store().setZezazeData([draft()], []);
    const value = (await submit()).receiptFacts[0]!.value;
    expect(sent.at(-1)).toMatchObject({ size: '1K', aspect_ratio: '16:9', reference_images: ['data:image/png;base64,GRID'] });
    expect(value).toMatchObject({ providerTaskId: 'task-s', gridRows: 1, gridCols: 2, requestCount: 1 });
    expect(store().nodes.find((n) => n.id === value.targetId)!.data).toMatchObject({ displayName: '分镜 · 长图结果', isGenerating: true, generationExternalTaskId: 'task-s' });
  });

  it.each([
    ['an earlier result still generating', [draft(), make('exportImageNode', 'old', { generationSourceNodeId: 's', isGenerating: true, generationJobId: 'j1', generationExternalTaskId: 'j1' })], 'storyboard-generation-already-running'],
    ['a presentation draft', [draft({ workbenchSourceBinding: { artifactKind: 'presentation' } })], 'stale-or-ineligible-storyboard-draft'],
  ])('refuses %s before any node is created', async (_name, nodes, message) => {
    store().setZezazeData(nodes, []);
    await expect(submit()).rejects.toThrow(message);
    expect(store().nodes).toHaveLength(nodes.length);
  });

  it('marks the placeholder with the provider’s error', async () => {
    store().setZezazeData([draft()], []);
    await expect(submit(port(async () => Promise.reject(new Error('provider-quota'))))).rejects.toThrow('provider-quota');
    expect(store().nodes.find((n) => n.type === 'exportImageNode')!.data).toMatchObject({ isGenerating: false, generationError: 'provider-quota' });
  });
});
