// The 21 media tools: which nodes each applies to, its label, icon and editor,
// its initial options and the fields of the generic form. Every tool runs
// through the tool processor.
import type { ZezazeNode } from '../zezaze';
import type { ToolProcessResult } from './processor';
import { MediaToolType, type MediaToolTypeId, type ToolOptions } from './toolTypes';

export type ToolEditorKind = 'crop' | 'annotate' | 'split' | 'image-transform' | 'video' | 'audio';

export interface ToolFieldOption {
  label: string;
  value: string;
}

export interface ToolField {
  key: string;
  label: string;
  type: 'select' | 'number' | 'text' | 'color';
  options?: ToolFieldOption[];
  min?: number;
  max?: number;
  step?: number;
  placeholder?: string;
}

export interface ToolRunContext {
  processTool: (toolType: string, source: string, options: ToolOptions) => Promise<ToolProcessResult>;
}

export interface ToolDefinition {
  type: MediaToolTypeId;
  label: string;
  icon: string;
  editor: ToolEditorKind;
  sourceKind?: 'video' | 'audio';
  supportsNode: (node: ZezazeNode) => boolean;
  createInitialOptions: (node?: ZezazeNode) => ToolOptions;
  fields: ToolField[];
  execute: (source: string, options: ToolOptions, context: ToolRunContext) => Promise<ToolProcessResult>;
}

const hasText = (value: unknown) => typeof value === 'string' && value.trim() !== '';
const imageNodeTypes = new Set<string>(['uploadNode', 'imageNode', 'exportImageNode']);
const videoNodeTypes = new Set<string>(['uploadVideoNode', 'exportVideoNode']);
const audioNodeTypes = new Set<string>(['uploadAudioNode', 'exportMusicNode', 'exportTtsNode']);

export const supportsImage = (node: ZezazeNode) => imageNodeTypes.has(node.type) && hasText(node.data.imageUrl);
export const supportsVideo = (node: ZezazeNode) => videoNodeTypes.has(node.type) && hasText(node.data.videoUrl);
export const supportsAudio = (node: ZezazeNode) => audioNodeTypes.has(node.type) && hasText(node.data.audioUrl);

const formatChoices: ToolFieldOption[] = [
  { label: 'toolEditor.imageTransform.keepFormat', value: 'original' },
  { label: 'toolEditor.imageTransform.png', value: 'png' },
  { label: 'toolEditor.imageTransform.jpg', value: 'jpg' },
  { label: 'toolEditor.imageTransform.webp', value: 'webp' },
];
const formatField: ToolField = { key: 'format', label: 'toolEditor.imageTransform.outputFormat', type: 'select', options: formatChoices };

/** The trim tools start at the whole length: the node's duration (at least 0.1), else 5 s. */
function trimOptions(node?: ZezazeNode): ToolOptions {
  const duration = node?.data.duration;
  const end = typeof duration === 'number' && Number.isFinite(duration) && duration > 0 ? Math.max(0.1, duration) : 5;
  return { startSeconds: 0, endSeconds: end };
}

const trimFields = (group: 'video' | 'audio'): ToolField[] => [
  { key: 'startSeconds', label: `toolEditor.${group}.startSeconds`, type: 'number', min: 0, step: 0.1 },
  { key: 'endSeconds', label: `toolEditor.${group}.endSeconds`, type: 'number', min: 0.1, step: 0.1 },
];

type Draft = Omit<ToolDefinition, 'supportsNode' | 'execute' | 'createInitialOptions' | 'fields'> & {
  initial?: (node?: ZezazeNode) => ToolOptions;
  fields?: ToolField[];
};

function define(draft: Draft): ToolDefinition {
  const supportsNode = draft.sourceKind === 'video' ? supportsVideo : draft.sourceKind === 'audio' ? supportsAudio : supportsImage;
  const { initial, fields, ...rest } = draft;
  return {
    ...rest,
    supportsNode,
    createInitialOptions: (node) => (initial ? initial(node) : {}),
    fields: fields ?? [],
    execute: (source, options, context) => context.processTool(draft.type, source, options),
  };
}

const T = MediaToolType;

