// What a node type is defined with, apart from the catalogue: a type's file
// loads this, and the catalogue loads the types' files.
export {
  defineNode,
  anyValue,
  finite,
  flag,
  list,
  record,
  shaped,
  text,
  textOrNull,
  type DataOf,
  type NodeShape,
  type NodeTraits,
  type ToolbarAction,
} from './model/nodes/define';
