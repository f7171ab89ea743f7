// What the tools' node cards use of the canvas. The canvas imports the cards,
// so it hands these in and the cards take nothing from it at load.
import type { colorLabels, nodeTitle, useZezazeStore, zezazeEventBus } from '../zezaze';

export interface ToolCardCanvas {
  useZezazeStore: typeof useZezazeStore;
  zezazeEventBus: typeof zezazeEventBus;
  nodeTitle: typeof nodeTitle;
  colorLabels: typeof colorLabels;
}