export const toolCatalogue: readonly ToolDefinition[] = [
  define({
    type: T.crop,
    label: 'tool.crop',
    icon: 'crop',
    editor: 'crop',
    initial: () => ({ aspectRatio: 'free', customAspectRatio: '' }),
    fields: [
      {
        key: 'aspectRatio',
        label: 'toolEditor.crop.aspectRatio',
        type: 'select',
        options: [
          { label: 'toolEditor.crop.free', value: 'free' },
          ...['1:1', '16:9', '9:16', '4:3', '3:4'].map((r) => ({ label: r, value: r })),
        ],
      },
    ],
  }),
  define({
    type: T.annotate,
    label: 'tool.annotate',
    icon: 'annotate',
    editor: 'annotate',
    initial: () => ({ color: '#ff4d4f', lineWidthPercent: 0.4, fontSizePercent: 10, annotations: '[]' }),
  }),
  define({ type: T.splitStoryboard, label: 'tool.split', icon: 'split', editor: 'split', initial: () => ({ rows: 3, cols: 3, lineThicknessPercent: 0.5 }) }),
  define({
    type: T.rotateImage,
    label: 'tool.rotateImage',
    icon: 'rotate',
    editor: 'image-transform',
    initial: () => ({ angle: '90', format: 'original' }),
    fields: [
      {
        key: 'angle',
        label: 'toolEditor.imageTransform.angle',
        type: 'select',
        options: ['90', '180', '270'].map((a) => ({ label: `${a}°`, value: a })),
      },
      formatField,
    ],
  }),
  define({
    type: T.flipImage,
    label: 'tool.flipImage',
    icon: 'flip',
    editor: 'image-transform',
    initial: () => ({ direction: 'horizontal', format: 'original' }),
    fields: [
      {
        key: 'direction',
        label: 'toolEditor.imageTransform.direction',
        type: 'select',
        options: [
          { label: 'toolEditor.imageTransform.horizontal', value: 'horizontal' },
          { label: 'toolEditor.imageTransform.vertical', value: 'vertical' },
        ],
      },
      formatField,
    ],
  }),
  define({
    type: T.resizeImage,
    label: 'tool.resizeImage',
    icon: 'resize',
    editor: 'image-transform',
    initial: () => ({ width: 1024, height: 0, preserveAspectRatio: 'true', format: 'original' }),
    fields: [
      { key: 'width', label: 'toolEditor.imageTransform.width', type: 'number', min: 0, max: 16384 },
      { key: 'height', label: 'toolEditor.imageTransform.height', type: 'number', min: 0, max: 16384 },
      {
        key: 'preserveAspectRatio',
        label: 'toolEditor.imageTransform.preserveAspectRatio',
        type: 'select',
        options: [
          { label: 'toolEditor.imageTransform.yes', value: 'true' },
          { label: 'toolEditor.imageTransform.no', value: 'false' },
        ],
      },
      formatField,
    ],
  }),
  define({
    type: T.compressImage,
    label: 'tool.compressImage',
    icon: 'compress',
    editor: 'image-transform',
    initial: () => ({ maxDimension: 1600, quality: 88 }),
    fields: [
      { key: 'maxDimension', label: 'toolEditor.imageTransform.maxDimension', type: 'number', min: 64, max: 16384 },
      { key: 'quality', label: 'toolEditor.imageTransform.quality', type: 'number', min: 1, max: 100 },
    ],
  }),
  define({
    type: T.convertImage,
    label: 'tool.convertImage',
    icon: 'convert',
    editor: 'image-transform',
    initial: () => ({ format: 'webp', quality: 90 }),
    fields: [
      { ...formatField, options: formatChoices.slice(1) },
      { key: 'quality', label: 'toolEditor.imageTransform.quality', type: 'number', min: 1, max: 100 },
    ],
  }),
  define({
    type: T.extractVideoFrame,
    label: 'tool.extractVideoFrame',
    icon: 'frame',
    editor: 'video',
    sourceKind: 'video',
    initial: () => ({ timestampSeconds: 0 }),
    fields: [{ key: 'timestampSeconds', label: 'toolEditor.video.timestampSeconds', type: 'number', min: 0, step: 0.1 }],
  }),
  define({ type: T.trimVideo, label: 'tool.trimVideo', icon: 'trim', editor: 'video', sourceKind: 'video', initial: trimOptions, fields: trimFields('video') }),
  define({ type: T.muteVideo, label: 'tool.muteVideo', icon: 'mute', editor: 'video', sourceKind: 'video' }),
  define({
    type: T.speedVideo,
    label: 'tool.speedVideo',
    icon: 'speed',
    editor: 'video',
    sourceKind: 'video',
    initial: () => ({ speed: 1.5 }),
    fields: [{ key: 'speed', label: 'toolEditor.video.speed', type: 'number', min: 0.25, max: 4, step: 0.25 }],
  }),
  define({
    type: T.convertVideo,
    label: 'tool.convertVideo',
    icon: 'video-convert',
    editor: 'video',
    sourceKind: 'video',
    initial: () => ({ format: 'mp4' }),
    fields: [
      {
        key: 'format',
        label: 'toolEditor.video.outputFormat',
        type: 'select',
        options: [
          { label: 'MP4', value: 'mp4' },
          { label: 'WebM', value: 'webm' },
        ],
      },
    ],
  }),
  define({
    type: T.cropVideo,
    label: 'tool.cropVideo',
    icon: 'video-crop',
    editor: 'video',
    sourceKind: 'video',
    initial: () => ({ cropX: 0, cropY: 0, cropWidth: 1280, cropHeight: 720 }),
    fields: [
      { key: 'cropX', label: 'toolEditor.video.cropX', type: 'number', min: 0 },
      { key: 'cropY', label: 'toolEditor.video.cropY', type: 'number', min: 0 },
      { key: 'cropWidth', label: 'toolEditor.video.cropWidth', type: 'number', min: 2 },
      { key: 'cropHeight', label: 'toolEditor.video.cropHeight', type: 'number', min: 2 },
    ],
  }),
  define({ type: T.concatVideo, label: 'tool.concatVideo', icon: 'video-concat', editor: 'video', sourceKind: 'video' }),
  define({ type: T.trimAudio, label: 'tool.trimAudio', icon: 'audio-trim', editor: 'audio', sourceKind: 'audio', initial: trimOptions, fields: trimFields('audio') }),
  define({ type: T.concatAudio, label: 'tool.concatAudio', icon: 'audio-concat', editor: 'audio', sourceKind: 'audio' }),
  define({ type: T.normalizeAudio, label: 'tool.normalizeAudio', icon: 'audio-normalize', editor: 'audio', sourceKind: 'audio' }),
  define({
    type: T.fadeAudio,
    label: 'tool.fadeAudio',
    icon: 'audio-fade',
    editor: 'audio',
    sourceKind: 'audio',
    initial: () => ({ fadeInSeconds: 1, fadeOutSeconds: 1 }),
    fields: [
      { key: 'fadeInSeconds', label: 'toolEditor.audio.fadeInSeconds', type: 'number', min: 0, step: 0.1 },
      { key: 'fadeOutSeconds', label: 'toolEditor.audio.fadeOutSeconds', type: 'number', min: 0, step: 0.1 },
    ],
  }),
  define({
    type: T.volumeAudio,
    label: 'tool.volumeAudio',
    icon: 'audio-volume',
    editor: 'audio',
    sourceKind: 'audio',
    initial: () => ({ volume: 1 }),
    fields: [{ key: 'volume', label: 'toolEditor.audio.volume', type: 'number', min: 0, max: 4, step: 0.1 }],
  }),
  define({
    type: T.convertAudio,
    label: 'tool.convertAudio',
    icon: 'audio-convert',
    editor: 'audio',
    sourceKind: 'audio',
    initial: () => ({ format: 'mp3' }),
    fields: [
      {
        key: 'format',
        label: 'toolEditor.audio.outputFormat',
        type: 'select',
        options: ['mp3', 'wav', 'aac', 'flac', 'ogg'].map((f) => ({ label: f.toUpperCase(), value: f })),
      },
    ],
  }),
];

const byType = new Map<string, ToolDefinition>(toolCatalogue.map((d) => [d.type, d]));

export const getToolDefinition = (toolType: string): ToolDefinition | undefined => byType.get(toolType);

/** The tools that apply to a node, in catalogue order. */
export const getToolsForNode = (node: ZezazeNode): ToolDefinition[] => toolCatalogue.filter((d) => d.supportsNode(node));
