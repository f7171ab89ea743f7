// The canvas store: the single owner of the open project's graph. Every change
// goes through an action here; a change to several records is one action, one
// undo step and one save. Lists are replaced, never changed in place, so an undo
// snapshot is a reference to the lists the store had.
//
// Versions: graphDataVersion (G) tells drawing and relationship health that the
// graph changed; projectDataVersion (P) asks for a save; generationDataVersion
// (Gen) asks generation resumption to look again.
import { applyEdgeChanges, applyNodeChanges, type Connection, type EdgeChange, type NodeChange } from '@xyflow/react';
import { create } from 'zustand';

import { assetCommands } from '../../shell/host';
import { alignPositions, distributePositions, tidyUpLayout, type AlignMode, type DistributeMode } from '../model/arrange';
import { createNode, defaultNodeSize, defaultExportOptions, hasGenerationInputs, nodeTypes, resultKindTitles, type NodeTypeString, type ResultKind } from '../model/catalogue';
import {
  absolutePosition,
  autoMediaSize,
  defaultSizeForType,
  derivedImageSize,
  enforceMinimum,
  fitInBox,
  givenSize,
  indexNodes,
  isGroup,
  minEdgeSize,
  nodeSize,
  parseAspectRatio,
  positiveNumber,
  sourceAspectRatio,
} from '../model/geometry';
import {
  addToGroup,
  createGroupAround,
  detachGroupMember,
  freeGroupMembers,
  layoutGroupMembers,
  patchGroupMembers,
  protectedNodeIds,
  toggleGroupCollapse,
} from '../model/groups';
import { normalizeStoredNodes } from '../model/normalizeNodes';
import { placeNewNode } from '../model/placement';
import {
  allowedRoles,
  createRelationshipConnection,
  incomingTextSlotEdges,
  isTextSlotEdge,
  normalizeInputSlot,
  relationsOf,
  roleAllowed,
  roleDefaults,
} from '../model/relationships';
import { normalizeEdges, restoreRelationshipEdges } from '../model/restoreEdges';
import type { EdgeInputSlot, GraphSnapshot, NodeData, OperationOrigin, Size, SlotKind, Viewport, XY, ZezazeEdge, ZezazeNode } from '../model/types';
import type { AtomicZezazeChange, ProjectHistory } from '../projects/document';
import { zezazeEventBus } from '../zezazeEventBus';
import { deletionClosure, mediaReferences, revalidate, sameGraph } from './graphRules';

/** Undo steps kept each way in memory. */
export const historyLimit = 50;
/** Media of deleted nodes is deleted this long after the last deletion, unless an undo brings it back. */
export const assetCleanupDelayMs = 30_000;
/** Positions closer than this count as unmoved when an atomic change is checked against locks. */
const lockTolerance = 0.01;
/** Longest title kept by a data edit. */
const maxTitleLength = 200;

export interface ToolDialogRecord {
  nodeId: string;
  toolType: string;
  [key: string]: unknown;
}

export interface AtomicMark {
  operationId: string;
  snapshot: GraphSnapshot;
}

export interface ZezazeState {
  nodes: ZezazeNode[];
  edges: ZezazeEdge[];
  selectedNodeId: string | null;
  selectedNodeIds: string[];
  graphDataVersion: number;
  projectDataVersion: number;
  generationDataVersion: number;
  activeToolDialog: ToolDialogRecord | null;
  activeDirector3dEditor: { nodeId: string } | null;
  history: ProjectHistory;
  agentZezazeChange: AtomicZezazeChange | null;
  lastAtomicZezazeChange: AtomicMark | null;
  lastUndoneAtomicZezazeChange: AtomicMark | null;
  dragHistorySnapshot: GraphSnapshot | null;
  currentViewport: Viewport;
  zezazeViewportSize: Size;
  followModeEnabled: boolean;
  pendingAssetCleanup: string[];
}

export interface UpdateDataOptions {
  history?: 'skip';
  graph?: 'skip';
  generation?: 'touch';
}

export interface DerivedExportOptions {
  aspectRatioStrategy?: 'provided' | 'derivedFromSource';
  sizeStrategy?: 'generated' | 'autoMinEdge' | 'matchSource';
  matchSourceNodeSize?: boolean;
  defaultTitle?: string;
  resultKind?: ResultKind;
  extraData?: NodeData;
}

export interface EdgeOptions {
  selectedRole?: string;
  selectedSlotKind?: SlotKind;
  operationId?: string;
  operationOrigin?: OperationOrigin;
}

/** A connection made between inserted nodes by the relationship rules, keeping the given handles. */
export interface NodeConnection {
  source: string;
  target: string;
  role?: string;
  slotKind?: SlotKind;
  sourceHandle?: string | null;
  targetHandle?: string | null;
}

export interface InsertOptions {
  /** Selects only this node afterwards. */
  selectId?: string;
  /**
   * The insertion opens a drag: no undo step of its own; the drag's end takes
   * one step back to the graph before the insertion.
   */
  asDragStart?: boolean;
}

