// The generation feature's drawn parts: the node cards, the media hook they
// share and the prompt library picker. Only the canvas view and the cards it
// draws import them, and they load with it.
export { PromptLibraryPicker, promptHostDomain, type PromptLibraryPickerProps } from './promptBuilder/PromptLibraryPicker';
export { PreviewSelect, type PreviewOption, type PreviewSelectProps } from './frame/PreviewSelect';
export { useMediaUrl, nodeComponentsByType, type NodeCardCanvas } from './nodeComponents';
export { ZezazeNodeImage, type ZezazeNodeImageProps } from './frame/ZezazeNodeImage';
