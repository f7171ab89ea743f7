// The canvas store's records: its state, the actions it offers, the options
// they take, and the state of an empty canvas. The action files and the store
// that assembles them share these.
import type { Connection, EdgeChange, NodeChange } from '@xyflow/react';

import type { AlignMode, DistributeMode } from '../model/arrange';
import type { NodeTypeString } from '../model/catalogue';
import type { DerivedExportOptions, WorkbenchSource } from '../model/derivedNodes';
import type { EdgeInputSlot, GraphSnapshot, NodeData, OperationOrigin, Size, SlotKind, Viewport, XY, ZezazeEdge, ZezazeNode } from '../model/types';
import type { AtomicZezazeChange, ProjectHistory } from '../projects/document';

export type { DerivedExportOptions } from '../model/derivedNodes';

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
  /** `inView`: a node at a requested point is moved where it can be seen whole (what the user or a tool adds). */
  addNode: (type: NodeTypeString, requestedPosition?: XY, overrides?: NodeData, options?: { inView?: boolean }) => string;
  insertNodes: (nodes: ZezazeNode[], connections?: NodeConnection[], options?: InsertOptions) => void;
  /** `inView`: what the user or a tool adds beside its source; the view moves to it when it has no room. */
  addConnectedNode: (sourceId: string, type: NodeTypeString, position?: XY, overrides?: NodeData, role?: string, options?: { inView?: boolean }) => string | null;
  /** Several nodes beside one source, one per data entry, placed together (the view moves once at most) in one change. */
  addConnectedNodes: (sourceId: string, type: NodeTypeString, overridesList: NodeData[], role?: string, options?: { inView?: boolean }) => string[];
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
    workbenchSource?: WorkbenchSource,
  ) => string;
  updateNodeData: (nodeId: string, patch: NodeData, options?: UpdateDataOptions) => void;
  batchUpdateNodesData: (nodeIds: string[], patch: NodeData) => void;
  /** Several nodes' data patches as one change: one undo step, one save. */
  updateNodesData: (patches: Record<string, NodeData>, options?: UpdateDataOptions) => void;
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
  /** Selects this edge alone: no node stays selected, so Delete removes no node. */
  selectEdge: (edgeId: string) => void;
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


/** The store's getter and setter as the action files get them. */
export type GetState = () => ZezazeStore;
export type SetState = (partial: Partial<ZezazeState>) => void;
/** A group of the store's actions, built over its getter and setter. */
export type ActionSlice<K extends keyof ZezazeActions> = (get: GetState, set: SetState) => Pick<ZezazeActions, K>;
