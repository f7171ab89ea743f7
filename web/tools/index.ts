// The media tools' public face: the catalogue, the processor, the annotation
// document and the tool dialog (and, until the asset library lands, its
// save-to-asset dialog stand-in).
export { getToolDefinition, getToolsForNode, toolCatalogue, type ToolDefinition, type ToolField } from './catalogue';
export { MediaToolProcessor, MediaToolType, mediaToolProcessor, type ToolProcessResult, type StoryboardFrame } from './processor';
export { parseAnnotations, serializeAnnotations, drawAnnotations, type AnnotationShape } from './annotations';
export { ToolDialog } from './ToolDialog';
