// What the storyboard grid node keeps true of itself after each draw: its
// stored model, size and aspect ratio are the ones it resolved, it holds one
// frame per cell, and it is never smaller than its layout needs.
import { useEffect } from 'react';

import { useZezazeStore, type NodeData } from '../../zezaze';
import { framesOf, gridSize, syncFrames } from './layout';
import type { StoryboardSelection } from './submitStoryboard';

const quiet = { history: 'skip', graph: 'skip' } as const;

interface Size {
  width: number | undefined;
  height: number | undefined;
  base: { width: number; height: number };
}

export function useStoryboardGenUpkeep(id: string, data: NodeData, selection: StoryboardSelection, { width, height, base }: Size) {
  const { model, ratios } = selection;
  useEffect(() => {
    const patch: Record<string, unknown> = {};
    if (data.model !== model.id) patch.model = model.id;
    if (data.size !== selection.size.value) patch.size = selection.size.value;
    if (data.requestAspectRatio !== ratios.selected) patch.requestAspectRatio = ratios.selected;
    // From the store, not this render: the shot bridge may have written the grid's frames since.
    const current = useZezazeStore.getState().nodes.find((n) => n.id === id)?.data ?? data;
    const synced = syncFrames(framesOf(current), gridSize(current.gridRows) * gridSize(current.gridCols));
    if (synced) patch.frames = synced;
    if (Object.keys(patch).length) useZezazeStore.getState().updateNodeData(id, patch, quiet);
  });
  useEffect(() => {
    if ((width ?? 0) >= base.width && (height ?? 0) >= base.height) return;
    useZezazeStore.getState().updateNodeSize(id, { width: Math.max(width ?? 0, base.width), height: Math.max(height ?? 0, base.height) });
    // The size follows the layout and the model only, not every resize.
  }, [base.width, base.height, model.id]);
}
