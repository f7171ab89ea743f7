// What the tools' node cards use of the canvas. The canvas imports the cards,
// so it hands these in and the cards take nothing from it at load.
import type { colorLabels, nodeTitle, placeBesideBridge, useZezazeStore, zezazeEventBus } from '../zezaze';

export interface ToolCardCanvas {
  useZezazeStore: typeof useZezazeStore;
  zezazeEventBus: typeof zezazeEventBus;
  nodeTitle: typeof nodeTitle;
  colorLabels: typeof colorLabels;
  /** Where a draft made from a bridge goes: right of the workbench's column of bridges. */
  placeBesideBridge: typeof placeBesideBridge;
}
