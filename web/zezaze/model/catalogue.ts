// The node catalogue: one definition per node type, in catalogue order (the
// add-node menu's order within a category), with its menu entry, connectivity,
// input slots, agent references and default data. Nothing changes it at run time.
import { createCreativeDocument, createNoteDocument, createWorkbenchDocument } from '../../production';
import { defaultImageModelId, defaultMusicModelId, defaultSpeechModelId } from '../../generation';
import { translate } from '../../shell/i18n';
import type { NodeData, SlotKind, XY, ZezazeNode } from './types';

export const nodeTypes = {
  upload: 'uploadNode',
  uploadVideo: 'uploadVideoNode',
  uploadAudio: 'uploadAudioNode',
  imageEdit: 'imageNode',
  exportImage: 'exportImageNode',
  textAnnotation: 'textNode',
  creativeDocument: 'creativeScriptNode',
  productionTable: 'storyboardWorkbenchNode',
  group: 'groupNode',
  storyboardSplit: 'storyboardNode',
  storyboardGen: 'storyboardGenNode',
  videoGen: 'videoGenNode',
  exportVideo: 'exportVideoNode',
  musicGen: 'musicGenNode',
  exportMusic: 'exportMusicNode',
  ttsGen: 'ttsGenNode',
  exportTts: 'exportTtsNode',
  director3d: 'director3dNode',
  shotBridge: 'shotBridgeNode',
} as const;

export type NodeKey = keyof typeof nodeTypes;
export type NodeTypeString = (typeof nodeTypes)[NodeKey];

const typeStrings = new Set<string>(Object.values(nodeTypes));
export const isKnownNodeType = (type: unknown): type is NodeTypeString => typeof type === 'string' && typeStrings.has(type);

/** Default titles; an image result takes the title of its result kind. */
export const defaultTitles: Record<NodeTypeString, string> = {
  uploadNode: '图片素材',
  uploadVideoNode: '视频素材',
  uploadAudioNode: '音频素材',
  imageNode: '图片创作',
  exportImageNode: '结果图片',
  textNode: '文本',
  creativeScriptNode: '文稿',
  storyboardWorkbenchNode: '分镜工作台',
  groupNode: '分组',
  storyboardNode: '分镜单图',
  storyboardGenNode: '分镜宫格',
  videoGenNode: '视频创作',
  exportVideoNode: '视频结果',
  musicGenNode: '音乐生成',
  exportMusicNode: '音乐结果',
  ttsGenNode: '语音合成',
  exportTtsNode: '语音结果',
  director3dNode: '3D 导演台',
  shotBridgeNode: '镜头桥接',
};

export const defaultNodeSizes: Record<NodeTypeString, { width: number; height: number }> = {
  uploadNode: { width: 240, height: 240 },
  uploadVideoNode: { width: 240, height: 240 },
  uploadAudioNode: { width: 240, height: 200 },
  imageNode: { width: 480, height: 360 },
  exportImageNode: { width: 480, height: 360 },
  textNode: { width: 240, height: 160 },
  creativeScriptNode: { width: 720, height: 400 },
  storyboardWorkbenchNode: { width: 720, height: 460 },
  groupNode: { width: 720, height: 400 },
  storyboardNode: { width: 720, height: 480 },
  storyboardGenNode: { width: 480, height: 360 },
  videoGenNode: { width: 480, height: 360 },
  exportVideoNode: { width: 480, height: 320 },
  musicGenNode: { width: 480, height: 360 },
  exportMusicNode: { width: 480, height: 200 },
  ttsGenNode: { width: 480, height: 360 },
  exportTtsNode: { width: 480, height: 160 },
  director3dNode: { width: 360, height: 240 },
  shotBridgeNode: { width: 240, height: 160 },
};

/** Size of a type that has not been measured yet; unknown types get 240 x 240. */
export function defaultNodeSize(type: string): { width: number; height: number } {
  return isKnownNodeType(type) ? defaultNodeSizes[type] : { width: 240, height: 240 };
}

export const resultKindTitles = {
  generic: '结果图片',
  storyboardGenOutput: '分镜输出',
  storyboardSplitExport: '切割导出',
  storyboardFrameEdit: '分镜帧',
} as const;
export type ResultKind = keyof typeof resultKindTitles;

