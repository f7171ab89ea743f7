// The tools' node cards (3D director, shot bridge), by node type.
import type { NodeCardTable } from '../zezaze';
import { Director3dNode } from './director3d/Director3dNode';
import { ShotBridgeNode } from './shot-bridge/ShotBridgeNode';

export const toolNodeCards: NodeCardTable = { director3dNode: Director3dNode, shotBridgeNode: ShotBridgeNode };
