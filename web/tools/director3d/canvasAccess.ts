// What the editor uses of the canvas store and bus. The editor loads on
// demand, long after the canvas, so it may take them at load.
import { useZezazeStore, zezazeEventBus, type ZezazeStore } from '../../zezaze';

type DerivedExportOptions = NonNullable<Parameters<ZezazeStore['addDerivedExportNode']>[4]>;

export const readNodeData = (nodeId: string) => useZezazeStore.getState().nodes.find((n) => n.id === nodeId)?.data;
/** Editor writes stay out of the canvas's undo history: the editor keeps its own. */
export const writeNodeData = (nodeId: string, patch: Record<string, unknown>) => useZezazeStore.getState().updateNodeData(nodeId, patch, { history: 'skip' });
/** One field of the node's data: the caller renders again only when that field changes. */
export const useCanvasNodeField = (nodeId: string, key: string) => useZezazeStore((s) => s.nodes.find((n) => n.id === nodeId)?.data[key]);
/** Calls `listener` with the node's data each time it changes, outside any render. */
export function subscribeCanvasNodeData(nodeId: string, listener: (data: Record<string, unknown> | undefined) => void): () => void {
  let last = readNodeData(nodeId);
  return useZezazeStore.subscribe((s) => {
    const data = s.nodes.find((n) => n.id === nodeId)?.data;
    if (data === last) return;
    last = data;
    listener(data);
  });
}
export const addDerivedExportNode = (sourceId: string, imageUrl: string, aspectRatio: string, previewImageUrl: string, options: DerivedExportOptions) =>
  useZezazeStore.getState().addDerivedExportNode(sourceId, imageUrl, aspectRatio, previewImageUrl, options);
export const addEdge = (sourceId: string, targetId: string) => useZezazeStore.getState().addEdge(sourceId, targetId);
export const closeEditor = () => zezazeEventBus.publish('director3d-editor/close');