export const colorLabels = {
  red: { hex: '#EF4444', rgb: '239, 68, 68' },
  blue: { hex: '#3B82F6', rgb: '59, 130, 246' },
  green: { hex: '#22C55E', rgb: '34, 197, 94' },
  yellow: { hex: '#EAB308', rgb: '234, 179, 8' },
  purple: { hex: '#A855F7', rgb: '168, 85, 247' },
  orange: { hex: '#F97316', rgb: '249, 115, 22' },
} as const;
export type ColorLabel = keyof typeof colorLabels;

/** Geometry shared by the canvas modules (flow units). */
export const layout = {
  grid: 60,
  sourceGap: 120,
  margin: 40,
  defaultAspectRatio: '1:1',
  defaultRequestAspectRatio: 'auto',
  mediaMinimum: { width: 168, height: 168 },
  groupHeaderHeight: 100,
  groupMinimum: { width: 220, height: 140 },
  groupHeaderVersion: 2,
} as const;

export type MenuIcon =
  | 'upload'
  | 'clapperboard'
  | 'fileAudio'
  | 'wand'
  | 'film'
  | 'video'
  | 'music'
  | 'text'
  | 'layout'
  | 'messageSquare'
  | 'mic'
  | 'box'
  | 'clipboard'
  | 'network';

export interface GenerationInputSlot {
  kind: SlotKind;
  labelKey: string;
  defaultCount: number;
  min?: number;
  max?: number;
  required?: true;
}

export interface NodeDefinition {
  type: NodeTypeString;
  menuLabelKey: string;
  menuIcon: MenuIcon;
  visibleInMenu: boolean;
  menuCategory?: 'upload' | 'generate' | 'tool';
  capabilities: { toolbar: boolean; promptInput: boolean; deletable?: boolean };
  connectivity: {
    sourceHandle: boolean;
    targetHandle: boolean;
    targetHandleSlots?: number;
    connectMenu: { fromSource: boolean; fromTarget: boolean };
    allowedTargetTypes?: readonly NodeTypeString[];
    relationInputs: readonly string[];
    relationOutputs: readonly string[];
    generationInputSlots: readonly GenerationInputSlot[];
  };
  semanticReferences: {
    knowledgeReferences: readonly string[];
    professionalSkillIds: readonly string[];
    reliableHandIds: readonly string[];
  };
  createDefaultData: () => NodeData;
  defaultColorLabel?: ColorLabel;
}

const userProvenance = () => ({ origin: 'user-provided', license: { status: 'unknown' } });
const providerProvenance = () => ({ origin: 'provider-generated', license: { status: 'provider-terms' } });

const mainPrompt: GenerationInputSlot = {
  kind: 'main-prompt',
  labelKey: 'node.generationSlot.mainPrompt',
  defaultCount: 1,
  min: 1,
  required: true,
};
const subPrompt: GenerationInputSlot = { kind: 'sub-prompt', labelKey: 'node.generationSlot.subPrompt', defaultCount: 0, max: 4 };
const lyrics: GenerationInputSlot = { kind: 'lyrics', labelKey: 'node.generationSlot.lyrics', defaultCount: 0, max: 1 };
const shotPrompt: GenerationInputSlot = { kind: 'shot-prompt', labelKey: 'node.generationSlot.shotPrompt', defaultCount: 0 };

const imageRoles = ['image-to-image-reference', 'image-to-video-first-frame', 'image-to-video-last-frame', 'image-to-video-reference'];
const kModels = 'knowledge:generation-model-profiles';
const kStructure = 'knowledge:document-and-storyboard-structure';
const generationIdle = { isGenerating: false, generationStartedAt: null };
/** The idle generation state of nodes whose results come from a job (video, music, speech). */
const idleJobNode = () => ({
  ...generationIdle,
  generationDurationMs: 0,
  generationJobId: null,
  generationProviderId: null,
  generationError: null,
  validationState: 'invalid-no-input',
  assetProvenance: providerProvenance(),
});

type Entry = Omit<NodeDefinition, 'type' | 'connectivity' | 'semanticReferences' | 'capabilities'> & {
  capabilities?: Partial<NodeDefinition['capabilities']>;
  connectivity: Partial<NodeDefinition['connectivity']> & { sourceHandle: boolean; targetHandle: boolean };
  semanticReferences?: Partial<NodeDefinition['semanticReferences']>;
};

