// What the production cards use of the canvas. The canvas imports the cards,
// so it hands these in and the cards take nothing from it at load.
import type { ComponentType } from 'react';

import type { DraftVideoModel } from '../workbenchActions';
import type { colorLabels, nodeTitle, useProjectStore, useZezazeStore, ZezazeEdge, ZezazeNode } from '../../zezaze';

export interface ProductionCardCanvas {
  useZezazeStore: typeof useZezazeStore;
  nodeTitle: typeof nodeTitle;
  colorLabels: typeof colorLabels;
  useProjectStore: typeof useProjectStore;
  /** The video model a new video draft uses (the registered default). */
  defaultVideoModel?: () => DraftVideoModel;
  /** The workbench's data with finished drafts written back (the stored object when nothing changed). */
  reconcileWorkbenchResults?: (nodes: readonly ZezazeNode[], workbenchId: string) => Record<string, unknown> | undefined;
  /** A URL the page can show for a stored media reference ('' while unknown). */
  useMediaUrl?: (source: unknown) => string;
  /** Centres the canvas on a node; false when no canvas is mounted. */
  locateNode?: (nodeId: string) => boolean;
  /** The download folders set in the settings (a frame-by-frame download goes into the first). */
  downloadPresetPaths?: () => readonly string[];
  /** The prompt library and preset buttons a text node carries; they hand back the node's new text. */
  PromptTools?: ComponentType<{ nodeId: string; text: string; onTextChange: (text: string) => void }>;
}

export type { ZezazeEdge };
