// The shape of a node type's definition, the function that fills in its
// defaults and its data validator, and the pieces several node types share
// (provenance, input slots, relationship roles, knowledge references, idle
// generation state, the repairs every stored node's data gets).
import { codePointLength, takeCodePoints } from '../../../shell/text/codePoints';
import { isRecord, type NodeData, type SlotKind } from '../types';

export const colorLabels = {
  red: { hex: '#EF4444', rgb: '239, 68, 68' },
  blue: { hex: '#3B82F6', rgb: '59, 130, 246' },
  green: { hex: '#22C55E', rgb: '34, 197, 94' },
  yellow: { hex: '#EAB308', rgb: '234, 179, 8' },
  purple: { hex: '#A855F7', rgb: '168, 85, 247' },
  orange: { hex: '#F97316', rgb: '249, 115, 22' },
} as const
export type ColorLabel = keyof typeof colorLabels;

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

/** A node type's definition; `TData` is the data its validator makes of whatever is stored. */
export interface NodeShape<TData extends NodeData = NodeData> {
  /** The key code names the type by (nodeTypes.<key>). */
  key: string;
  /** The type string stored in documents. */
  type: string;
  /** The title of a node that has no name of its own. */
  title: string;
  /** Size of a node of this type that has not been measured yet. */
  size: { width: number; height: number };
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
    allowedTargetTypes?: readonly string[];
    relationInputs: readonly string[];
    relationOutputs: readonly string[];
    generationInputSlots: readonly GenerationInputSlot[];
  };
  semanticReferences: {
    knowledgeReferences: readonly string[];
    professionalSkillIds: readonly string[];
    reliableHandIds: readonly string[];
  };
  createDefaultData: () => TData;
  /** The data of a stored node of this type made whole: defaults filled in, stale or oversized values repaired. */
  validateData: (stored: unknown) => TData;
  defaultColorLabel?: ColorLabel;
}

export const maxTitleLength = 200;
export const maxFileNameLength = 256;

/** Shortens a text to the limit, keeping a file extension when it has one. */
export function shortenText(text: string, limit: number): string {
  if (codePointLength(text) <= limit) return text;
  const dot = text.lastIndexOf('.');
  if (dot > 0 && dot < text.length - 1) {
    const extension = text.slice(dot);
    const stem = text.slice(0, dot);
    return `${takeCodePoints(stem, Math.max(limit - codePointLength(extension) - 3, 4))}...${extension}`;
  }
  return `${takeCodePoints(text, limit - 3)}...`;
}

export const isText = (v: unknown): v is string => typeof v === 'string';
export const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** Repairs every type's data gets on load, in place: an empty aspect ratio, a generation without a job, oversized names. */
function repairCommonData<TData extends NodeData>(repaired: TData): TData {
  const data: NodeData = repaired;
  if ('aspectRatio' in data && data.aspectRatio === '') data.aspectRatio = '1:1';
  if (data.isGenerating === true && !(isText(data.generationJobId) && data.generationJobId !== '')) {
    data.isGenerating = false;
    if ('generationStartedAt' in data) data.generationStartedAt = null;
  }
  if (isText(data.displayName) && data.displayName.length > maxTitleLength) data.displayName = shortenText(data.displayName, maxTitleLength);
  if (isText(data.sourceFileName) && data.sourceFileName.length > maxFileNameLength) {
    data.sourceFileName = shortenText(data.sourceFileName, maxFileNameLength);
  }
  return repaired;
}

export const userProvenance = () => ({ origin: 'user-provided', license: { status: 'unknown' } });
export const providerProvenance = () => ({ origin: 'provider-generated', license: { status: 'provider-terms' } });

export const mainPrompt: GenerationInputSlot = {
  kind: 'main-prompt',
  labelKey: 'node.generationSlot.mainPrompt',
  defaultCount: 1,
  min: 1,
  required: true,
};
export const subPrompt: GenerationInputSlot = { kind: 'sub-prompt', labelKey: 'node.generationSlot.subPrompt', defaultCount: 0, max: 4 };
export const lyrics: GenerationInputSlot = { kind: 'lyrics', labelKey: 'node.generationSlot.lyrics', defaultCount: 0, max: 1 };
export const shotPrompt: GenerationInputSlot = { kind: 'shot-prompt', labelKey: 'node.generationSlot.shotPrompt', defaultCount: 0 };

export const imageRoles = ['image-to-image-reference', 'image-to-video-first-frame', 'image-to-video-last-frame', 'image-to-video-reference'];
export const kModels = 'knowledge:generation-model-profiles';
export const kStructure = 'knowledge:document-and-storyboard-structure';
export const generationIdle = { isGenerating: false, generationStartedAt: null };
/** The idle generation state of nodes whose results come from a job (video, music, speech). */
export const idleJobNode = () => ({
  ...generationIdle,
  generationDurationMs: 0,
  generationJobId: null,
  generationProviderId: null,
  generationError: null,
  validationState: 'invalid-no-input',
  assetProvenance: providerProvenance(),
});

type Entry<K extends string, T extends string, TData extends NodeData> = Omit<
  NodeShape<TData>,
  'key' | 'type' | 'connectivity' | 'semanticReferences' | 'capabilities' | 'validateData'
> & {
  key: K;
  type: T;
  /** The type's own repairs of its stored data, after the defaults are filled in. */
  repairData?: (data: TData) => TData;
  capabilities?: Partial<NodeShape['capabilities']>;
  connectivity: Partial<NodeShape['connectivity']> & { sourceHandle: boolean; targetHandle: boolean };
  semanticReferences?: Partial<NodeShape['semanticReferences']>;
};

/**
 * A node type's definition with the defaults its entry leaves out; the default data carry the default title.
 * `TData` is what the entry's default data are: its validator gives data of that shape for anything stored.
 */
export function defineNode<const K extends string, const T extends string, TData extends NodeData = NodeData>(entry: Entry<K, T, TData>): NodeShape<TData> & { key: K; type: T } {
  const { connectivity: c, semanticReferences: s, capabilities, createDefaultData, repairData, ...rest } = entry;
  const defaults = (): TData => ({ displayName: rest.title, ...createDefaultData() });
  return {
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
    createDefaultData: defaults,
    validateData: (stored) => {
      // Stored fields go over the defaults, so every field the defaults name is there.
      const data = { ...defaults(), ...(isRecord(stored) ? stored : {}) } as TData;
      return repairCommonData(repairData ? repairData(data) : data);
    },
  };
}

export const menu = (fromSource: boolean, fromTarget: boolean) => ({ fromSource, fromTarget });