function define(key: NodeKey, entry: Entry): NodeDefinition {
  const type = nodeTypes[key];
  const { connectivity: c, semanticReferences: s, capabilities, createDefaultData, ...rest } = entry;
  return {
    type,
    ...rest,
    capabilities: { toolbar: true, promptInput: false, ...capabilities },
    connectivity: {
      connectMenu: { fromSource: false, fromTarget: false },
      relationInputs: [],
      relationOutputs: [],
      generationInputSlots: [],
      ...c,
    },
    semanticReferences: { knowledgeReferences: [], professionalSkillIds: [], reliableHandIds: [], ...s },
    createDefaultData: () => ({ displayName: defaultTitles[type], ...createDefaultData() }),
  };
}

const menu = (fromSource: boolean, fromTarget: boolean) => ({ fromSource, fromTarget });

export const catalogue: readonly NodeDefinition[] = [
  define('upload', {
    menuLabelKey: 'node.menu.uploadMedia',
    menuIcon: 'upload',
    visibleInMenu: true,
    menuCategory: 'upload',
    connectivity: {
      sourceHandle: true,
      targetHandle: false,
      connectMenu: menu(false, true),
      allowedTargetTypes: ['imageNode', 'storyboardGenNode', 'videoGenNode'],
      relationOutputs: imageRoles,
    },
    semanticReferences: {
      knowledgeReferences: [kModels],
      professionalSkillIds: ['image-prompting', 'quality-review'],
      reliableHandIds: ['zezaze.image.crop'],
    },
    createDefaultData: () => ({
      imageUrl: null,
      previewImageUrl: null,
      aspectRatio: '1:1',
      isSizeManuallyAdjusted: false,
      sourceFileName: null,
      mediaType: 'image',
      assetProvenance: userProvenance(),
    }),
  }),
  define('uploadVideo', {
    menuLabelKey: 'node.menu.uploadVideo',
    menuIcon: 'clapperboard',
    visibleInMenu: true,
    menuCategory: 'upload',
    connectivity: { sourceHandle: true, targetHandle: false, connectMenu: menu(false, true), allowedTargetTypes: ['videoGenNode'] },
    semanticReferences: {
      knowledgeReferences: [kModels],
      professionalSkillIds: ['video-prompting', 'quality-review'],
      reliableHandIds: ['zezaze.video.trim', 'zezaze.video-frame.extract'],
    },
    createDefaultData: () => ({
      imageUrl: null,
      previewImageUrl: null,
      videoUrl: null,
      previewVideoUrl: null,
      sourceFileName: null,
      mediaType: 'video',
      aspectRatio: '16:9',
      assetProvenance: userProvenance(),
    }),
  }),
  define('uploadAudio', {
    menuLabelKey: 'node.menu.uploadAudio',
    menuIcon: 'fileAudio',
    visibleInMenu: true,
    menuCategory: 'upload',
    connectivity: { sourceHandle: true, targetHandle: false, connectMenu: menu(false, true), allowedTargetTypes: ['videoGenNode'] },
    semanticReferences: { professionalSkillIds: ['music-direction', 'voice-direction', 'quality-review'] },
    createDefaultData: () => ({
      imageUrl: null,
      previewImageUrl: null,
      audioUrl: null,
      sourceFileName: null,
      mediaType: 'audio',
      aspectRatio: '8:3',
      assetProvenance: userProvenance(),
    }),
  }),
  define('imageEdit', {
    menuLabelKey: 'node.menu.aiImageGeneration',
    menuIcon: 'wand',
    visibleInMenu: true,
    menuCategory: 'generate',
    connectivity: {
      sourceHandle: true,
      targetHandle: true,
      targetHandleSlots: 1,
      connectMenu: menu(true, false),
      allowedTargetTypes: ['imageNode', 'storyboardGenNode', 'videoGenNode', 'exportImageNode'],
      relationInputs: ['image-to-image-reference', 'workbench-shot-to-keyframe-draft', 'generation-text-slot'],
      relationOutputs: imageRoles,
      generationInputSlots: [mainPrompt, subPrompt],
    },
    semanticReferences: {
      knowledgeReferences: [kModels],
      professionalSkillIds: ['image-prompting', 'quality-review'],
      reliableHandIds: ['zezaze.image-draft.create', 'zezaze.image-draft.configure', 'zezaze.image.crop', 'media.image.submit'],
    },
    createDefaultData: () => ({
      imageUrl: null,
      previewImageUrl: null,
      aspectRatio: '1:1',
      isSizeManuallyAdjusted: false,
      requestAspectRatio: 'auto',
      prompt: '',
      model: defaultImageModelId,
      size: '2K',
      extraParams: {},
      ...generationIdle,
      generationDurationMs: 60000,
      validationState: 'invalid-no-input',
      assetProvenance: providerProvenance(),
    }),
  }),
  define('exportImage', {
    menuLabelKey: 'node.menu.uploadImage',
    menuIcon: 'upload',
    visibleInMenu: false,
    connectivity: {
      sourceHandle: true,
      targetHandle: true,
      allowedTargetTypes: ['imageNode', 'storyboardGenNode', 'videoGenNode'],
      relationOutputs: imageRoles,
    },
    semanticReferences: {
      professionalSkillIds: ['image-prompting', 'quality-review'],
      reliableHandIds: ['zezaze.image.crop', 'zezaze.media-result.review'],
    },
    createDefaultData: () => ({
      imageUrl: null,
      previewImageUrl: null,
      aspectRatio: '1:1',
      isSizeManuallyAdjusted: false,
      resultKind: 'generic',
    }),
  }),
  define('textAnnotation', {
    menuLabelKey: 'node.menu.textAnnotation',
    menuIcon: 'messageSquare',
    visibleInMenu: true,
    menuCategory: 'tool',
    connectivity: {
      sourceHandle: true,
      targetHandle: true,
      connectMenu: menu(true, false),
      allowedTargetTypes: ['creativeScriptNode', 'imageNode', 'videoGenNode', 'musicGenNode', 'ttsGenNode', 'storyboardGenNode'],
      relationOutputs: ['text-to-script', 'generation-text-slot'],
    },
    semanticReferences: {
      professionalSkillIds: ['creative-brief', 'screenwriter'],
      reliableHandIds: ['zezaze.note.create', 'zezaze.note.patch', 'zezaze.note.title.patch', 'zezaze.notes.batch-create', 'zezaze.notes.batch-patch'],
    },
    createDefaultData: () => ({ ...createNoteDocument(), transmitDefault: true }),
  }),
  define('creativeDocument', {
    menuLabelKey: 'node.menu.creativeDocument',
    menuIcon: 'text',
    visibleInMenu: false,
    menuCategory: 'tool',
    connectivity: {
      sourceHandle: true,
      targetHandle: true,
      connectMenu: menu(true, true),
      allowedTargetTypes: ['storyboardWorkbenchNode'],
      relationInputs: ['text-to-script'],
      relationOutputs: ['script-to-workbench'],
    },
    semanticReferences: {
      knowledgeReferences: [kStructure],
      professionalSkillIds: ['creative-brief', 'screenwriter', 'visual-style', 'editing-handoff'],
      reliableHandIds: [
        'zezaze.creative-document.create',
        'zezaze.creative-document.specialized.create',
        'zezaze.creative-document.derive',
        'zezaze.creative-document.patch',
        'zezaze.creative-document.approve',
        'zezaze.project-handoff.create',
        'zezaze.project-handoff.export',
      ],
    },
    createDefaultData: () => createCreativeDocument('freeform'),
  }),
  define('productionTable', {
    menuLabelKey: 'node.menu.productionTable',
    menuIcon: 'clipboard',
    visibleInMenu: true,
    menuCategory: 'tool',
    connectivity: {
      sourceHandle: true,
      targetHandle: true,
      connectMenu: menu(false, true),
      allowedTargetTypes: ['shotBridgeNode', 'storyboardGenNode', 'imageNode', 'videoGenNode'],
      relationInputs: ['script-to-workbench'],
      relationOutputs: [
        'workbench-shot-to-bridge',
        'workbench-to-storyboard-draft',
        'workbench-shot-to-keyframe-draft',
        'workbench-shot-to-video-draft',
      ],
    },
    semanticReferences: {
      knowledgeReferences: [kStructure],
      professionalSkillIds: ['storyboard-director', 'quality-review', 'editing-handoff'],
      reliableHandIds: [
        'zezaze.production-table.create',
        'zezaze.production-table.patch',
        'zezaze.production-table.append-rows',
        'zezaze.production-table.delete-row',
        'zezaze.production-table.approve',
        'zezaze.production-table.import-spreadsheet',
        'zezaze.production-reference.migrate',
      ],
    },
    createDefaultData: () => createWorkbenchDocument(),
  }),
  define('group', {
    menuLabelKey: 'node.menu.storyboard',
    menuIcon: 'layout',
    visibleInMenu: false,
    capabilities: { toolbar: false },
    connectivity: { sourceHandle: false, targetHandle: false },
    semanticReferences: { reliableHandIds: ['zezaze.group.create', 'zezaze.group.patch'] },
    createDefaultData: () => ({ label: '', isCollapsed: false }),
  }),
  define('storyboardSplit', {
    menuLabelKey: 'node.menu.storyboard',
    menuIcon: 'layout',
    visibleInMenu: false,
    capabilities: { toolbar: false },
    connectivity: { sourceHandle: true, targetHandle: true },
    semanticReferences: { knowledgeReferences: [kStructure], professionalSkillIds: ['storyboard-director', 'quality-review'] },
    createDefaultData: () => ({
      aspectRatio: '1:1',
      frameAspectRatio: '1:1',
      gridRows: 2,
      gridCols: 2,
      frames: [],
      exportOptions: defaultExportOptions(),
    }),
  }),
  define('storyboardGen', {
    menuLabelKey: 'node.menu.storyboardGen',
    menuIcon: 'layout',
    visibleInMenu: true,
    menuCategory: 'generate',
    connectivity: {
      sourceHandle: true,
      targetHandle: true,
      targetHandleSlots: 1,
      connectMenu: menu(true, false),
      allowedTargetTypes: ['exportImageNode'],
      relationInputs: ['workbench-to-storyboard-draft', 'generation-text-slot'],
      generationInputSlots: [shotPrompt],
    },
    semanticReferences: {
      knowledgeReferences: [kStructure, kModels],
      professionalSkillIds: ['storyboard-director', 'image-prompting', 'quality-review'],
      reliableHandIds: [
        'zezaze.storyboard-draft.derive',
        'zezaze.storyboard-draft.patch',
        'zezaze.storyboard-draft.configure',
        'zezaze.storyboard-draft.preview-grid',
        'media.storyboard.submit',
      ],
    },
    createDefaultData: () => ({
      gridRows: 2,
      gridCols: 2,
      frames: [],
      model: defaultImageModelId,
      size: '2K',
      requestAspectRatio: '16:9',
      promptTemplateId: 'default',
      extraParams: {},
      imageUrl: null,
      previewImageUrl: null,
      aspectRatio: '1:1',
      ...generationIdle,
      generationDurationMs: 60000,
      validationState: 'invalid-no-input',
    }),
  }),
  define('videoGen', {
    menuLabelKey: 'node.menu.videoGeneration',
    menuIcon: 'video',
    visibleInMenu: true,
    menuCategory: 'generate',
    capabilities: { promptInput: true },
    connectivity: {
      sourceHandle: true,
      targetHandle: true,
      targetHandleSlots: 1,
      connectMenu: menu(true, false),
      allowedTargetTypes: ['exportVideoNode'],
      relationInputs: [
        'workbench-shot-to-video-draft',
        'image-to-video-first-frame',
        'image-to-video-last-frame',
        'image-to-video-reference',
        'generation-text-slot',
        'export-to-video-input',
      ],
      generationInputSlots: [mainPrompt, subPrompt],
    },
    semanticReferences: {
      knowledgeReferences: [kModels],
      professionalSkillIds: ['video-prompting', 'quality-review'],
      reliableHandIds: ['zezaze.video-draft.create', 'zezaze.video.trim', 'zezaze.video-frame.extract', 'media.video.submit'],
    },
    createDefaultData: () => ({
      prompt: '',
      model: '',
      duration: 6,
      aspectRatio: '16:9',
      fps: 24,
      size: '1K',
      requestAspectRatio: '16:9',
      imageUrl: null,
      ...idleJobNode(),
    }),
  }),
  define('exportVideo', {
    menuLabelKey: 'node.menu.uploadImage',
    menuIcon: 'upload',
    visibleInMenu: false,
    connectivity: { sourceHandle: true, targetHandle: true, allowedTargetTypes: ['videoGenNode'] },
    semanticReferences: {
      professionalSkillIds: ['video-prompting', 'quality-review'],
      reliableHandIds: ['zezaze.video.trim', 'zezaze.video-frame.extract', 'zezaze.media-result.review'],
    },
    createDefaultData: () => ({ videoUrl: '', thumbnailUrl: '', duration: 0, resolution: '', fps: 24 }),
  }),
  define('musicGen', {
    menuLabelKey: 'node.menu.musicGeneration',
    menuIcon: 'music',
    visibleInMenu: true,
    menuCategory: 'generate',
    capabilities: { promptInput: true },
    connectivity: {
      sourceHandle: true,
      targetHandle: true,
      targetHandleSlots: 1,
      connectMenu: menu(true, false),
      allowedTargetTypes: ['exportMusicNode'],
      relationInputs: ['generation-text-slot'],
      generationInputSlots: [mainPrompt, lyrics],
    },
    semanticReferences: {
      knowledgeReferences: [kModels],
      professionalSkillIds: ['music-direction', 'quality-review'],
      reliableHandIds: ['zezaze.music-draft.create', 'media.music.submit'],
    },
    createDefaultData: () => ({
      prompt: '',
      style: '',
      model: defaultMusicModelId,
      mode: 'song',
      vocalGender: 'auto',
      sampleRate: '44100',
      bitrate: '192000',
      extraParams: {},
      ...idleJobNode(),
    }),
  }),
  define('exportMusic', {
    menuLabelKey: 'node.menu.musicGeneration',
    menuIcon: 'music',
    visibleInMenu: false,
    connectivity: { sourceHandle: true, targetHandle: true, allowedTargetTypes: ['videoGenNode'] },
    semanticReferences: { professionalSkillIds: ['music-direction', 'quality-review'], reliableHandIds: ['zezaze.media-result.review'] },
    createDefaultData: () => ({ audioUrl: '', duration: 0 }),
  }),
  define('ttsGen', {
    menuLabelKey: 'node.menu.textToSpeech',
    menuIcon: 'mic',
    visibleInMenu: true,
    menuCategory: 'generate',
    capabilities: { promptInput: true },
    connectivity: {
      sourceHandle: true,
      targetHandle: true,
      targetHandleSlots: 1,
      connectMenu: menu(true, false),
      allowedTargetTypes: ['exportTtsNode'],
      relationInputs: ['generation-text-slot'],
      generationInputSlots: [mainPrompt],
    },
    semanticReferences: {
      knowledgeReferences: [kModels],
      professionalSkillIds: ['voice-direction', 'quality-review'],
      reliableHandIds: ['zezaze.tts-draft.create', 'media.tts.submit'],
    },
    createDefaultData: () => ({
      prompt: '',
      model: defaultSpeechModelId,
      mode: 'single',
      voiceId: 'Aoede',
      voice2Id: '',
      speed: '1.0',
      extraParams: {},
      ...idleJobNode(),
    }),
  }),
  define('exportTts', {
    menuLabelKey: 'node.menu.textToSpeech',
    menuIcon: 'mic',
    visibleInMenu: false,
    connectivity: { sourceHandle: true, targetHandle: true, allowedTargetTypes: ['videoGenNode'] },
    semanticReferences: { professionalSkillIds: ['voice-direction', 'quality-review'], reliableHandIds: ['zezaze.media-result.review'] },
    createDefaultData: () => ({ audioUrl: '', duration: 0 }),
  }),
  define('director3d', {
    menuLabelKey: 'node.menu.director3d',
    menuIcon: 'box',
    visibleInMenu: true,
    menuCategory: 'tool',
    connectivity: {
      sourceHandle: true,
      targetHandle: false,
      connectMenu: menu(false, true),
      allowedTargetTypes: ['imageNode', 'storyboardGenNode', 'videoGenNode'],
    },
    semanticReferences: { professionalSkillIds: ['visual-style', 'quality-review'] },
    createDefaultData: () => ({ actors: [] }),
  }),
  define('shotBridge', {
    menuLabelKey: 'node.menu.shotBridge',
    menuIcon: 'network',
    visibleInMenu: false,
    capabilities: { deletable: false },
    connectivity: {
      sourceHandle: true,
      targetHandle: true,
      connectMenu: menu(true, true),
      allowedTargetTypes: ['textNode', 'imageNode', 'videoGenNode', 'storyboardGenNode'],
    },
    semanticReferences: { knowledgeReferences: [kStructure], professionalSkillIds: ['storyboard-director'] },
    createDefaultData: () => ({
      workbenchNodeId: '',
      workbenchRevisionId: '',
      shotRowId: '',
      shotNumber: '',
      scene: '',
      visualDescription: '',
      imagePrompt: '',
      videoPrompt: '',
    }),
  }),
];

