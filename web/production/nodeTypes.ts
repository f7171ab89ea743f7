// The production documents' node types (notes, creative documents, workbenches
// and storyboards) and their relationship rules. Apart from the index, so that
// installing them loads no card.
export { textAnnotationNode } from './cards/textNodeType';
export { creativeDocumentNode } from './cards/creativeScriptNodeType';
export { productionTableNode } from './cards/workbenchNodeType';
export { storyboardSplitNode } from './cards/storyboardNodeType';
export * from './relationshipRules';
export * from './bindingRestorers';
