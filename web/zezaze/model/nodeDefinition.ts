// The shape of a node type's definition, the function that fills in its
// defaults and its data validator, and the pieces several node types share
// (provenance, input slots, knowledge references, idle generation state, frame
// scopes, the repairs every stored node's data gets).
import * as v from 'valibot';

import { codePointLength, takeCodePoints } from '../../shell/text/codePoints';
import { isRecord, type NodeData, type Size, type SlotKind, type ZezazeNode } from './types';

/** A field any stored value of which is kept. */
export const anyValue = v.unknown();
export const text = v.string();
export const textOrNull = v.nullable(v.string());
export const finite = v.pipe(v.number(), v.finite());
/** A number its readers also take written as text (a duration, a rate), as older nodes and the agent store it. */
export const numeric = v.union([finite, v.string()]);
export const flag = v.boolean();
export const list = v.array(v.unknown());
export const record = v.custom<Record<string, unknown>>(isRecord);
/** A field of a shape its owning model states: checked as far as the canvas needs, read through that model's readers, which mend the rest. */
export const shaped = <T>(check: v.GenericSchema): v.GenericSchema<unknown, T> => v.custom<T>((value) => v.is(check, value));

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

/** The buttons a type adds to its node's toolbar, before lock, follow and delete. */
export type ToolbarAction = 'reupload' | 'extractFrames' | 'saveToAsset' | 'save' | 'ungroup';

/**
 * What the canvas asks of a type instead of naming it: the media it shows, how it is sized, what its
 * toolbar offers, where it is placed. A trait left out is the plain node's.
 */
export interface NodeTraits<TData extends NodeData = NodeData> {
  /** The media a node of this type shows: nodes of one kind are joined, re-uploaded, saved and cut into frames alike. */
  media?: 'image' | 'video' | 'audio';
  /** The user's own file of its media: a dropped file of that kind lands in a node of this type. */
  upload?: true;
  /** A generation's result: remote media it holds are copied in, and derived pictures are made as this type. */
  result?: true;
  sizing?: {
    /** How a node takes its media's size after a data patch: in a media frame, or as the picture itself; a resize by hand then marks the size as chosen. */
    fitsMedia?: 'frame' | 'picture';
    /** The size a node is made with: its default, or the media frame of the ratio its picture will arrive at. */
    created?: 'default' | 'mediaFrame';
    /** The size a reset gives: its default, the media frame of its ratio, or its ratio fitted in a box (240 x 240 when left out). */
    reset?: 'default' | 'mediaFrame' | { box: Size; minimum: Size };
    /** Default sizes of earlier releases: a node still at one takes today's default. */
    former?: readonly (readonly [number, number])[];
  };
  /** The aspect ratio a node derived from this one takes; its own `aspectRatio` when left out. */
  derivedAspectRatio?(data: TData): string | undefined;
  toolbar?: {
    /** Whether the toolbar offers the media tools (true when left out). */
    tools?: false;
    /** The type's own buttons for these data. */
    actions?(data: TData): ToolbarAction[];
  };
  /** A node that belongs to another and goes with it: deleted with it, placed in a column right of it. */
  ownedBy?: { ownerType: string; idField: string };
  /** The text the user writes in it: shown, and edited, in the card's place when the card cannot be drawn. */
  editableText?: { read(data: TData): string; write(data: TData, text: string, now: number): Partial<TData> };
  /** The text it hands a generation's input slot along an edge with these relation roles. */
  slotText?(data: TData, roles: readonly string[], slotKind: string | undefined): string;
  /** The prompt it hands a generation along an edge with these relation roles; undefined when none of them asks for one. */
  relationPrompt?(data: TData, roles: readonly string[]): string | undefined;
  /** The node keeps the transmit choice of its slot edges as the default of its next ones. */
  keepsTransmitChoice?: true;
  /** A sheet of frames cut from a storyboard: a split lands in it, and its frames are edited and reordered one by one. */
  frameSheet?: true;
  /** Its card reads the data from the store, so a change of data alone does not draw the card again. */
  cardReadsStore?: true;
  /** A default title that depends on the data: the stored default and the key of its translation. */
  defaultTitle?(data: NodeData): { title: string; key: string };
  /** The user draws connections from it by hand. */
  connectsByHand?: true;
  /** The only types the add-node menu offers for a connection dropped from it on empty canvas. */
  connectMenuTargets?: readonly string[];
  /** The check of a source's media before it feeds a node of this type; every source passes when left out. */
  sourceCheck?(source: ZezazeNode): { valid: boolean; error?: string };
  /** A plain edge into it is an annotation, and drawn as one. */
  annotationTarget?: true;
  /** Its edges into a generation node, stored by older releases without an input slot, are given one as they load. */
  legacySlotEdges?: true;
  /** The input slot a text edge into it feeds unless one is chosen: the user is not asked for one. */
  textSlotKind?: SlotKind;
  /** What the agent's passport of a node of this type says beyond what every node's says. */
  passport?: PassportFacts<TData>;
}

