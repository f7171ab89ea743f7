// The media tools' public face: the catalogue, the processor, the annotation
// document and the tool dialog, the 3D director and shot bridge cards, the
// director's editor host and its figure models' early download.
export { getToolDefinition, getToolsForNode, toolCatalogue, type ToolDefinition, type ToolField } from './catalogue';
export { MediaToolProcessor, MediaToolType, mediaToolProcessor, type ToolProcessResult, type StoryboardFrame } from './processor';
export { parseAnnotations, serializeAnnotations, drawAnnotations, type AnnotationShape } from './annotations';
export { ToolDialog } from './ToolDialog';
export { toolNodeCards } from './cards';
export { Director3dEditorHost } from './director3d/Director3dEditorHost';
export { prefetchFigureModels } from './director3d/modelBytes';
export { director3dAutomation } from './director3d/automation';
