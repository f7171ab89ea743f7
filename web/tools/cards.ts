// The tools' node cards (3D director, shot bridge), built once from the canvas
// the canvas hands in.
import type { NodeTypes } from '@xyflow/react';

import type { ToolCardCanvas } from './cardCanvas';
import { createDirector3dNode } from './director3d/Director3dNode';
import { createShotBridgeNode } from './shot-bridge/ShotBridgeNode';

let cards: NodeTypes | undefined;

export function toolNodeComponents(canvas: ToolCardCanvas): NodeTypes {
  cards ??= { director3dNode: createDirector3dNode(canvas), shotBridgeNode: createShotBridgeNode(canvas) };
  return cards;
}