export function defaultExportOptions() {
  return {
    showFrameIndex: false,
    showFrameNote: false,
    notePlacement: 'overlay',
    imageFit: 'cover',
    frameIndexPrefix: 'S',
    cellGap: 8,
    outerPadding: 0,
    fontSize: 4,
    backgroundColor: '#0f1115',
    textColor: '#f8fafc',
  };
}

const byType = new Map<string, NodeDefinition>(catalogue.map((d) => [d.type, d]));

export const getDefinition = (type: string): NodeDefinition | undefined => byType.get(type);
export const getMenuDefinitions = (): NodeDefinition[] => catalogue.filter((d) => d.visibleInMenu);
export const hasSourceHandle = (type: string) => getDefinition(type)?.connectivity.sourceHandle === true;
export const hasTargetHandle = (type: string) => getDefinition(type)?.connectivity.targetHandle === true;

/** The types offered when a connection from a handle of this kind is dropped on empty canvas. */
export function connectMenuTypes(handleType: 'source' | 'target'): NodeTypeString[] {
  return getMenuDefinitions()
    .filter((d) =>
      handleType === 'source'
        ? d.connectivity.connectMenu.fromSource && d.connectivity.targetHandle
        : d.connectivity.connectMenu.fromTarget && d.connectivity.sourceHandle,
    )
    .map((d) => d.type);
}

