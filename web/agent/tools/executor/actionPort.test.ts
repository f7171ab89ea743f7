// The action port over the real canvas store: the project guard, layouts,
// drafts with their prompt note as one undo step, media tool results by kind,
// and the hand-off export's source check.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createNode, resetZezazeStore, setShownView, useProjectStore, useZezazeStore, type NodeTypeString, type ZezazeNode } from '../../../zezaze';
import { createZezazeActionPort, type MediaToolRunner } from './actionPort';

const store = () => useZezazeStore.getState();
const make = (type: NodeTypeString, id: string, data: Record<string, unknown> = {}, extra: Partial<ZezazeNode> = {}): ZezazeNode => ({
  ...createNode(type, { x: 0, y: 0 }, data),
  id,
  ...extra,
});
const tools = (output: Awaited<ReturnType<MediaToolRunner['process']>>): MediaToolRunner => ({ process: async () => output });
const prepareImage = async () => ({ imageUrl: 'asset:cropped', previewImageUrl: 'asset:cropped-p', aspectRatio: '1:1' });

beforeEach(() => {
  resetZezazeStore();
  useProjectStore.setState({ currentProjectId: 'p', currentProject: { id: 'p', name: 'Film' } as never });
});

describe('guard and layout', () => {
  it('refuses every canvas operation on another project and changes nothing', async () => {
    store().setZezazeData([make('textNode', 'a')], []);
    const port = createZezazeActionPort();
    const before = store().nodes;
    expect(() => port.readZezazeNodes('other')).toThrow('inactive-project');
    expect(() => port.applyNodePositions('other', [{ nodeId: 'a', x: 1, y: 1 }])).toThrow('inactive-project');
    await expect(port.runZezazeTool('other', 'a', 'crop', {}, 'op')).rejects.toThrow('inactive-project');
    expect(store().nodes).toBe(before);
  });

  it('refuses an unknown layout target and a node inside a locked group before any change', () => {
    const group = make('groupNode', 'g', {}, { position: { x: 100, y: 100 } });
    const locked = make('textNode', 'l', { isPositionLocked: true }, { parentId: 'g' });
    store().setZezazeData([group, locked, make('textNode', 'free', {}, { position: { x: 900, y: 0 } })], []);
    const port = createZezazeActionPort();
    const version = store().graphDataVersion;
    expect(() => port.applyNodePositions('p', [{ nodeId: 'free', x: 1, y: 1 }, { nodeId: 'ghost', x: 0, y: 0 }])).toThrow('missing-layout-target');
    expect(() => port.applyNodePositions('p', [{ nodeId: 'g', x: 5, y: 5 }])).toThrow('locked-layout-target');
    expect(store().graphDataVersion).toBe(version);
    port.applyNodePositions('p', [{ nodeId: 'free', x: 1200, y: 60 }]);
    expect(store().agentZezazeChange?.operationId).toBe('agent-turn-vnext-layout');
  });
});

describe('where the agent\'s nodes land', () => {
  afterEach(() => setShownView(null));

  // The side panel is open: the canvas starts 420 px further right and the view followed it, so the origin lies
  // under the panel and the canvas shows x 420 to 1420.
  it('puts a batch of notes on an empty canvas where the user sees it, one clear of the other', () => {
    setShownView({ area: () => ({ width: 1000, height: 700, covered: [] }), moveBy: () => undefined });
    store().setViewportState({ x: -420, y: 0, zoom: 1 });
    const ids = createZezazeActionPort().createZezazeNotes('p', [{ displayName: 'a' }, { displayName: 'b' }], {}, 'op-notes');
    const notes = ids.map((id) => store().nodes.find((n) => n.id === id)!.position);
    // A note is placed as 420 x 260.
    for (const at of notes) expect([at.x >= 420 + 12, at.x + 420 <= 1420 - 12, at.y >= 12, at.y + 260 <= 700 - 12]).toEqual([true, true, true, true]);
    const [a, b] = notes;
    expect(Math.abs(a!.x - b!.x) >= 420 || Math.abs(a!.y - b!.y) >= 260).toBe(true);
  });
});

