// The node catalogue: one definition per node type, in catalogue order (the
// add-node menu's order within a category), with its menu entry, connectivity,
// input slots, agent references, default data and data validator. Each type lives in its own
// file under nodes/; a new type adds its file and its place in nodes/list.ts.
import type { GenerationInputSlot, NodeShape } from './nodes/define';
import { nodeDefinitions as nodes } from './nodes/list';
import { translate } from '../../shell/i18n';
import type { NodeData, XY, ZezazeNode } from './types';

export { colorLabels, type ColorLabel, type GenerationInputSlot, type MenuIcon } from './nodes/define';


type Node = (typeof nodes)[number];
export type NodeKey = Node['key'];
export type NodeTypeString = Node['type'];
export type NodeDefinition = NodeShape & { type: NodeTypeString };

/** The data of a node of this type, as its validator makes it: what `isNode` narrows a node's data to. */
export type NodeDataOf<T extends NodeTypeString> = ReturnType<Extract<Node, { type: T }>['validateData']>;
export type TypedNode<T extends NodeTypeString> = ZezazeNode & { type: T; data: NodeDataOf<T> };

/** Whether the node is of this type. Its data then have the type's shape: every node's data pass its validator as they enter the canvas. */
export const isNode = <T extends NodeTypeString>(node: ZezazeNode | null | undefined, type: T): node is TypedNode<T> => node?.type === type;

/** The node with this id when it is of this type. */
export const findNodeOfType = <T extends NodeTypeString>(nodes: readonly ZezazeNode[], id: unknown, type: T): TypedNode<T> | undefined =>
  nodes.find((n): n is TypedNode<T> => n.id === id && isNode(n, type));

export const catalogue: readonly NodeDefinition[] = nodes;

export const nodeTypes = Object.fromEntries(nodes.map((n) => [n.key, n.type])) as { readonly [N in Node as N['key']]: N['type'] };

const typeStrings = new Set<string>(Object.values(nodeTypes));
export const isKnownNodeType = (type: unknown): type is NodeTypeString => typeof type === 'string' && typeStrings.has(type);

/** Default titles; an image result takes the title of its result kind. */
export const defaultTitles = Object.fromEntries(nodes.map((n) => [n.type, n.title])) as Record<NodeTypeString, string>;

export const defaultNodeSizes = Object.fromEntries(nodes.map((n) => [n.type, n.size])) as Record<NodeTypeString, { width: number; height: number }>;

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

const byType = new Map<string, NodeDefinition>(catalogue.map((d) => [d.type, d]));

export const getDefinition = (type: string): NodeDefinition | undefined => byType.get(type);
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
