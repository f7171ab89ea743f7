// What the production cards use of the canvas. The canvas imports the cards,
// so it hands these in and the cards take nothing from it at load.
import type { ComponentType } from 'react';

import type { DraftVideoModel } from '../workbenchActions';
import type { colorLabels, nodeTitle, useProjectStore, useZezazeStore, ZezazeEdge } from '../../zezaze';

export interface ProductionCardCanvas {
  useZezazeStore: typeof useZezazeStore;
  nodeTitle: typeof nodeTitle;
  colorLabels: typeof colorLabels;
  useProjectStore: typeof useProjectStore;
  /** The video model a new video draft uses (the registered default). */
  defaultVideoModel?: () => DraftVideoModel;
  /** The prompt library and preset buttons a text node carries; they hand back the node's new text. */
  PromptTools?: ComponentType<{ nodeId: string; text: string; onTextChange: (text: string) => void }>;
}

export type { ZezazeEdge };