export interface ZezazeActions {
  onNodesChange: (changes: NodeChange<ZezazeNode>[]) => void;
  onEdgesChange: (changes: EdgeChange<ZezazeEdge>[]) => void;
  onConnect: (
    connection: Connection,
    selectedRole?: string,
    selectedSlotKind?: SlotKind,
    operation?: { operationId?: string; operationOrigin?: OperationOrigin },
  ) => void;
  setZezazeData: (nodes: ZezazeNode[], edges: ZezazeEdge[], history?: ProjectHistory) => void;
  setViewportState: (viewport: Viewport) => void;
  setZezazeViewportSize: (size: Size) => void;
  addNode: (type: NodeTypeString, requestedPosition?: XY, overrides?: NodeData) => string;
  insertNodes: (nodes: ZezazeNode[], connections?: NodeConnection[], options?: InsertOptions) => void;
  addConnectedNode: (sourceId: string, type: NodeTypeString, position?: XY, overrides?: NodeData, role?: string) => string | null;
  findNodePosition: (nodeId: string, width?: number, height?: number) => XY;
  addDerivedUploadNode: (sourceId: string, imageUrl: string, aspectRatio?: string, previewImageUrl?: string) => string;
  addDerivedExportNode: (
    sourceId: string,
    imageUrl: string,
    aspectRatio?: string,
    previewImageUrl?: string,
    options?: DerivedExportOptions,
  ) => string;
  addStoryboardSplitNode: (
    sourceId: string,
    gridRows: number,
    gridCols: number,
    frames: Record<string, unknown>[],
    aspectRatio?: string,
    workbenchSource?: { sourceNodeId: string; sourceRevisionId: string; rowIds: string[] },
  ) => string;
  updateNodeData: (nodeId: string, patch: NodeData, options?: UpdateDataOptions) => void;
  batchUpdateNodesData: (nodeIds: string[], patch: NodeData) => void;
  updateNodePosition: (nodeId: string, position: XY) => void;
  updateNodeSize: (nodeId: string, size: Size) => void;
  resetNodeSize: (nodeId: string) => void;
  updateStoryboardFrame: (nodeId: string, frameId: string, patch: Record<string, unknown>) => void;
  reorderStoryboardFrame: (nodeId: string, fromFrameId: string, toFrameId: string) => void;
  deleteNode: (nodeId: string) => void;
  deleteNodes: (nodeIds: string[]) => void;
  clearZezaze: () => void;
  groupNodes: (nodeIds: string[], options?: { data?: NodeData; operationId?: string }) => string | null;
  ungroupNode: (groupId: string) => boolean;
  toggleGroupCollapsed: (groupId: string) => void;
  detachNodeFromGroup: (nodeId: string) => boolean;
  addNodeToGroup: (nodeId: string, groupId: string) => boolean;
  patchGroup: (patch: { groupId: string; addMemberIds?: string[]; removeMemberIds?: string[]; title?: string; operationId: string }) => boolean;
  autoLayoutGroup: (groupId: string) => boolean;
  alignNodes: (nodeIds: string[], mode: AlignMode) => void;
  distributeNodes: (nodeIds: string[], mode: DistributeMode) => void;
  tidyUpZezaze: () => void;
  addEdge: (sourceId: string, targetId: string, options?: EdgeOptions) => string | null;
  deleteEdge: (edgeId: string) => void;
  updateRelationshipRole: (edgeId: string, relationId: string, role: string) => void;
  updateEdgeSlot: (edgeId: string, inputSlot: EdgeInputSlot) => void;
  toggleTextNodeTransmit: (nodeId: string) => void;
  reorderEdgeSlots: (nodeId: string, orderedEdgeIds: string[]) => void;
  getNodeIncomingEdges: (nodeId: string) => ZezazeEdge[];
  setSelectedNode: (nodeId: string | null) => void;
  openToolDialog: (dialog: ToolDialogRecord) => void;
  closeToolDialog: () => void;
  openDirector3dEditor: (nodeId: string) => void;
  closeDirector3dEditor: () => void;
  toggleFollowMode: () => void;
  undo: () => boolean;
  redo: () => boolean;
  applyAtomicZezazeChange: (nodes: ZezazeNode[], edges: ZezazeEdge[], operationId?: string) => void;
  markLatestZezazeChange: (operationId: string) => boolean;
  undoAtomicZezazeChange: (operationId: string) => boolean;
  redoAtomicZezazeChange: (operationId: string) => boolean;
  flushPendingAssetCleanup: () => void;
}

export type ZezazeStore = ZezazeState & ZezazeActions;

export const initialZezazeState = (): ZezazeState => ({
  nodes: [],
  edges: [],
  selectedNodeId: null,
  selectedNodeIds: [],
  graphDataVersion: 0,
  projectDataVersion: 0,
  generationDataVersion: 0,
  activeToolDialog: null,
  activeDirector3dEditor: null,
  history: { past: [], future: [] },
  agentZezazeChange: null,
  lastAtomicZezazeChange: null,
  lastUndoneAtomicZezazeChange: null,
  dragHistorySnapshot: null,
  currentViewport: { x: 0, y: 0, zoom: 1 },
  zezazeViewportSize: { width: 0, height: 0 },
  followModeEnabled: false,
  pendingAssetCleanup: [],
});

/** Appends a snapshot unless the stack already ends with the same lists; keeps the newest 50. */
export function pushSnapshot(stack: readonly GraphSnapshot[], snapshot: GraphSnapshot): GraphSnapshot[] {
  const last = stack[stack.length - 1];
  if (last && last.nodes === snapshot.nodes && last.edges === snapshot.edges) return stack as GraphSnapshot[];
  const out = [...stack, snapshot];
  return out.length > historyLimit ? out.slice(out.length - historyLimit) : out;
}

/** What one action changes: the new graph, the counters it bumps and whether it takes an undo step. */
interface Change {
  nodes?: ZezazeNode[];
  edges?: ZezazeEdge[];
  g?: boolean;
  p?: boolean;
  gen?: boolean;
  undo?: boolean;
  extra?: Partial<ZezazeState>;
}

function applyChange(s: ZezazeState, c: Change): Partial<ZezazeState> {
  const out: Partial<ZezazeState> = { ...c.extra };
  if (c.nodes) out.nodes = c.nodes;
  if (c.edges) out.edges = c.edges;
  if (c.g) out.graphDataVersion = s.graphDataVersion + 1;
  if (c.p) out.projectDataVersion = s.projectDataVersion + 1;
  if (c.gen) out.generationDataVersion = s.generationDataVersion + 1;
  if (c.undo) {
    const history = (out.history ?? s.history) as ProjectHistory;
    out.history = { ...history, past: pushSnapshot(history.past, { nodes: s.nodes, edges: s.edges }), future: [] };
  }
  return out;
}

/** Dialogs survive only while their node exists (and is visible, where that is asked for). */
function keptDialogs(s: ZezazeState, nodes: readonly ZezazeNode[], closeIds: ReadonlySet<string> = new Set()) {
  const alive = (id: string | undefined) => !!id && !closeIds.has(id) && nodes.some((n) => n.id === id);
  return {
    activeToolDialog: s.activeToolDialog && alive(s.activeToolDialog.nodeId) ? s.activeToolDialog : null,
    activeDirector3dEditor: s.activeDirector3dEditor && alive(s.activeDirector3dEditor.nodeId) ? s.activeDirector3dEditor : null,
  };
}

/** Selection taken from the nodes' own flags; the single selection stays while its node exists. */
function selectionFrom(nodes: readonly ZezazeNode[], current: string | null, preferFlagged = false) {
  const selected = nodes.filter((n) => n.selected === true).map((n) => n.id);
  const exists = current !== null && nodes.some((n) => n.id === current);
  const selectedNodeId = preferFlagged ? (selected[0] ?? (exists ? current : null)) : exists ? current : null;
  return { selectedNodeIds: selected, selectedNodeId };
}

const onlySelected = (nodes: ZezazeNode[], id: string) =>
  nodes.map((n) => ((n.id === id) === (n.selected === true) ? n : { ...n, selected: n.id === id }));

let cleanupTimer: ReturnType<typeof setTimeout> | undefined;

