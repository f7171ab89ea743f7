// The fact reader over the real canvas store: packets of a read, targets,
// selection, the agent's last change, and the delivery audit's lists.
import { beforeEach, describe, expect, it } from 'vitest';

import { createNode, resetZezazeStore, useProjectStore, useZezazeStore, type NodeTypeString, type ZezazeNode } from '../../../zezaze';
import { canvasFactReferences, projectDeliveryAudit, ZezazeFactReader } from './factReader';

const store = () => useZezazeStore.getState();
const make = (type: NodeTypeString, id: string, data: Record<string, unknown> = {}, extra: Partial<ZezazeNode> = {}): ZezazeNode => ({
  ...createNode(type, { x: 0, y: 0 }, data),
  id,
  ...extra,
});
const reader = new ZezazeFactReader(undefined, () => 42);

beforeEach(() => {
  resetZezazeStore();
  useProjectStore.setState({ currentProjectId: 'p' });
});

describe('reading the canvas', () => {
  it('reads a changed graph afresh and stamps a repeated read of the same graph with its own time', async () => {
    let now = 1;
    const timed = new ZezazeFactReader(undefined, () => now);
    store().setZezazeData([make('textNode', 'a', { displayName: 'one' })], []);
    const first = timed.readCurrentZezazeNow('p');
    now = 2;
    const again = timed.readCurrentZezazeNow('p');
    expect(again.map((p) => [p.reference, p.version, p.observedAt])).toEqual(first.map((p) => [p.reference, p.version, 2]));
    store().updateNodeData('a', { displayName: 'two' });
    expect(timed.readCurrentZezazeNow('p').find((p) => p.reference === 'a')!.value).toMatchObject({ title: 'two' });
    useZezazeStore.setState({ selectedNodeIds: ['a'] });
    expect(timed.readCurrentZezazeNow('p').find((p) => p.reference === canvasFactReferences.selection)!.value).toMatchObject({ selectedCount: 1 });
  });

  it('works out positions, versions, task states and asset versions again for a changed graph', () => {
    store().setZezazeData([make('imageNode', 'img', { prompt: 'harbour' })], []);
    const directoryEntry = () => {
      const packets = reader.readCurrentZezazeNow('p');
      const value = (reference: string) => packets.find((p) => p.reference === reference)!.value as Record<string, unknown>;
      const catalog = value(canvasFactReferences.semanticCatalog) as { instances: { subject: { version: string } }[] };
      return {
        entry: (value(canvasFactReferences.directory) as { objects: Record<string, unknown>[] }).objects[0]!,
        fact: packets.find((p) => p.reference === 'img')!,
        auditAssets: (value(canvasFactReferences.deliveryAudit) as { assets: { assetIds: string[] }[] }).assets,
        catalogVersion: catalog.instances[0]!.subject.version,
      };
    };
    const before = directoryEntry();
    expect(before.entry.generationTask).toMatchObject({ status: 'not-started' });
    expect([before.entry.assetVersion, before.auditAssets]).toEqual([undefined, []]);
    useZezazeStore.setState({
      nodes: store().nodes.map((n) => ({ ...n, position: { x: 300, y: 40 }, data: { ...n.data, prompt: 'night harbour', isGenerating: true, imageUrl: 'asset:a1' } })),
    });
    const after = directoryEntry();
    expect(after.entry.geometry).toMatchObject({ position: { x: 300, y: 40 } });
    expect((after.fact.value as { geometry: unknown }).geometry).toEqual(after.entry.geometry);
    expect(after.entry.generationTask).toMatchObject({ status: 'running' });
    expect(after.entry.version).not.toBe(before.entry.version);
    expect([after.fact.version, after.catalogVersion]).toEqual([after.entry.version, after.entry.version]);
    expect(after.entry.assetVersion).toMatchObject({ assetIds: ['a1'] });
    expect(after.fact.value.assetVersion).toMatchObject({ assetIds: ['a1'] });
    expect(after.auditAssets.map((a) => a.assetIds)).toEqual([['a1']]);
  });

  it('refuses a project that is not the active one', async () => {
    await expect(reader.readCurrentZezaze('other')).rejects.toThrow('The requested project is not the active canvas project.');
  });

  it('orders whole-canvas packets, then the selection, then the other objects', async () => {
    store().setZezazeData([make('textNode', 'a'), make('imageNode', 'b', {}, { position: { x: 600, y: 0 } })], []);
    useZezazeStore.setState({ selectedNodeIds: ['b', 'gone'] });
    const packets = await reader.readCurrentZezaze('p');
    const v = store().graphDataVersion;
    expect(packets.map((p) => p.reference)).toEqual([
      canvasFactReferences.directory,
      canvasFactReferences.projectMap,
      canvasFactReferences.deliveryAudit,
      canvasFactReferences.creativeOpportunities,
      canvasFactReferences.semanticCatalog,
      canvasFactReferences.selection,
      'b',
      'a',
    ]);
    expect(packets[0]!.id).toBe(`fact:canvas-directory:${v}`);
    expect(packets.every((p) => p.scopeKind === 'zezaze' && p.observedAt === 42)).toBe(true);
    const selection = packets[5]!.value;
    expect([selection.selectedCount, selection.observedSelectedNodeCount]).toEqual([2, 1]);
    expect(packets[6]!.value.selected).toBe(true);
  });

  it('reads targets that exist, never as selected', async () => {
    store().setZezazeData([make('textNode', 'a')], []);
    useZezazeStore.setState({ selectedNodeIds: ['a'] });
    const packets = await reader.readTargets('p', ['a', 'missing']);
    expect(packets.map((p) => [p.reference, p.value.selected])).toEqual([['a', false]]);
  });

  it('reports the agent change only while the graph is what it left', async () => {
    store().setZezazeData([make('textNode', 'a')], []);
    store().applyAtomicZezazeChange([...store().nodes, make('textNode', 'b', {}, { position: { x: 600, y: 0 } })], [], 'op-1');
    const change = (await reader.readCurrentZezaze('p')).find((p) => p.reference === canvasFactReferences.agentChange);
    expect(change?.value).toMatchObject({ operationId: 'op-1', status: 'applied', snapshotNodeCount: 1, currentNodeCount: 2 });

    expect(store().undoAtomicZezazeChange('op-1')).toBe(true);
    const undone = (await reader.readCurrentZezaze('p')).find((p) => p.reference === canvasFactReferences.agentChange);
    expect(undone?.version).toMatch(/:agent-change:undone$/);
    expect(undone?.value.snapshotNodeCount).toBe(2);

    expect(store().redoAtomicZezazeChange('op-1')).toBe(true);
    store().updateNodePosition('a', { x: 900, y: 900 });
    expect((await reader.readCurrentZezaze('p')).some((p) => p.reference === canvasFactReferences.agentChange)).toBe(false);
  });
});

