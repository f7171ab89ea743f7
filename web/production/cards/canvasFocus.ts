// Selects a node and brings it into view, as a card's "show me" links do.
import { useZezazeStore, zezazeViewportController } from '../../zezaze';

export function locateOnCanvas(nodeId: string) {
  useZezazeStore.getState().setSelectedNode(nodeId);
  zezazeViewportController.locateNode(nodeId);
}
