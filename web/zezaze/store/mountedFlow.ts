// The editor instance of the canvas on screen, for automation only: the canvas
// benchmark drives the viewport through it frame by frame.
import type { ReactFlowInstance } from '@xyflow/react';

import type { ZezazeEdge, ZezazeNode } from '../model/types';

let current: ReactFlowInstance<ZezazeNode, ZezazeEdge> | null = null;

export const mountedFlow = () => current;

export function setMountedFlow(flow: ReactFlowInstance<ZezazeNode, ZezazeEdge> | null): void {
  current = flow;
}
