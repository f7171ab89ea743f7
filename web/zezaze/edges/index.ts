// The two edge components, by the type names the editor and the stored edges use.
import type { EdgeTypes } from '@xyflow/react';

import { AnnotationEdge } from './AnnotationEdge';
import { DisconnectableEdge } from './DisconnectableEdge';

export const zezazeEdgeTypes: EdgeTypes = {
  disconnectableEdge: DisconnectableEdge,
  annotationEdge: AnnotationEdge,
};

export { routeEdge, edgePath, normalizeRoutingMode, type RoutingMode } from './router';
