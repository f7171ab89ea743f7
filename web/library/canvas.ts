// New media nodes from the library and the history: placed 400 x 300 px in
// from the viewport's corner and selected.
import { useZezazeStore, viewportNow, type NodeTypeString } from '../zezaze';
import { canvasDropPosition } from './media';

export function addMediaNode(type: 'uploadNode' | 'uploadVideoNode' | 'uploadAudioNode', data: Record<string, unknown>): string {
  const store = useZezazeStore.getState();
  const id = store.addNode(type as NodeTypeString, canvasDropPosition(viewportNow(store)), data);
  useZezazeStore.getState().setSelectedNode(id);
  return id;
}