export function canConnectTypes(sourceType: string, targetType: string): boolean {
  const allowed = getDefinition(sourceType)?.connectivity.allowedTargetTypes;
  return !allowed || (allowed as readonly string[]).includes(targetType);
}

export const getGenerationInputSlots = (type: string): readonly GenerationInputSlot[] =>
  getDefinition(type)?.connectivity.generationInputSlots ?? [];
export const hasGenerationInputs = (type: string) => getGenerationInputSlots(type).length > 0;
export const findGenerationInputSlot = (type: string, kind: string) => getGenerationInputSlots(type).find((s) => s.kind === kind);
export const getRequiredGenerationInputSlots = (type: string) => getGenerationInputSlots(type).filter((s) => s.required === true);

/** A fresh id per node; tests may replace it. */
export const idGenerator = { next: (): string => crypto.randomUUID() };

export function createNode(type: NodeTypeString, position: XY, overrides: NodeData = {}): ZezazeNode {
  const definition = getDefinition(type);
  const data: NodeData = { ...(definition?.createDefaultData() ?? {}), ...overrides };
  const colorLabel = overrides.colorLabel ?? definition?.defaultColorLabel;
  if (colorLabel !== undefined) data.colorLabel = colorLabel;
  else delete data.colorLabel;
  return { id: idGenerator.next(), type, position, data };
}

