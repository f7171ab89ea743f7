// What a feature defines its node types and relationship rules with, apart from
// the catalogue: a type's file loads this, and the app hands the catalogue the
// list of types and the canvas the joined rules.
import type { NodeData } from './model/types';
import type { groupNode } from './model/groupNodeType';

export * from './model/nodeDefinition';
export { isRecord, type NodeData, type ZezazeNode } from './model/types';
export {
  relationDefaults,
  type BindingRestorer,
  type BindingScan,
  type ImpliedEdge,
  type RelationshipRole,
  type RoleDefaults,
  type RoleJoin,
  type ScopeIds,
} from './model/relationshipRules';

/**
 * Each type's data as its schema makes them, by type string: a type's file adds its entry
 * (`declare module`), so `isNode(node, type)` narrows a node's data without the canvas naming it.
 */
export interface NodeDataByType {
  groupNode: DataOfNode<typeof groupNode>;
}

/** The data a type's validator makes of what is stored. */
export type DataOfNode<D extends { validateData: (stored: unknown) => NodeData }> = ReturnType<D['validateData']>;
