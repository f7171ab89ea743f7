// The generation feature's drawn parts: the node cards, the upload routing
// they rely on, and the pickers. The app hands the cards to the canvas view,
// and they load with it.
export { PromptLibraryPicker, promptHostDomain, type PromptLibraryPickerProps } from './promptBuilder/PromptLibraryPicker';
export { PreviewSelect, type PreviewOption, type PreviewSelectProps } from './frame/PreviewSelect';
export { generationNodeCards } from './nodeCards';
export { routeUploadMessages } from './upload/uploadSessions';
export { ZezazeNodeImage, type ZezazeNodeImageProps } from './frame/ZezazeNodeImage';
