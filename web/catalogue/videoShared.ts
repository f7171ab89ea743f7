// What the video model modules share: capability records and the platform's ratio labels.
import type { Option, VideoCapabilities } from './types';

export function videoCapabilities(overrides: Partial<VideoCapabilities>): VideoCapabilities {
  return {
    textToVideo: false,
    firstFrameImage: false,
    lastFrameImage: false,
    audioGeneration: false,
    motionControl: false,
    referenceImages: false,
    referenceVideo: false,
    referenceAudio: false,
    maxReferenceImages: 0,
    maxReferenceVideos: 0,
    maxReferenceAudios: 0,
    ...overrides,
  };
}

const ratioLabels: Record<string, string> = {
  '9:16': '9:16 竖屏',
  '16:9': '16:9 横屏',
  '2:3': '2:3 竖屏',
  '3:2': '3:2 横屏',
  '1:1': '1:1 方形',
  '4:3': '4:3 横屏',
  '3:4': '3:4 竖屏',
  '21:9': '21:9 超宽',
  adaptive: '自适应',
};

/** The platform's ratios with their Chinese labels. */
export const platformRatios = (values: readonly string[]): Option[] => values.map((value) => ({ value, label: ratioLabels[value] ?? value }));

export const officialImageModes = [
  { value: 'none' as const, label: 'Text to video' },
  { value: 'first_frame' as const, label: 'First frame' },
  { value: 'first_last_frame' as const, label: 'First and last frame' },
];
