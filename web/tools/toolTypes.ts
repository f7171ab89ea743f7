// The media tools' ids and option bag, apart from the processor: the catalogue
// reads them while the page's modules are still loading, before the processor
// (which reaches the generation feature) has run.
export const MediaToolType = {
  crop: 'crop',
  annotate: 'annotate',
  splitStoryboard: 'split-storyboard',
  rotateImage: 'rotate-image',
  flipImage: 'flip-image',
  resizeImage: 'resize-image',
  compressImage: 'compress-image',
  convertImage: 'convert-image',
  extractVideoFrame: 'extract-video-frame',
  trimVideo: 'trim-video',
  muteVideo: 'mute-video',
  speedVideo: 'speed-video',
  convertVideo: 'convert-video',
  cropVideo: 'crop-video',
  concatVideo: 'concat-video',
  trimAudio: 'trim-audio',
  concatAudio: 'concat-audio',
  normalizeAudio: 'normalize-audio',
  fadeAudio: 'fade-audio',
  volumeAudio: 'volume-audio',
  convertAudio: 'convert-audio',
} as const;
export type MediaToolTypeId = (typeof MediaToolType)[keyof typeof MediaToolType];

export type ToolOptions = Record<string, unknown>;
