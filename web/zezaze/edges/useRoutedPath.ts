// The routed path of one edge, memoised: it is recomputed only when the routing
// mode, the end points or (for routing around nodes) the graph change, so a pan
// or an unrelated edit never re-routes every edge.
import type { EdgeProps } from '@xyflow/react';
import { useMemo } from 'react';

import { useZezazeStore } from '../store/zezazeStore';
import { useCanvasParts } from '../view/canvasParts';
import { edgePath, normalizeRoutingMode, type RoutedPath } from './router';

type Ends = Pick<EdgeProps, 'source' | 'target' | 'sourceX' | 'sourceY' | 'targetX' | 'targetY' | 'sourcePosition' | 'targetPosition'>;

export function useRoutedPath(edge: Ends): RoutedPath {
  const mode = normalizeRoutingMode(useCanvasParts().settings.useEdgeRoutingMode());
  const smart = mode === 'smartOrthogonal';
  const graphVersion = useZezazeStore((s) => (smart ? s.graphDataVersion : 0));
  const { source, target, sourceX, sourceY, targetX, targetY, sourcePosition, targetPosition } = edge;
  return useMemo(
    () =>
      edgePath(
        mode,
        { sourceX, sourceY, targetX, targetY, sourcePosition, targetPosition },
        { sourceId: source, targetId: target, nodes: () => useZezazeStore.getState().nodes },
      ),
    // graphVersion stands for the other nodes' places in the smart mode
    [mode, graphVersion, source, target, sourceX, sourceY, targetX, targetY, sourcePosition, targetPosition],
  );
}