/** A part of a node the agent can name: a section, a shot, a frame, or the whole node. */
export interface PassportScope {
  kind: string;
  id: string;
  label: string;
}

export interface PassportFacts<TData extends NodeData = NodeData> {
  /** What kind of thing the agent is told it is ('media-asset' when no facts are given). */
  category: string;
  /** The agent may run it. */
  runnable?: true;
  /** Its status, current revision and own warnings, in place of the generation state every other node reports. */
  lifecycle?(data: TData): { status: string; revisionId?: string; warnings?: string[] };
  /** What its content fingerprint is taken over, in place of its prompt, frames and result. */
  content?(data: TData): unknown;
  /** The parts the agent can name; the whole node when it answers undefined. */
  scopes?(data: TData): PassportScope[] | undefined;
  /** The kind of document it holds. */
  documentKind?(data: TData): string;
}

/** A node type's definition; `TData` is the data its validator makes of whatever is stored. */
export interface NodeShape<TData extends NodeData = NodeData> {
  /** The type's short name in code, unique in the catalogue. */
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
  traits: NodeTraits<TData>;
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

export const kModels = 'knowledge:generation-model-profiles';
export const kStructure = 'knowledge:document-and-storyboard-structure';
export const generationIdle = { isGenerating: false, generationStartedAt: null };
export const generationIdleSchema = { isGenerating: flag, generationStartedAt: v.nullable(finite) };
/** The idle generation state of nodes whose results come from a job (video, music, speech). */
export const idleJobSchema = {
  ...generationIdleSchema,
  generationDurationMs: finite,
  generationJobId: textOrNull,
  generationProviderId: textOrNull,
  generationError: anyValue,
  validationState: text,
  assetProvenance: anyValue,
};
export const idleJobNode = () => ({
  ...generationIdle,
  generationDurationMs: 0,
  generationJobId: null,
  generationProviderId: null,
  generationError: null,
  validationState: 'invalid-no-input',
  assetProvenance: providerProvenance(),
});

/** The check of each data field; a stored value that fails it, or is missing, takes the field's default. */
export type DataSchema = Readonly<Record<string, v.GenericSchema>>;
/** The data a schema makes whole: its fields, and whatever else was stored. */
export type DataOf<S extends DataSchema> = NodeData & { -readonly [K in keyof S]: v.InferOutput<S[K]> };

type Entry<K extends string, T extends string, S extends DataSchema, TData extends NodeData = DataOf<S>> = Omit<
  NodeShape<TData>,
  'key' | 'type' | 'connectivity' | 'semanticReferences' | 'capabilities' | 'validateData' | 'traits' | 'createDefaultData'
> & {
  /** The data of a new node; the schema says their shape. */
  createDefaultData: () => NoInfer<TData>;
  key: K;
  type: T;
  /** The checks of the fields the defaults name; fields it does not name are stored and kept as they are. */
  schema: S;
  traits?: NoInfer<NodeTraits<TData>>;
  /** The type's own repairs of its stored data, after the defaults are filled in. */
  repairData?: (data: NoInfer<TData>) => NoInfer<TData>;
  capabilities?: Partial<NodeShape['capabilities']>;
  connectivity: Partial<NodeShape['connectivity']> & { sourceHandle: boolean; targetHandle: boolean };
  semanticReferences?: Partial<NodeShape['semanticReferences']>;
};

/**
 * A node type's definition with the defaults its entry leaves out; the default data carry the default title.
 * `TData` is what the entry's default data are: its validator gives data of that shape for anything stored.
 */
export function defineNode<const K extends string, const T extends string, S extends DataSchema>(entry: Entry<K, T, S>): NodeShape<DataOf<S>> & { key: K; type: T } {
  type TData = DataOf<S>;
  const { connectivity: c, semanticReferences: s, capabilities, createDefaultData, repairData, schema, traits, ...rest } = entry;
  const defaults = (): TData => ({ displayName: rest.title, ...createDefaultData() });
  const checks: [string, v.GenericSchema][] = Object.entries(schema);
  return {
    ...rest,
    traits: traits ?? {},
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
      const made = defaults();
      const data: NodeData = { ...made, ...(isRecord(stored) ? stored : {}) };
      for (const [key, check] of checks) if (!v.is(check, data[key])) data[key] = made[key];
      // Every field the schema names now passes its check, and the schema names every field of TData.
      const whole = data as TData;
      return repairCommonData(repairData ? repairData(whole) : whole);
    },
  };
}

