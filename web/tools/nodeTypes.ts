// The canvas tools' node types (the 3D director and the shot bridge) and the
// bridge's relationship rules. Apart from the index, so that installing them
// loads no card.
export { director3dNode } from './director3d/director3dNodeType';
export { shotBridgeNode } from './shot-bridge/shotBridgeNodeType';
export * from './relationshipRules';