describe('delivery audit', () => {
  it('lists deleted accepted frames, unsettled results and task ids by status', () => {
    const row = { id: 'row-1', shotRevisionId: 's1', shotNumber: '1', durationSeconds: 3 };
    const workbench = make('storyboardWorkbenchNode', 'w', {
      activeRevisionId: 'r1',
      revisions: [{ id: 'r1', status: 'draft', rows: [row] }],
      productionByRowId: { 'row-1': { rowId: 'row-1', status: 'draft', resultRefs: [], stages: { storyboard: { status: 'accepted', candidateRefs: [{ nodeId: 'deleted' }], acceptedRef: { nodeId: 'deleted' } } } } },
    });
    const nodes = [
      workbench,
      make('exportImageNode', 'unsettled', { imageUrl: 'asset:a', generationActualCost: null }),
      make('exportImageNode', 'absent-cost', { imageUrl: 'asset:b' }),
      make('imageNode', 'failed', { generationError: 'boom', generationActualCost: 0.5 }),
      make('videoGenNode', 'running', { isGenerating: true, generationActualCost: 1.25 }),
    ];
    const audit = projectDeliveryAudit({ nodes });
    expect(audit.missingAcceptedReferenceNodeIds).toEqual(['deleted']);
    expect(audit.unsettledCostNodeIds).toEqual(['unsettled']);
    expect([audit.failedTaskNodeIds, audit.runningTaskNodeIds]).toEqual([['failed'], ['running']]);
    expect(audit.actualCostTotal).toBe(1.75);
    expect(audit.filesystemExportEvidence).toBe('not-recorded-in-canvas');
  });

  it('takes a local export file name from a backslash path and ignores a negative length', () => {
    const nodes = [
      make('exportVideoNode', 'a', { lastLocalExport: { path: 'C:\\out\\clips\\a.mp4', byteLength: 10, exportedAt: 5 } }),
      make('exportVideoNode', 'b', { lastLocalExport: { fileName: 'b.mp4', byteLength: -1, exportedAt: 5 } }),
    ];
    const audit = projectDeliveryAudit({ nodes });
    expect(audit.localExportReceipts).toEqual([{ objectId: 'a', fileName: 'a.mp4', byteLength: 10, exportedAt: 5 }]);
    expect(audit.filesystemExportEvidence).toBe('recorded-in-canvas');
  });
});
