// The generation feature's node types (the upload, generation and result nodes)
// and their relationship rules. Apart from the index, so that installing them
// loads no card.
export { uploadNode } from './upload/uploadNodeType';
export { uploadVideoNode } from './upload/uploadVideoNodeType';
export { uploadAudioNode } from './upload/uploadAudioNodeType';
export { imageEditNode, type ImageNodeData } from './imageGen/imageNodeType';
export { exportImageNode } from './resultNodes/exportImageNodeType';
export { exportVideoNode } from './resultNodes/exportVideoNodeType';
export { exportMusicNode } from './resultNodes/exportMusicNodeType';
export { exportTtsNode } from './resultNodes/exportTtsNodeType';
export { storyboardGenNode } from './storyboard/storyboardGenNodeType';
export { videoGenNode } from './videoGen/videoGenNodeType';
export { musicGenNode } from './musicGen/musicGenNodeType';
export { ttsGenNode } from './ttsGen/ttsGenNodeType';
export * from './relationshipRules';