function defaultTitleOf(type: string, data: NodeData): string {
  if (type === nodeTypes.exportImage) {
    const kind = typeof data.resultKind === 'string' && data.resultKind in resultKindTitles ? (data.resultKind as ResultKind) : 'generic';
    return resultKindTitles[kind];
  }
  return isKnownNodeType(type) ? defaultTitles[type] : '';
}

/** The default title in the interface's language; the stored default where the tables have none. */
function shownDefaultTitle(type: string, data: NodeData): string {
  const stored = defaultTitleOf(type, data);
  if (!stored) return stored;
  const kind = typeof data.resultKind === 'string' && data.resultKind in resultKindTitles ? data.resultKind : 'generic';
  const key = `node.defaultTitle.${type === nodeTypes.exportImage ? `result_${kind}` : type}`;
  const shown = translate(key);
  return shown && shown !== key ? shown : stored;
}

/** The title shown for a node: its own name, or while it still carries the untouched default, that default in the interface's language. */
export function nodeTitle(type: string, data: NodeData): string {
  const name = typeof data.displayName === 'string' ? data.displayName.trim() : '';
  if (name && name !== defaultTitleOf(type, data)) return name;
  if (type === nodeTypes.group && typeof data.label === 'string' && data.label.trim() && data.label.trim() !== defaultTitleOf(type, data)) {
    return data.label.trim();
  }
  return shownDefaultTitle(type, data);
}

export function isDefaultTitle(type: string, data: NodeData): boolean {
  const name = typeof data.displayName === 'string' ? data.displayName.trim() : '';
  return !name || name === defaultTitleOf(type, data);
}

export const isNodePositionLocked = (node: { data?: NodeData }) => node.data?.isPositionLocked === true;