describe('drafts', () => {
  it('creates an image draft and its prompt note as two nodes and one edge, undone as one step', () => {
    const port = createZezazeActionPort();
    const id = port.createImageDraft('p', { prompt: '雨夜公交站' }, {}, 'op-1');
    expect(store().nodes.map((n) => n.type).sort()).toEqual(['imageNode', 'textNode']);
    const note = store().nodes.find((n) => n.type === 'textNode')!;
    expect(store().edges.map((e) => [e.id, e.data?.inputSlot])).toEqual([[`e-${note.id}-${id}`, { kind: 'main-prompt', index: 0, transmit: true }]]);
    expect(store().edges[0]!.data?.relations?.[0]).toMatchObject({ role: 'generation-text-slot', operationOrigin: 'agent', operationId: 'op-1' });
    expect(store().undo()).toBe(true);
    expect([store().nodes.length, store().edges.length]).toEqual([0, 0]);
    expect(() => port.createImageDraft('p', {}, {}, undefined)).toThrow('missing-image-draft-operation-id');
  });

  it('writes a changed prompt into the bound note, and warns when there is none', () => {
    const warn = vi.fn();
    const port = createZezazeActionPort({ warn });
    const id = port.createVideoDraft('p', { prompt: 'old' }, {}, 'op');
    const noteId = store().nodes.find((n) => n.type === 'textNode')!.id;
    const noteBefore = store().nodes.find((n) => n.id === noteId)!.data;
    port.writeVideoDraft('p', id, { prompt: 'old', duration: 5 });
    expect(store().nodes.find((n) => n.id === noteId)!.data).toBe(noteBefore);
    store().setZezazeData([make('videoGenNode', 'lone', { prompt: 'a' })], []);
    port.writeVideoDraft('p', 'lone', { prompt: 'b' });
    expect(warn).toHaveBeenCalledWith('[agent-vnext] no bound text node for lone; keeping local prompt field');
    expect(store().nodes[0]!.data.prompt).toBe('b');
  });
});

describe('media tools', () => {
  const source = () => make('exportImageNode', 'src', { imageUrl: 'asset:a', aspectRatio: '1:1' });

  it.each([
    ['a crop that yields a video', 'crop', { outputVideoUrl: 'asset:v' }],
    ['a trim that yields nothing', 'trim-video', {}],
    ['a trim that yields an image', 'trim-video', { outputImageUrl: 'asset:i' }],
  ])('fails %s and leaves the canvas unchanged', async (_name, toolType, output) => {
    store().setZezazeData([source(), make('exportVideoNode', 'vid', { videoUrl: 'asset:v' }, { position: { x: 0, y: 600 } })], []);
    const before = store().nodes;
    const port = createZezazeActionPort({ tools: tools(output), prepareImage });
    await expect(port.runZezazeTool('p', toolType === 'crop' ? 'src' : 'vid', toolType, {}, 'op')).rejects.toThrow('media-tool-returned-no-supported-result');
    expect(store().nodes).toBe(before);
  });

  it('titles a crop result in the interface language and connects it as one agent change', async () => {
    store().setZezazeData([source()], []);
    const port = createZezazeActionPort({ tools: tools({ outputImageUrl: 'data:image/png;base64,AA' }), prepareImage });
    const id = await port.runZezazeTool('p', 'src', 'crop', { aspectRatio: '1:1' }, 'op-crop');
    const result = store().nodes.find((n) => n.id === id)!;
    expect([result.type, result.data.displayName, result.data.imageUrl]).toEqual(['exportImageNode', 'Crop Result', 'asset:cropped']);
    expect(store().edges.some((e) => e.source === 'src' && e.target === id)).toBe(true);
    expect(store().agentZezazeChange?.operationId).toBe('op-crop');
  });
});

describe('hand-off export', () => {
  it('refuses a document whose active revision is still a draft, and a missing destination', async () => {
    const doc = make('creativeScriptNode', 'd', { activeRevisionId: 'r1', revisions: [{ id: 'r1', status: 'draft', title: 'T' }] });
    store().setZezazeData([doc], []);
    const exportHandoff = vi.fn();
    const port = createZezazeActionPort({ exportHandoff });
    await expect(port.exportHandoffPackage('p', 'd', 'r1', '/picked')).rejects.toThrow('handoff-export-source-version-unavailable');
    await expect(port.exportHandoffPackage('p', 'd', 'r1', ' ')).rejects.toThrow('handoff-export-destination-missing');
    expect(exportHandoff).not.toHaveBeenCalled();
  });

  it('writes the receipt of an approved revision onto the document', async () => {
    const doc = make('creativeScriptNode', 'd', { activeRevisionId: 'r1', revisions: [{ id: 'r1', status: 'approved', title: 'T' }] });
    store().setZezazeData([doc], []);
    const port = createZezazeActionPort({ now: () => 9, exportHandoff: async () => ({ directory: '/picked/Film-handoff', copiedAssetCount: 2, missingAssetCount: 1 }) });
    const receipt = await port.exportHandoffPackage('p', 'd', 'r1', '/picked');
    expect(receipt).toEqual({ schemaVersion: 1, packageName: 'Film-handoff', copiedAssetCount: 2, missingAssetCount: 1, exportedAt: 9 });
    expect(store().nodes[0]!.data.lastHandoffExport).toEqual(receipt);
  });
});