const present = (url: unknown) => typeof url === 'string' && url !== '';
/** A non-empty text, or undefined. */
export const nonEmpty = (value: unknown): string | undefined => (typeof value === 'string' && value ? value : undefined);
/** An uploaded node's media can be replaced once it holds some. */
export const reuploadOf = (url: unknown): ToolbarAction[] => (present(url) ? ['reupload'] : []);
/** A video's frames can be cut out once it holds one. */
export const framesOf = (videoUrl: unknown): ToolbarAction[] => (present(videoUrl) ? ['extractFrames'] : []);
/** A picture can be kept in the library or saved once there is one. */
export const savingOf = (data: NodeData): ToolbarAction[] => (present(data.imageUrl) || present(data.previewImageUrl) ? ['saveToAsset', 'save'] : []);
/** The ratio asked for, unless it is left to the model, else the ratio of the result. */
export const requestedAspectRatio = (data: NodeData): string | undefined => {
  const requested = nonEmpty(data.requestAspectRatio);
  return requested && requested !== 'auto' ? requested : nonEmpty(data.aspectRatio);
};

export const resultKindTitles = {
  generic: '结果图片',
  storyboardGenOutput: '分镜输出',
  storyboardSplitExport: '切割导出',
  storyboardFrameEdit: '分镜帧',
} as const;
export type ResultKind = keyof typeof resultKindTitles;

/** An image result is titled after the kind of result it is. */
export function resultTitle(data: NodeData): { title: string; key: string } {
  const kind: ResultKind = typeof data.resultKind === 'string' && data.resultKind in resultKindTitles ? (data.resultKind as ResultKind) : 'generic';
  return { title: resultKindTitles[kind], key: `node.defaultTitle.result_${kind}` };
}

export const menu = (fromSource: boolean, fromTarget: boolean) => ({ fromSource, fromTarget });

/** The frames of a sheet or grid as the parts the agent names, one by one; undefined without frames. */
export const frameScopes = (data: NodeData): PassportScope[] | undefined =>
  Array.isArray(data.frames) ? data.frames.map((_, i) => ({ kind: 'frame', id: String(i), label: String(i + 1) })) : undefined;