function restartCleanupTimer() {
  if (cleanupTimer !== undefined) clearTimeout(cleanupTimer);
  cleanupTimer = setTimeout(() => {
    cleanupTimer = undefined;
    useZezazeStore.getState().flushPendingAssetCleanup();
  }, assetCleanupDelayMs);
}

function cancelCleanupTimer() {
  if (cleanupTimer !== undefined) clearTimeout(cleanupTimer);
  cleanupTimer = undefined;
}

function runWhenIdle(task: () => void) {
  const idle = (globalThis as { requestIdleCallback?: (cb: () => void) => number }).requestIdleCallback;
  if (typeof idle === 'function') idle(task);
  else setTimeout(task, 0);
}

/** Snapshot nodes and edges normalised the way a loaded graph is, without rebuilding relationship edges. */
function normalizeSnapshot(snapshot: unknown): GraphSnapshot | undefined {
  if (!snapshot || typeof snapshot !== 'object') return undefined;
  const s = snapshot as Partial<GraphSnapshot>;
  const nodes = normalizeStoredNodes(Array.isArray(s.nodes) ? s.nodes : []);
  return { nodes, edges: normalizeEdges(Array.isArray(s.edges) ? s.edges : [], nodes) };
}

const loadGraph = (nodes: ZezazeNode[], edges: ZezazeEdge[]) => {
  const normalized = normalizeStoredNodes(nodes);
  return { nodes: normalized, edges: normalizeEdges(restoreRelationshipEdges(normalized, edges), normalized) };
};

/**
 * The last atomic change, when it has this id and status and the graph is still
 * what it left (so a later manual edit is never overwritten).
 */
function reversibleChange(s: ZezazeState, operationId: string, status: 'applied' | 'undone'): AtomicZezazeChange | undefined {
  const change = s.agentZezazeChange;
  if (!change || change.operationId !== operationId || change.status !== status) return undefined;
  const left = status === 'applied' ? change.after : change.before;
  return sameGraph({ nodes: s.nodes, edges: s.edges }, left) ? change : undefined;
}

const framedResultTypes = new Set<string>([nodeTypes.upload, nodeTypes.uploadVideo, nodeTypes.imageEdit, nodeTypes.exportImage, nodeTypes.exportVideo]);

