// The node catalogue: one definition per node type, in catalogue order (the
// add-node menu's order within a category), with its menu entry, connectivity,
// input slots, agent references, data schema and traits. The features define
// their types; the app installs the list as it starts, so the canvas names none.
import type { NodeDataByType } from '../defineNode';
import type { GenerationInputSlot, NodeShape, NodeTraits } from './nodeDefinition';
import { translate } from '../../shell/i18n';
import type { NodeData, XY, ZezazeNode } from './types';

export { colorLabels, resultKindTitles, type ColorLabel, type GenerationInputSlot, type MenuIcon, type NodeTraits, type ResultKind, type ToolbarAction } from './nodeDefinition';
import { groupNode } from './groupNodeType';

export { groupNode };

/** The type string of every type a feature defined. */
export type NodeTypeString = keyof NodeDataByType & string;
export type NodeDefinition = NodeShape & { key: string; type: NodeTypeString };

/** The data of a node of this type, as its validator makes it: what `isNode` narrows a node's data to. */
export type NodeDataOf<T extends NodeTypeString> = NodeDataByType[T];
export type TypedNode<T extends NodeTypeString> = ZezazeNode & { type: T; data: NodeDataOf<T> };

/** Whether the node is of this type. Its data then have the type's shape: every node's data pass its validator as they enter the canvas. */
export const isNode = <T extends NodeTypeString>(node: ZezazeNode | null | undefined, type: T): node is TypedNode<T> => node?.type === type;

/** The node with this id when it is of this type. */
export const findNodeOfType = <T extends NodeTypeString>(nodes: readonly ZezazeNode[], id: unknown, type: T): TypedNode<T> | undefined =>
  nodes.find((n): n is TypedNode<T> => n.id === id && isNode(n, type));

const installed: NodeDefinition[] = [];
const byType = new Map<string, NodeDefinition>();

/** Every installed type, in catalogue order (the same array after each install). */
export const catalogue: readonly NodeDefinition[] = installed;

/** Installs the node types, in catalogue order, in place of those installed before; a type listed twice is refused. */
export function installNodeTypes(definitions: readonly (NodeShape & { key: string; type: string })[]): void {
  const types = new Set<string>();
  for (const d of definitions) {
    if (types.has(d.type)) throw new Error(`Node type ${d.type} is listed twice`);
    types.add(d.type);
  }
  installed.length = 0;
  byType.clear();
  for (const d of definitions) {
    // The list is what NodeDataByType was written from: each type's file adds its entry beside its definition.
    const definition = d as NodeDefinition;
    installed.push(definition);
    byType.set(definition.type, definition);
  }
}

export const isKnownNodeType = (type: unknown): type is NodeTypeString => typeof type === 'string' && byType.has(type);

/** The title of a node of this type that has no name of its own. */
export const defaultTitle = (type: NodeTypeString): string => byType.get(type)?.title ?? '';

/** Size of a type that has not been measured yet; unknown types get 240 x 240. */
export function defaultNodeSize(type: string): { width: number; height: number } {
  return byType.get(type)?.size ?? { width: 240, height: 240 };
}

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

export const getDefinition = (type: string): NodeDefinition | undefined => byType.get(type);

const plainTraits: NodeTraits = {};
/** What the canvas asks of a type; a type it does not know has the plain node's traits. */
export const traitsOf = (type: string | undefined): NodeTraits => getDefinition(type ?? '')?.traits ?? plainTraits;

/** The one type whose traits say it plays a part the canvas gives a type (the drop target of a media, the home of derived pictures). */
function typeThat(plays: (traits: NodeTraits) => boolean | undefined, part: string): NodeTypeString {
  const found = catalogue.find((d) => plays(d.traits));
  if (!found) throw new Error(`No node type ${part}`);
  return found.type;
}

/** The type of the user's own files of this media: where a dropped file lands. */
export const uploadTypeOf = (media: NonNullable<NodeTraits['media']>): NodeTypeString =>
  typeThat((t) => t.upload && t.media === media, `holds uploaded ${media}`);
/** The type a picture derived from another node is made as. */
export const imageResultType = (): NodeTypeString => typeThat((t) => t.result && t.media === 'image', 'holds image results');
/** The type a storyboard's split frames are laid out in. */
export const frameSheetType = (): NodeTypeString => typeThat((t) => t.frameSheet, 'holds split frames');

export const getNodeCatalogueEntry = getDefinition;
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

/** The stored default title and the key of its translation. */
function defaultTitleEntry(type: string, data: NodeData): { title: string; key: string } {
  const definition = getDefinition(type);
  if (!definition) return { title: '', key: '' };
  return definition.traits.defaultTitle?.(data) ?? { title: definition.title, key: `node.defaultTitle.${type}` };
}

const defaultTitleOf = (type: string, data: NodeData): string => defaultTitleEntry(type, data).title;

/** The default title in the interface's language; the stored default where the tables have none. */
function shownDefaultTitle(type: string, data: NodeData): string {
  const { title: stored, key } = defaultTitleEntry(type, data);
  if (!stored) return stored;
  const shown = translate(key);
  return shown && shown !== key ? shown : stored;
}

/** The title shown for a node: its own name, or while it still carries the untouched default, that default in the interface's language. */
export function nodeTitle(type: string, data: NodeData): string {
  const name = typeof data.displayName === 'string' ? data.displayName.trim() : '';
  if (name && name !== defaultTitleOf(type, data)) return name;
  if (type === groupNode.type && typeof data.label === 'string' && data.label.trim() && data.label.trim() !== defaultTitleOf(type, data)) {
    return data.label.trim();
  }
  return shownDefaultTitle(type, data);
}

export function isDefaultTitle(type: string, data: NodeData): boolean {
  const name = typeof data.displayName === 'string' ? data.displayName.trim() : '';
  return !name || name === defaultTitleOf(type, data);
}

export const isNodePositionLocked = (node: { data?: NodeData }) => node.data?.isPositionLocked === true;
