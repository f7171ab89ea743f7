// What a node type is defined with, apart from the catalogue: a type's file
// loads this, and the catalogue loads the types' files.
export { defineNode, type NodeShape } from './model/nodes/define';