export const useZezazeStore = create<ZezazeStore>()((set, get) => {
  const update = (change: (s: ZezazeState) => Change | undefined | null) => {
    const s = get();
    const c = change(s);
    if (c) set(applyChange(s, c));
  };

  /** Connects two nodes by the relationship rules; answers the new lists and the edge id, or nothing. */
  function connect(s: ZezazeState, sourceId: string, targetId: string, options: EdgeOptions) {
    const source = s.nodes.find((n) => n.id === sourceId);
    const target = s.nodes.find((n) => n.id === targetId);
    if (!source || !target) return undefined;
    const made = createRelationshipConnection(source, target, {
      selectedRole: options.selectedRole,
      selectedSlotKind: options.selectedSlotKind,
      existingEdges: s.edges,
      operationId: options.operationId,
      operationOrigin: options.operationOrigin,
    });
    if (!made) return undefined;
    const existing = s.edges.find((e) => e.source === sourceId && e.target === targetId);
    const edge = existing ? { ...made.edge, id: existing.id } : made.edge;
    const edges = existing ? s.edges.map((e) => (e === existing ? edge : e)) : [...s.edges, edge];
    let nodes = s.nodes.map((n) => (n.id === sourceId ? made.sourceNode : n.id === targetId ? made.targetNode : n));
    if (hasGenerationInputs(target.type ?? '')) nodes = revalidate(nodes, edges, new Set([targetId]));
    return { nodes, edges, edgeId: edge.id };
  }

  /** Records an atomic change in the history, the state and the last-applied mark; without an id all three clear. */
  function atomicRecord(s: ZezazeState, history: ProjectHistory, operationId: string | undefined, before: GraphSnapshot, after: GraphSnapshot) {
    if (!operationId) {
      const { agentChange: _drop, ...rest } = history;
      return { history: rest, agentZezazeChange: null, lastAtomicZezazeChange: null, lastUndoneAtomicZezazeChange: null };
    }
    const change: AtomicZezazeChange = { operationId, status: 'applied', before, after };
    return {
      history: { ...history, agentChange: change },
      agentZezazeChange: change,
      lastAtomicZezazeChange: { operationId, snapshot: before },
      lastUndoneAtomicZezazeChange: null,
    };
  }

  function placeAndCreate(s: ZezazeState, type: NodeTypeString, opts: { requested?: XY; source?: ZezazeNode; footprint?: Size; overrides?: NodeData }) {
    const position = placeNewNode({
      nodeType: type,
      requestedPosition: opts.requested,
      sourceNode: opts.source,
      existingNodes: s.nodes,
      viewport: s.currentViewport,
      viewportSize: s.zezazeViewportSize,
      footprint: opts.footprint,
    });
    return createNode(type, position, opts.overrides ?? {});
  }

  /** Appends a derived node, selects it and closes both dialogs. */
  function appendSelected(node: ZezazeNode): string {
    update((s) => ({
      nodes: [...s.nodes.map((n) => (n.selected ? { ...n, selected: false } : n)), { ...node, selected: true }],
      p: true,
      undo: true,
      extra: { selectedNodeId: node.id, selectedNodeIds: [node.id], activeToolDialog: null, activeDirector3dEditor: null },
    }));
    return node.id;
  }

  const sized = (node: ZezazeNode, size: Size): ZezazeNode => ({
    ...node,
    width: size.width,
    height: size.height,
    style: { ...(node.style ?? {}), width: size.width, height: size.height },
  });

  function applyAtomic(nodes: ZezazeNode[], edges: ZezazeEdge[], operationId?: string) {
    const s = get();
    const next = normalizeStoredNodes(nodes);
    const locked = protectedNodeIds(s.nodes);
    if (locked.size > 0) {
      const before = indexNodes(s.nodes);
      const after = indexNodes(next);
      const moved = [...locked]
        .filter((id) => after.has(id))
        .filter((id) => {
          const a = absolutePosition(before.get(id)!, before);
          const b = absolutePosition(after.get(id)!, after);
          return Math.abs(a.x - b.x) > lockTolerance || Math.abs(a.y - b.y) > lockTolerance;
        })
        .sort();
      if (moved.length > 0) throw new Error(`zezaze-position-locked:${moved.join(',')}`);
    }
    const nextEdges = normalizeEdges(restoreRelationshipEdges(next, edges), next);
    const before = { nodes: s.nodes, edges: s.edges };
    const after = { nodes: next, edges: nextEdges };
    const record = atomicRecord(s, s.history, operationId, before, after);
    set({
      nodes: next,
      edges: nextEdges,
      ...selectionFrom(next, s.selectedNodeId, true),
      ...keptDialogs(s, next),
      graphDataVersion: s.graphDataVersion + 1,
      projectDataVersion: s.projectDataVersion + 1,
      ...record,
      history: { ...record.history, past: pushSnapshot(s.history.past, before), future: [] },
      dragHistorySnapshot: null,
    });
  }

  /** Restores a snapshot as the graph (undo, redo and their atomic forms). */
  function restore(s: ZezazeState, snapshot: GraphSnapshot) {
    return {
      nodes: snapshot.nodes,
      edges: snapshot.edges,
      ...selectionFrom(snapshot.nodes, s.selectedNodeId),
      ...keptDialogs(s, snapshot.nodes),
      graphDataVersion: s.graphDataVersion + 1,
      projectDataVersion: s.projectDataVersion + 1,
      dragHistorySnapshot: null,
    };
  }

  const withoutRestored = (pending: string[], nodes: readonly ZezazeNode[]) => {
    if (pending.length === 0) return pending;
    const back = mediaReferences(nodes);
    return pending.filter((id) => !back.has(id));
  };

  return {
    ...initialZezazeState(),

    onNodesChange: (changes) => {
      const s = get();
      const locked = protectedNodeIds(s.nodes);
      const kept = changes.filter((c) => !(c.type === 'position' && locked.has(c.id)));
      if (kept.length === 0) return;
      const resizeEnded = new Set(kept.filter((c) => c.type === 'dimensions' && c.resizing === false).map((c) => (c as { id: string }).id));
      const dragEnded = new Set(kept.filter((c) => c.type === 'position' && c.dragging === false).map((c) => (c as { id: string }).id));
      let nodes = applyNodeChanges(kept, s.nodes);
      if (dragEnded.size > 0 || resizeEnded.size > 0) {
        nodes = nodes.map((n) => {
          const dragged = dragEnded.has(n.id);
          const resized = resizeEnded.has(n.id) && framedResultTypes.has(n.type ?? '');
          if (!dragged && !resized) return n;
          return {
            ...n,
            data: {
              ...n.data,
              ...(dragged ? { isPositionManuallyAdjusted: true } : {}),
              ...(resized ? { isSizeManuallyAdjusted: true } : {}),
            },
          };
        });
      }
      const active = kept.some((c) => (c.type === 'position' && c.dragging === true) || (c.type === 'dimensions' && c.resizing === true));
      const ended = dragEnded.size > 0 || resizeEnded.size > 0;
      const significant = kept.some((c) => c.type !== 'select' && !(c.type === 'dimensions' && c.resizing === undefined));
      const out: Partial<ZezazeState> = { nodes };
      if (kept.some((c) => c.type === 'select')) out.selectedNodeIds = nodes.filter((n) => n.selected).map((n) => n.id);
      const before = { nodes: s.nodes, edges: s.edges };
      if (active && !s.dragHistorySnapshot) out.dragHistorySnapshot = before;
      if (ended) {
        out.history = { ...s.history, past: pushSnapshot(s.history.past, s.dragHistorySnapshot ?? before), future: [] };
        out.dragHistorySnapshot = null;
      } else if (significant && !active) {
        out.history = { ...s.history, past: pushSnapshot(s.history.past, before), future: [] };
        out.dragHistorySnapshot = null;
      }
      if (ended || (significant && !active)) out.projectDataVersion = s.projectDataVersion + 1;
      const exists = (id: string | null) => id !== null && nodes.some((n) => n.id === id);
      out.selectedNodeId = exists(s.selectedNodeId) ? s.selectedNodeId : null;
      Object.assign(out, keptDialogs(s, nodes));
      set(out);
    },

    onEdgesChange: (changes) => {
      const s = get();
      const edges = applyEdgeChanges(changes, s.edges);
      if (changes.every((c) => c.type === 'select')) {
        set({ edges });
        return;
      }
      update(() => ({ edges, g: true, p: true, undo: true }));
    },

    onConnect: (connection, selectedRole, selectedSlotKind, operation) => {
      update((s) => {
        const made = connect(s, connection.source, connection.target, { selectedRole, selectedSlotKind, ...operation });
        return made ? { nodes: made.nodes, edges: made.edges, g: true, p: true, undo: true } : undefined;
      });
    },

    setZezazeData: (nodes, edges, history) => {
      cancelCleanupTimer();
      const graph = loadGraph(nodes, edges);
      const keep = (list: unknown) => (Array.isArray(list) ? list.slice(-historyLimit) : []);
      const past = keep(history?.past).flatMap((snap) => normalizeSnapshot(snap) ?? []);
      const future = keep(history?.future).flatMap((snap) => normalizeSnapshot(snap) ?? []);
      const raw = history?.agentChange;
      const before = raw ? normalizeSnapshot(raw.before) : undefined;
      const after = raw ? normalizeSnapshot(raw.after) : undefined;
      const agentChange = raw && before && after ? { ...raw, before, after } : undefined;
      set({
        nodes: graph.nodes,
        edges: graph.edges,
        selectedNodeId: null,
        selectedNodeIds: [],
        graphDataVersion: 0,
        projectDataVersion: 0,
        generationDataVersion: 0,
        activeToolDialog: null,
        activeDirector3dEditor: null,
        history: { past, future, ...(agentChange ? { agentChange } : {}) },
        agentZezazeChange: agentChange ?? null,
        lastAtomicZezazeChange: agentChange?.status === 'applied' ? { operationId: agentChange.operationId, snapshot: agentChange.before } : null,
        lastUndoneAtomicZezazeChange: agentChange?.status === 'undone' ? { operationId: agentChange.operationId, snapshot: agentChange.after } : null,
        dragHistorySnapshot: null,
        pendingAssetCleanup: [],
      });
    },

    setViewportState: (viewport) => set({ currentViewport: viewport }),
    setZezazeViewportSize: (size) => set({ zezazeViewportSize: size }),

    addNode: (type, requestedPosition, overrides = {}) => {
      const node = placeAndCreate(get(), type, { requested: requestedPosition, overrides });
      update((s) => ({ nodes: [...s.nodes, node], p: true, undo: true }));
      return node.id;
    },

    addConnectedNode: (sourceId, type, position, overrides = {}, role) => {
      const s = get();
      const source = s.nodes.find((n) => n.id === sourceId);
      if (!source) return null;
      const node = placeAndCreate(s, type, { requested: position, source, overrides });
      const made = createRelationshipConnection(source, node, { selectedRole: role, existingEdges: s.edges });
      const edges = made && !s.edges.some((e) => e.id === made.edge.id) ? [...s.edges, made.edge] : s.edges;
      const nodes = [...s.nodes.map((n) => (n.id === sourceId && made ? made.sourceNode : n)), made?.targetNode ?? node];
      update(() => ({
        nodes: hasGenerationInputs(type) && made ? revalidate(nodes, edges, new Set([node.id])) : nodes,
        edges,
        g: true,
        p: true,
        gen: overrides.isGenerating === true,
        undo: true,
      }));
      return node.id;
    },

    insertNodes: (inserted, connections = [], options = {}) => {
      const s = get();
      if (inserted.length === 0) return;
      const { selectId, asDragStart } = options;
      const kept = selectId ? s.nodes.map((n) => (n.selected ? { ...n, selected: false } : n)) : s.nodes;
      let work: ZezazeState = { ...s, nodes: [...kept, ...inserted.map((n) => (selectId ? { ...n, selected: n.id === selectId } : n))] };
      for (const c of connections) {
        const made = connect(work, c.source, c.target, { selectedRole: c.role, selectedSlotKind: c.slotKind });
        if (!made) continue;
        const edges = made.edges.map((e) =>
          e.id === made.edgeId ? { ...e, sourceHandle: c.sourceHandle ?? e.sourceHandle, targetHandle: c.targetHandle ?? e.targetHandle } : e,
        );
        work = { ...work, nodes: made.nodes, edges };
      }
      update(() => ({
        nodes: work.nodes,
        edges: work.edges,
        g: true,
        // Copies made at an Alt-drag's start are saved at the drop, not while they are dragged.
        p: !asDragStart,
        undo: !asDragStart,
        extra: {
          ...(selectId ? { selectedNodeId: selectId, selectedNodeIds: [selectId] } : {}),
          ...(asDragStart ? { dragHistorySnapshot: { nodes: s.nodes, edges: s.edges } } : {}),
        },
      }));
    },

    findNodePosition: (nodeId, width, height) => {
      const s = get();
      const node = s.nodes.find((n) => n.id === nodeId);
      if (!node) return { x: 100, y: 100 };
      const footprint =
        positiveNumber(width) !== undefined && positiveNumber(height) !== undefined
          ? { width: width!, height: height! }
          : defaultNodeSize(nodeTypes.exportImage);
      return placeNewNode({ nodeType: nodeTypes.exportImage, sourceNode: node, existingNodes: s.nodes, footprint });
    },

    addDerivedUploadNode: (sourceId, imageUrl, aspectRatio, previewImageUrl) => {
      const s = get();
      const source = s.nodes.find((n) => n.id === sourceId);
      const ratio = sourceAspectRatio(source, aspectRatio || '1:1');
      const size = derivedImageSize(parseAspectRatio(ratio));
      const position = get().findNodePosition(sourceId, size.width, size.height);
      const node = sized(createNode(nodeTypes.upload, position, { imageUrl, previewImageUrl: previewImageUrl ?? null, aspectRatio: ratio }), size);
      return appendSelected(node);
    },

    addDerivedExportNode: (sourceId, imageUrl, aspectRatio, previewImageUrl, options = {}) => {
      const s = get();
      const source = s.nodes.find((n) => n.id === sourceId);
      const fromSource = sourceAspectRatio(source, '');
      const ratio =
        options.aspectRatioStrategy === 'derivedFromSource'
          ? fromSource || aspectRatio || '1:1'
          : aspectRatio || fromSource || '1:1';
      const r = parseAspectRatio(ratio);
      const strategy = options.matchSourceNodeSize ? 'matchSource' : (options.sizeStrategy ?? 'generated');
      let size: Size;
      if (strategy === 'autoMinEdge') size = minEdgeSize(r, { width: 168, height: 168 });
      else if (strategy === 'matchSource' && source) {
        const given = givenSize(source);
        const geometric = nodeSize(source);
        size = {
          width: Math.max(1, Math.round(given.width ?? geometric.width)),
          height: Math.max(1, Math.round(given.height ?? geometric.height)),
        };
      } else size = enforceMinimum(fitInBox(r, { width: 480, height: 288 }), { width: 168, height: 168 });
      const position = get().findNodePosition(sourceId, size.width, size.height);
      const title = options.defaultTitle ?? (options.resultKind ? resultKindTitles[options.resultKind] : undefined);
      const node = sized(
        createNode(nodeTypes.exportImage, position, {
          ...(options.extraData ?? {}),
          imageUrl,
          previewImageUrl: previewImageUrl ?? null,
          aspectRatio: ratio,
          ...(options.resultKind ? { resultKind: options.resultKind } : {}),
          ...(title !== undefined ? { displayName: title } : {}),
        }),
        size,
      );
      return appendSelected(node);
    },

    addStoryboardSplitNode: (sourceId, gridRows, gridCols, frames, aspectRatio, workbenchSource) => {
      const s = get();
      const source = s.nodes.find((n) => n.id === sourceId);
      const first = frames[0];
      const ratio = aspectRatio || (typeof first?.aspectRatio === 'string' ? first.aspectRatio : '') || '1:1';
      const stamped = frames.map((frame, i) =>
        workbenchSource
          ? {
              ...frame,
              sourceWorkbenchNodeId: workbenchSource.sourceNodeId,
              sourceWorkbenchRevisionId: workbenchSource.sourceRevisionId,
              sourceWorkbenchRowId: workbenchSource.rowIds[i],
              sourceStoryboardFrameIndex: i,
            }
          : frame,
      );
      const node = placeAndCreate(s, nodeTypes.storyboardSplit, {
        source,
        overrides: { gridRows, gridCols, frames: stamped, aspectRatio: ratio, frameAspectRatio: ratio, exportOptions: defaultExportOptions() },
      });
      return appendSelected(node);
    },

    updateNodeData: (nodeId, patch, options = {}) => {
      update((s) => {
        const node = s.nodes.find((n) => n.id === nodeId);
        if (!node || Object.keys(patch).every((k) => Object.is(node.data[k], patch[k]))) return undefined;
        const data = { ...node.data, ...patch };
        if (typeof data.displayName === 'string' && data.displayName.length > maxTitleLength) {
          data.displayName = `${data.displayName.slice(0, maxTitleLength - 3)}...`;
        }
        const media = autoMediaSize(node, patch);
        const next = media ? sized({ ...node, data }, media) : { ...node, data };
        return {
          nodes: s.nodes.map((n) => (n.id === nodeId ? next : n)),
          p: true,
          g: options.graph !== 'skip',
          gen: options.generation === 'touch',
          undo: options.history !== 'skip',
        };
      });
    },

    batchUpdateNodesData: (nodeIds, patch) => {
      const ids = new Set(nodeIds);
      update((s) => {
        if (!s.nodes.some((n) => ids.has(n.id))) return undefined;
        return { nodes: s.nodes.map((n) => (ids.has(n.id) ? { ...n, data: { ...n.data, ...patch } } : n)), p: true, undo: true };
      });
    },

    updateNodePosition: (nodeId, position) => {
      const s = get();
      const node = s.nodes.find((n) => n.id === nodeId);
      if (!node || protectedNodeIds(s.nodes).has(nodeId)) return;
      if (node.position.x === position.x && node.position.y === position.y) return;
      set({ nodes: s.nodes.map((n) => (n.id === nodeId ? { ...n, position } : n)) });
    },

    updateNodeSize: (nodeId, size) => {
      const s = get();
      const node = s.nodes.find((n) => n.id === nodeId);
      if (!node || (node.width === size.width && node.height === size.height)) return;
      set({ nodes: s.nodes.map((n) => (n.id === nodeId ? { ...n, width: size.width, height: size.height } : n)) });
    },

    // Size resets and frame edits are saved like any other change (they used to wait for the next one).
    resetNodeSize: (nodeId) => {
      update((s) => {
        const node = s.nodes.find((n) => n.id === nodeId);
        if (!node) return undefined;
        const current = givenSize(node);
        const size = defaultSizeForType({
          nodeType: node.type ?? '',
          aspectRatio: node.data.aspectRatio,
          currentWidth: current.width,
          currentHeight: current.height,
        });
        if (!size) return undefined;
        const next = { ...node, width: size.width, height: size.height, data: { ...node.data, isSizeManuallyAdjusted: false } };
        if (node.style && ('width' in node.style || 'height' in node.style)) next.style = { ...node.style, ...size };
        return { nodes: s.nodes.map((n) => (n.id === nodeId ? next : n)), p: true, undo: true };
      });
      zezazeEventBus.publish('node-size-reset', { nodeId });
    },

    updateStoryboardFrame: (nodeId, frameId, patch) => {
      update((s) => {
        const node = s.nodes.find((n) => n.id === nodeId && n.type === nodeTypes.storyboardSplit);
        const frames = Array.isArray(node?.data.frames) ? (node!.data.frames as Record<string, unknown>[]) : [];
        const frame = frames.find((f) => f?.id === frameId);
        if (!node || !frame || Object.keys(patch).every((k) => Object.is(frame[k], patch[k]))) return undefined;
        const nextFrames = frames.map((f) => (f === frame ? { ...f, ...patch } : f));
        return { nodes: s.nodes.map((n) => (n === node ? { ...n, data: { ...n.data, frames: nextFrames } } : n)), p: true, undo: true };
      });
    },

    reorderStoryboardFrame: (nodeId, fromFrameId, toFrameId) => {
      update((s) => {
        const node = s.nodes.find((n) => n.id === nodeId && n.type === nodeTypes.storyboardSplit);
        if (!node || fromFrameId === toFrameId) return undefined;
        const frames = [...((Array.isArray(node.data.frames) ? node.data.frames : []) as Record<string, unknown>[])].sort(
          (a, b) => Number(a.order ?? 0) - Number(b.order ?? 0),
        );
        const from = frames.findIndex((f) => f.id === fromFrameId);
        const to = frames.findIndex((f) => f.id === toFrameId);
        if (from < 0 || to < 0) return undefined;
        const [moved] = frames.splice(from, 1);
        frames.splice(to, 0, moved!);
        const renumbered = frames.map((f, order) => ({ ...f, order }));
        return { nodes: s.nodes.map((n) => (n === node ? { ...n, data: { ...n.data, frames: renumbered } } : n)), p: true, undo: true };
      });
    },

    deleteNode: (nodeId) => get().deleteNodes([nodeId]),

    deleteNodes: (nodeIds) => {
      const s = get();
      const existing = new Set(s.nodes.map((n) => n.id));
      const ids = [...new Set(nodeIds.filter((id) => typeof id === 'string' && id.trim() !== '' && existing.has(id)))];
      if (ids.length === 0) return;
      const removed = deletionClosure(ids, s.nodes);
      const edges = s.edges.filter((e) => !removed.has(e.source) && !removed.has(e.target));
      const nodes = revalidate(
        s.nodes.filter((n) => !removed.has(n.id)),
        edges,
      );
      const refs = [...mediaReferences(s.nodes.filter((n) => removed.has(n.id)))];
      update(() => ({
        nodes,
        edges,
        g: true,
        p: true,
        undo: true,
        extra: {
          selectedNodeIds: s.selectedNodeIds.filter((id) => !removed.has(id)),
          selectedNodeId: s.selectedNodeId && removed.has(s.selectedNodeId) ? null : s.selectedNodeId,
          ...keptDialogs(s, nodes),
          pendingAssetCleanup: [...s.pendingAssetCleanup, ...refs.filter((id) => !s.pendingAssetCleanup.includes(id))],
        },
      }));
      restartCleanupTimer();
    },

    clearZezaze: () => {
      const s = get();
      if (s.nodes.length === 0) return;
      update(() => ({
        nodes: [],
        edges: [],
        p: true,
        gen: true,
        undo: true,
        extra: { graphDataVersion: 0, selectedNodeId: null, selectedNodeIds: [], activeToolDialog: null, activeDirector3dEditor: null },
      }));
    },

    groupNodes: (nodeIds, options = {}) => {
      const s = get();
      const made = createGroupAround(nodeIds, s.nodes, s.nodes.filter(isGroup).length);
      if (!made) return null;
      let nodes = made.nodes.map((n) => (n.id !== made.groupId && n.selected ? { ...n, selected: false } : n));
      if (options.data) nodes = nodes.map((n) => (n.id === made.groupId ? { ...n, data: { ...n.data, ...options.data } } : n));
      const members = new Set(nodes.filter((n) => n.parentId === made.groupId).map((n) => n.id));
      const record = atomicRecord(s, s.history, options.operationId, { nodes: s.nodes, edges: s.edges }, { nodes, edges: s.edges });
      update(() => ({
        nodes,
        g: true,
        p: true,
        undo: true,
        extra: {
          ...record,
          lastUndoneAtomicZezazeChange: null,
          selectedNodeId: made.groupId,
          selectedNodeIds: [made.groupId],
          ...keptDialogs(s, nodes, members),
        },
      }));
      return made.groupId;
    },

    ungroupNode: (groupId) => {
      const s = get();
      if (!isGroup(s.nodes.find((n) => n.id === groupId))) return false;
      const nodes = freeGroupMembers(groupId, s.nodes).filter((n) => n.id !== groupId);
      const edges = s.edges.filter((e) => e.source !== groupId && e.target !== groupId);
      update(() => ({
        nodes,
        edges,
        g: true,
        p: true,
        undo: true,
        extra: {
          ...selectionFrom(nodes, s.selectedNodeId),
          ...keptDialogs(s, nodes),
        },
      }));
      return true;
    },

    toggleGroupCollapsed: (groupId) => {
      const s = get();
      const toggled = toggleGroupCollapse(groupId, s.nodes);
      if (!toggled) return;
      const nodes = onlySelected(toggled, groupId);
      const hidden = new Set(nodes.filter((n) => n.hidden).map((n) => n.id));
      update(() => ({
        nodes,
        g: true,
        p: true,
        undo: true,
        extra: { selectedNodeId: groupId, selectedNodeIds: [groupId], ...keptDialogs(s, nodes, hidden) },
      }));
    },

    detachNodeFromGroup: (nodeId) => {
      const s = get();
      const detached = detachGroupMember(nodeId, s.nodes);
      if (!detached) return false;
      update(() => ({
        nodes: detached,
        g: true,
        p: true,
        undo: true,
        extra: { selectedNodeId: nodeId, selectedNodeIds: detached.filter((n) => n.selected).map((n) => n.id) },
      }));
      return true;
    },

    addNodeToGroup: (nodeId, groupId) => {
      const s = get();
      const added = addToGroup(nodeId, groupId, s.nodes);
      if (!added) return false;
      const nodes = onlySelected(added.nodes, nodeId);
      const closing = new Set([groupId, ...(added.formerGroupId ? [added.formerGroupId] : [])]);
      update(() => ({
        nodes,
        g: true,
        p: true,
        undo: true,
        extra: { selectedNodeId: nodeId, selectedNodeIds: [nodeId], ...keptDialogs(s, nodes, closing) },
      }));
      return true;
    },

    patchGroup: ({ operationId, ...patch }) => {
      const s = get();
      const patched = patchGroupMembers(s.nodes, patch);
      if (!patched) return false;
      const nodes = onlySelected(patched, patch.groupId);
      const record = atomicRecord(s, s.history, operationId, { nodes: s.nodes, edges: s.edges }, { nodes, edges: s.edges });
      update(() => ({
        nodes,
        g: true,
        p: true,
        undo: true,
        extra: { ...record, selectedNodeId: patch.groupId, selectedNodeIds: [patch.groupId] },
      }));
      return true;
    },

    autoLayoutGroup: (groupId) => {
      const s = get();
      const locked = protectedNodeIds(s.nodes);
      const laid = layoutGroupMembers(groupId, s.nodes, (id) => locked.has(id));
      if (!laid) return false;
      const nodes = onlySelected(laid, groupId);
      update(() => ({ nodes, g: true, p: true, undo: true, extra: { selectedNodeId: groupId, selectedNodeIds: [groupId] } }));
      return true;
    },

    alignNodes: (nodeIds, mode) => {
      update((s) => {
        const nodes = alignPositions(s.nodes, nodeIds, mode);
        return nodes === s.nodes ? undefined : { nodes, p: true, undo: true };
      });
    },

    distributeNodes: (nodeIds, mode) => {
      update((s) => {
        const nodes = distributePositions(s.nodes, nodeIds, mode);
        return nodes === s.nodes ? undefined : { nodes, p: true, undo: true };
      });
    },

    tidyUpZezaze: () => {
      update((s) => {
        const positions = tidyUpLayout({ nodes: s.nodes, edges: s.edges });
        if (positions.size === 0) return undefined;
        const nodes = s.nodes.map((n) => {
          const p = positions.get(n.id);
          return p && (p.x !== n.position.x || p.y !== n.position.y) ? { ...n, position: p } : n;
        });
        return { nodes, p: true, undo: true };
      });
    },

    addEdge: (sourceId, targetId, options = {}) => {
      const made = connect(get(), sourceId, targetId, options);
      if (!made) return null;
      update(() => ({ nodes: made.nodes, edges: made.edges, g: true, p: true }));
      return made.edgeId;
    },

    deleteEdge: (edgeId) => {
      update((s) => {
        const edge = s.edges.find((e) => e.id === edgeId);
        if (!edge || relationsOf(edge).some((r) => r.role === 'workbench-shot-to-bridge')) return undefined;
        const edges = s.edges.filter((e) => e !== edge);
        const target = s.nodes.find((n) => n.id === edge.target);
        const nodes =
          isTextSlotEdge(edge) && target && hasGenerationInputs(target.type ?? '') ? revalidate(s.nodes, edges, new Set([target.id])) : s.nodes;
        return { nodes, edges, g: true, p: true, undo: true };
      });
    },

    updateRelationshipRole: (edgeId, relationId, role) => {
      update((s) => {
        const edge = s.edges.find((e) => e.id === edgeId);
        const source = s.nodes.find((n) => n.id === edge?.source);
        const target = s.nodes.find((n) => n.id === edge?.target);
        if (!edge || !source || !target || relationsOf(edge).length === 0) return undefined;
        if (!roleAllowed(role, source.type ?? '', target.type ?? '')) return undefined;
        const defaults = roleDefaults(role)!;
        const relations = relationsOf(edge).map((r) =>
          r.relationId === relationId
            ? { ...r, role, ...defaults, operationId: `manual-role-change-${relationId}-${Date.now()}`, operationOrigin: 'manual' as const }
            : r,
        );
        return { edges: s.edges.map((e) => (e === edge ? { ...e, data: { ...e.data, relations } } : e)), g: true, p: true, undo: true };
      });
    },

    updateEdgeSlot: (edgeId, inputSlot) => {
      const s = get();
      const edge = s.edges.find((e) => e.id === edgeId);
      const target = s.nodes.find((n) => n.id === edge?.target);
      const slot = normalizeInputSlot(inputSlot);
      if (!edge || !target || !slot || !hasGenerationInputs(target.type ?? '')) return;
      const edges = s.edges.map((e) => (e === edge ? { ...e, data: { ...e.data, inputSlot: slot } } : e));
      const previous = edge.data?.inputSlot?.transmit;
      let nodes = s.nodes;
      if (typeof previous === 'boolean' && previous !== slot.transmit) {
        nodes = nodes.map((n) =>
          n.id === edge.source && n.type === nodeTypes.textAnnotation ? { ...n, data: { ...n.data, transmitDefault: slot.transmit } } : n,
        );
      }
      applyAtomic(revalidate(nodes, edges, new Set([target.id])), edges, `update-edge-slot-${edgeId}-${Date.now()}`);
    },

    toggleTextNodeTransmit: (nodeId) => {
      const s = get();
      const note = s.nodes.find((n) => n.id === nodeId && n.type === nodeTypes.textAnnotation);
      if (!note) return;
      const transmit = !(note.data.transmitDefault !== false);
      const targets = new Set<string>();
      const edges = s.edges.map((e) => {
        if (e.source !== nodeId || !isTextSlotEdge(e) || !e.data?.inputSlot) return e;
        targets.add(e.target);
        return { ...e, data: { ...e.data, inputSlot: { ...e.data.inputSlot, transmit } } };
      });
      const nodes = s.nodes.map((n) => (n === note ? { ...n, data: { ...n.data, transmitDefault: transmit } } : n));
      applyAtomic(revalidate(nodes, edges, targets), edges, `toggle-text-transmit-${nodeId}-${Date.now()}`);
    },

    reorderEdgeSlots: (nodeId, orderedEdgeIds) => {
      const s = get();
      const node = s.nodes.find((n) => n.id === nodeId);
      if (!node || !hasGenerationInputs(node.type ?? '')) return;
      const incoming = incomingTextSlotEdges(nodeId, s.edges).map((e) => e.id);
      const unique = new Set(orderedEdgeIds);
      if (unique.size !== orderedEdgeIds.length || incoming.length !== orderedEdgeIds.length || incoming.some((id) => !unique.has(id))) return;
      const position = new Map(orderedEdgeIds.map((id, i) => [id, i]));
      const edges = s.edges.map((e) => {
        const index = position.get(e.id);
        if (index === undefined) return e;
        const slot = normalizeInputSlot(e.data?.inputSlot) ?? { kind: 'main-prompt' as const, index, transmit: true };
        return { ...e, data: { ...e.data, inputSlot: { ...slot, index } } };
      });
      applyAtomic(revalidate(s.nodes, edges, new Set([nodeId])), edges, `reorder-edge-slots-${nodeId}-${Date.now()}`);
    },

    getNodeIncomingEdges: (nodeId) => get().edges.filter((e) => e.target === nodeId),

    setSelectedNode: (nodeId) => set({ selectedNodeId: nodeId }),
    openToolDialog: (dialog) => set({ activeToolDialog: dialog }),
    closeToolDialog: () => set({ activeToolDialog: null }),
    openDirector3dEditor: (nodeId) => set({ activeDirector3dEditor: { nodeId } }),
    closeDirector3dEditor: () => set({ activeDirector3dEditor: null }),
    toggleFollowMode: () => set((s) => ({ followModeEnabled: !s.followModeEnabled })),

    undo: () => {
      const s = get();
      const snapshot = s.history.past[s.history.past.length - 1];
      if (!snapshot) return false;
      const current = { nodes: s.nodes, edges: s.edges };
      set({
        ...restore(s, snapshot),
        history: { past: s.history.past.slice(0, -1), future: pushSnapshot(s.history.future, current) },
        pendingAssetCleanup: withoutRestored(s.pendingAssetCleanup, snapshot.nodes),
      });
      return true;
    },

    redo: () => {
      const s = get();
      const snapshot = s.history.future[s.history.future.length - 1];
      if (!snapshot) return false;
      const current = { nodes: s.nodes, edges: s.edges };
      set({
        ...restore(s, snapshot),
        history: { ...s.history, past: pushSnapshot(s.history.past, current), future: s.history.future.slice(0, -1) },
      });
      return true;
    },

    applyAtomicZezazeChange: (nodes, edges, operationId) => applyAtomic(nodes, edges, operationId),

    markLatestZezazeChange: (operationId) => {
      const s = get();
      const before = s.history.past[s.history.past.length - 1];
      if (!operationId.trim() || !before || s.history.future.length > 0) return false;
      const change: AtomicZezazeChange = { operationId, status: 'applied', before, after: { nodes: s.nodes, edges: s.edges } };
      set({
        history: { ...s.history, agentChange: change },
        agentZezazeChange: change,
        lastAtomicZezazeChange: { operationId, snapshot: before },
        lastUndoneAtomicZezazeChange: null,
      });
      return true;
    },

    undoAtomicZezazeChange: (operationId) => {
      const s = get();
      const change = reversibleChange(s, operationId, 'applied');
      if (!change) return false;
      const undone: AtomicZezazeChange = { ...change, status: 'undone' };
      set({
        ...restore(s, change.before),
        ...selectionFrom(change.before.nodes, s.selectedNodeId),
        history: { past: pushSnapshot(s.history.past, { nodes: s.nodes, edges: s.edges }), future: [], agentChange: undone },
        agentZezazeChange: undone,
        lastAtomicZezazeChange: null,
        lastUndoneAtomicZezazeChange: { operationId, snapshot: change.after },
        pendingAssetCleanup: withoutRestored(s.pendingAssetCleanup, change.before.nodes),
      });
      return true;
    },

    redoAtomicZezazeChange: (operationId) => {
      const s = get();
      const change = reversibleChange(s, operationId, 'undone');
      if (!change) return false;
      const applied: AtomicZezazeChange = { ...change, status: 'applied' };
      set({
        ...restore(s, change.after),
        history: { past: pushSnapshot(s.history.past, { nodes: s.nodes, edges: s.edges }), future: [], agentChange: applied },
        agentZezazeChange: applied,
        lastAtomicZezazeChange: { operationId, snapshot: change.before },
        lastUndoneAtomicZezazeChange: null,
      });
      return true;
    },

    flushPendingAssetCleanup: () => {
      const s = get();
      if (s.pendingAssetCleanup.length === 0) return;
      const referenced = mediaReferences([
        ...s.nodes,
        ...s.history.past.flatMap((snap) => snap.nodes),
        ...s.history.future.flatMap((snap) => snap.nodes),
        ...(s.agentZezazeChange ? [...s.agentZezazeChange.before.nodes, ...s.agentZezazeChange.after.nodes] : []),
      ]);
      const stay = s.pendingAssetCleanup.filter((id) => referenced.has(id));
      const gone = s.pendingAssetCleanup.filter((id) => !referenced.has(id));
      set({ pendingAssetCleanup: stay });
      if (gone.length > 0) {
        runWhenIdle(() => {
          for (const id of gone) assetCommands.safeDeleteMediaAsset(id).catch(() => undefined);
        });
      }
    },
  };
});

/** Back to an empty canvas, timers included (tests start each case from here). */
export function resetZezazeStore(): void {
  cancelCleanupTimer();
  useZezazeStore.setState(initialZezazeState());
}

