// Node actions: adding nodes (placed, connected, inserted, derived from a
// result), editing their data, size and storyboard frames, deleting them with
// what a deletion takes along, and clearing the canvas.
import { codePointLength, takeCodePoints } from '../../shell/text/codePoints';
import { createNode, defaultNodeSize, frameSheetType, hasGenerationInputs, traitsOf, type NodeTypeString } from '../model/catalogue';
import { derivedExportNode, derivedUploadNode, resultFootprint, resultPosition, sizedNode, storyboardSplitData } from '../model/derivedNodes';
import { autoMediaSize, createdNodeSize, defaultSizeForType, givenSize, nodeSize } from '../model/geometry';
import { protectedNodeIds } from '../model/groups';
import { maxTitleLength } from '../model/nodeDefinition';
import { placeNewNode } from '../model/placement';
import { createRelationshipConnection } from '../model/relationships';
import type { NodeData, Size, XY, ZezazeNode } from '../model/types';
import { zezazeEventBus } from '../zezazeEventBus';
import { restartCleanupTimer } from './assetCleanup';
import { connect } from './edgeActions';
import { deletionClosure, mediaReferences, revalidate } from './graphRules';
import { commit, graphOf, type CommitEffects } from './history';
import { placeInShownView, viewportNow, type ShownPlacement } from './liveViewport';
import { keptDialogs } from './selection';
import type { ActionSlice, UpdateDataOptions, ZezazeState } from './state';

const savedStep: CommitEffects = { save: true, undoStep: true };
const graphStep: CommitEffects = { redraw: true, save: true, undoStep: true };

type StoryboardFrame = Record<string, unknown>;
const framesOf = (node: ZezazeNode | undefined): StoryboardFrame[] => (Array.isArray(node?.data.frames) ? (node.data.frames as StoryboardFrame[]) : []);

/** The live view's placement for the store's state; see `placeInShownView`. */
const shownPosition = (s: ZezazeState, placed: XY, footprint: Size, how: ShownPlacement): XY =>
  placeInShownView(placed, [footprint], s.nodes, viewportNow(s), how)?.[0] ?? placed;

/** A tool's derived result: kept in view right of its source, the view moving to it when it has no room. */
const shownNode = (s: ZezazeState, node: ZezazeNode, sourceId: string): ZezazeNode => {
  const position = shownPosition(s, node.position, nodeSize(node), { joinedTo: s.nodes.find((n) => n.id === sourceId), reveal: true });
  return position === node.position ? node : { ...node, position };
};

interface Placing {
  requested?: XY;
  source?: ZezazeNode;
  footprint?: Size;
  /** The data of each node made, one node per entry. */
  overrides: NodeData[];
  inView?: boolean;
}

/**
 * New nodes of one type placed together by the canvas's rules. Those the canvas places itself (beside their source
 * or in the middle of the view) are kept in view when the view has room for them (beside their source they stay
 * right of it); those the user or a tool adds (`inView`) are kept in view, the view moving once to them when it has
 * no room; a requested point of a layout (a workbench's columns, the agent's positions) is kept as placed. The view
 * never moves by itself for what the agent or a finished job adds.
 */
function placeAndCreateAll(s: ZezazeState, type: NodeTypeString, opts: Placing): ZezazeNode[] {
  const made = opts.overrides.map((overrides) => createNode(type, { x: 0, y: 0 }, overrides));
  const sizes = made.map((node) => createdNodeSize(type, node.data));
  const footprints = sizes.map((size) => opts.footprint ?? size ?? defaultNodeSize(type));
  const sized = (node: ZezazeNode, i: number, position: XY) => (sizes[i] ? sizedNode({ ...node, position }, sizes[i]) : { ...node, position });
  const ruled = (i: number, placed: readonly ZezazeNode[]) =>
    placeNewNode({
      nodeType: type,
      requestedPosition: opts.requested,
      sourceNode: opts.source,
      existingNodes: [...s.nodes, ...placed],
      viewport: viewportNow(s),
      viewportSize: s.zezazeViewportSize,
      footprint: footprints[i],
    });
  // The canvas's own places, one after another, each clear of those placed before it.
  const byCanvasRules = () => made.reduce<ZezazeNode[]>((placed, node, i) => [...placed, sized(node, i, ruled(i, placed))], []);
  if (made.length === 0) return [];
  if (!(opts.inView ?? !opts.requested)) return byCanvasRules();
  const joinedTo = opts.requested ? undefined : opts.source;
  const positions = placeInShownView(ruled(0, []), footprints, s.nodes, viewportNow(s), { joinedTo, reveal: opts.inView === true });
  return positions ? made.map((node, i) => sized(node, i, positions[i]!)) : byCanvasRules();
}

const placeAndCreate = (s: ZezazeState, type: NodeTypeString, opts: Omit<Placing, 'overrides'> & { overrides?: NodeData }): ZezazeNode =>
  placeAndCreateAll(s, type, { ...opts, overrides: [opts.overrides ?? {}] })[0]!;

/** A node with a data patch applied: the title held to its length, media nodes sized to the media that arrived; undefined when the patch changes nothing. */
function patchedNode(node: ZezazeNode, patch: NodeData): ZezazeNode | undefined {
  if (Object.keys(patch).every((k) => Object.is(node.data[k], patch[k]))) return undefined;
  const data = { ...node.data, ...patch };
  if (typeof data.displayName === 'string' && codePointLength(data.displayName) > maxTitleLength) {
    data.displayName = `${takeCodePoints(data.displayName, maxTitleLength - 3)}...`;
  }
  const media = autoMediaSize(node, patch);
  return media ? sizedNode({ ...node, data }, media) : { ...node, data };
}

const dataEffects = (options: UpdateDataOptions): CommitEffects => ({
  save: true,
  redraw: options.graph !== 'skip',
  resumeGeneration: options.generation === 'touch',
  undoStep: options.history !== 'skip',
});

type CreationAction =
  | 'addNode'
  | 'insertNodes'
  | 'addConnectedNode'
  | 'addConnectedNodes'
  | 'findNodePosition'
  | 'addDerivedUploadNode'
  | 'addDerivedExportNode'
  | 'addStoryboardSplitNode';
type ChangeAction =
  | 'updateNodeData'
  | 'batchUpdateNodesData'
  | 'updateNodesData'
  | 'updateNodePosition'
  | 'updateNodeSize'
  | 'resetNodeSize'
  | 'updateStoryboardFrame'
  | 'reorderStoryboardFrame'
  | 'deleteNode'
  | 'deleteNodes'
  | 'clearZezaze';

/** The actions that make nodes: placed, sized and selected as they arrive. */
const nodeCreationActions: ActionSlice<CreationAction> = (get, set) => {
  /** Appends a derived node, selects it and closes both dialogs. */
  function appendSelected(node: ZezazeNode): string {
    const s = get();
    set(
      commit(
        s,
        {
          nodes: [...s.nodes.map((n) => (n.selected ? { ...n, selected: false } : n)), { ...node, selected: true }],
          selectedNodeId: node.id,
          selectedNodeIds: [node.id],
          activeToolDialog: null,
          activeDirector3dEditor: null,
        },
        savedStep,
      ),
    );
    return node.id;
  }

  /** Nodes joined to one source, placed together; one change with their edges. Null when the source is missing. */
  function connectedNodes(sourceId: string, type: NodeTypeString, position: XY | undefined, overridesList: NodeData[], role: string | undefined, options: { inView?: boolean }): string[] | null {
    const s = get();
    let source = s.nodes.find((n) => n.id === sourceId);
    if (!source) return null;
    const placed = placeAndCreateAll(s, type, { requested: position, source, overrides: overridesList, inView: options.inView });
    let edges = s.edges;
    const added: ZezazeNode[] = [];
    const joined = new Set<string>();
    for (const node of placed) {
      const made = createRelationshipConnection(source, node, { selectedRole: role, existingEdges: edges });
      if (made && !edges.some((e) => e.id === made.edge.id)) edges = [...edges, made.edge];
      if (made) {
        source = made.sourceNode;
        joined.add(node.id);
      }
      added.push(made?.targetNode ?? node);
    }
    const nodes = [...s.nodes.map((n) => (n.id === sourceId ? source! : n)), ...added];
    set(
      commit(
        s,
        { nodes: hasGenerationInputs(type) && joined.size > 0 ? revalidate(nodes, edges, joined) : nodes, edges },
        { ...graphStep, resumeGeneration: overridesList.some((o) => o.isGenerating === true) },
      ),
    );
    return added.map((n) => n.id);
  }

  return {
    addNode: (type, requestedPosition, overrides = {}, options = {}) => {
      const s = get();
      const node = placeAndCreate(s, type, { requested: requestedPosition, overrides, inView: options.inView });
      // A node that arrives generating is followed at once, not at the next touching change.
      set(commit(s, { nodes: [...s.nodes, node] }, { ...savedStep, resumeGeneration: overrides.isGenerating === true }));
      return node.id;
    },

    addConnectedNode: (sourceId, type, position, overrides = {}, role, options = {}) =>
      connectedNodes(sourceId, type, position, [overrides], role, options)?.[0] ?? null,

    addConnectedNodes: (sourceId, type, overridesList, role, options = {}) => connectedNodes(sourceId, type, undefined, overridesList, role, options) ?? [],

    insertNodes: (inserted, connections = [], options = {}) => {
      const s = get();
      if (inserted.length === 0) return;
      const { selectId, asDragStart } = options;
      const kept = selectId ? s.nodes.map((n) => (n.selected ? { ...n, selected: false } : n)) : s.nodes;
      let work = { nodes: [...kept, ...inserted.map((n) => (selectId ? { ...n, selected: n.id === selectId } : n))], edges: s.edges };
      for (const c of connections) {
        const made = connect(work, c.source, c.target, { selectedRole: c.role, selectedSlotKind: c.slotKind });
        if (!made) continue;
        const edges = made.edges.map((e) =>
          e.id === made.edgeId ? { ...e, sourceHandle: c.sourceHandle ?? e.sourceHandle, targetHandle: c.targetHandle ?? e.targetHandle } : e,
        );
        work = { nodes: made.nodes, edges };
      }
      set(
        commit(
          s,
          {
            nodes: work.nodes,
            edges: work.edges,
            ...(selectId ? { selectedNodeId: selectId, selectedNodeIds: [selectId] } : {}),
            ...(asDragStart ? { dragHistorySnapshot: graphOf(s) } : {}),
          },
          // Copies made at an Alt-drag's start are saved at the drop, not while they are dragged.
          { redraw: true, save: !asDragStart, undoStep: !asDragStart },
        ),
      );
    },

    findNodePosition: (nodeId, width, height) => {
      const s = get();
      const placed = resultPosition(s.nodes, nodeId, width, height);
      // Only an answer: the node that is then added at it brings itself into view.
      const source = s.nodes.find((n) => n.id === nodeId);
      return source ? shownPosition(s, placed, resultFootprint(width, height), { joinedTo: source }) : placed;
    },

    addDerivedUploadNode: (sourceId, imageUrl, aspectRatio, previewImageUrl) =>
      appendSelected(shownNode(get(), derivedUploadNode(get().nodes, sourceId, imageUrl, aspectRatio, previewImageUrl), sourceId)),

    addDerivedExportNode: (sourceId, imageUrl, aspectRatio, previewImageUrl, options = {}) =>
      appendSelected(shownNode(get(), derivedExportNode(get().nodes, sourceId, imageUrl, aspectRatio, previewImageUrl, options), sourceId)),

    addStoryboardSplitNode: (sourceId, gridRows, gridCols, frames, aspectRatio, workbenchSource) => {
      const s = get();
      const source = s.nodes.find((n) => n.id === sourceId);
      const overrides = storyboardSplitData(gridRows, gridCols, frames, aspectRatio, workbenchSource);
      // A split is a tool's result: the view moves to it when it has no room.
      return appendSelected(placeAndCreate(s, frameSheetType(), { source, overrides, inView: true }));
    },
  };
};

/** The actions that change, move, resize and delete nodes. */
const nodeChangeActions: ActionSlice<ChangeAction> = (get, set) => {
  /** Replaces one node's record when it exists; the change saves and takes an undo step. */
  const replaceNode = (s: ZezazeState, node: ZezazeNode, next: ZezazeNode) =>
    set(commit(s, { nodes: s.nodes.map((n) => (n === node ? next : n)) }, savedStep));

  return {
    updateNodeData: (nodeId, patch, options = {}) => {
      const s = get();
      const node = s.nodes.find((n) => n.id === nodeId);
      const next = node && patchedNode(node, patch);
      if (!next) return;
      set(commit(s, { nodes: s.nodes.map((n) => (n.id === nodeId ? next : n)) }, dataEffects(options)));
    },

    batchUpdateNodesData: (nodeIds, patch) => {
      const s = get();
      const ids = new Set(nodeIds);
      if (!s.nodes.some((n) => ids.has(n.id))) return;
      set(commit(s, { nodes: s.nodes.map((n) => (ids.has(n.id) ? { ...n, data: { ...n.data, ...patch } } : n)) }, savedStep));
    },

    updateNodesData: (patches, options = {}) => {
      const s = get();
      let changed = false;
      const nodes = s.nodes.map((n) => {
        const patch = patches[n.id];
        const next = patch && patchedNode(n, patch);
        if (!next) return n;
        changed = true;
        return next;
      });
      if (!changed) return;
      set(commit(s, { nodes }, dataEffects(options)));
    },

    // The editor's own position and size reports: no save, no undo step.
    updateNodePosition: (nodeId, position) => {
      const s = get();
      const node = s.nodes.find((n) => n.id === nodeId);
      if (!node || protectedNodeIds(s.nodes).has(nodeId)) return;
      if (node.position.x === position.x && node.position.y === position.y) return;
      set(commit(s, { nodes: s.nodes.map((n) => (n.id === nodeId ? { ...n, position } : n)) }));
    },

    updateNodeSize: (nodeId, size) => {
      const s = get();
      const node = s.nodes.find((n) => n.id === nodeId);
      if (!node || (node.width === size.width && node.height === size.height)) return;
      set(commit(s, { nodes: s.nodes.map((n) => (n.id === nodeId ? { ...n, width: size.width, height: size.height } : n)) }));
    },

    // Size resets and frame edits are saved like any other change (they used to wait for the next one).
    resetNodeSize: (nodeId) => {
      const s = get();
      const node = s.nodes.find((n) => n.id === nodeId);
      if (node) {
        const current = givenSize(node);
        const size = defaultSizeForType({ nodeType: node.type ?? '', aspectRatio: node.data.aspectRatio, currentWidth: current.width, currentHeight: current.height });
        if (size) {
          const next = { ...node, width: size.width, height: size.height, data: { ...node.data, isSizeManuallyAdjusted: false } };
          if (node.style && ('width' in node.style || 'height' in node.style)) next.style = { ...node.style, ...size };
          replaceNode(s, node, next);
        }
      }
      zezazeEventBus.publish('node-size-reset', { nodeId });
    },

    updateStoryboardFrame: (nodeId, frameId, patch) => {
      const s = get();
      const node = s.nodes.find((n) => n.id === nodeId && traitsOf(n.type).frameSheet);
      const frames = framesOf(node);
      const frame = frames.find((f) => f?.id === frameId);
      if (!node || !frame || Object.keys(patch).every((k) => Object.is(frame[k], patch[k]))) return;
      const nextFrames = frames.map((f) => (f === frame ? { ...f, ...patch } : f));
      replaceNode(s, node, { ...node, data: { ...node.data, frames: nextFrames } });
    },

    reorderStoryboardFrame: (nodeId, fromFrameId, toFrameId) => {
      const s = get();
      const node = s.nodes.find((n) => n.id === nodeId && traitsOf(n.type).frameSheet);
      if (!node || fromFrameId === toFrameId) return;
      const frames = [...framesOf(node)].sort((a, b) => Number(a.order ?? 0) - Number(b.order ?? 0));
      const from = frames.findIndex((f) => f.id === fromFrameId);
      const to = frames.findIndex((f) => f.id === toFrameId);
      if (from < 0 || to < 0) return;
      const [moved] = frames.splice(from, 1);
      frames.splice(to, 0, moved!);
      replaceNode(s, node, { ...node, data: { ...node.data, frames: frames.map((f, order) => ({ ...f, order })) } });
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
      set(
        commit(
          s,
          {
            nodes,
            edges,
            selectedNodeIds: s.selectedNodeIds.filter((id) => !removed.has(id)),
            selectedNodeId: s.selectedNodeId && removed.has(s.selectedNodeId) ? null : s.selectedNodeId,
            ...keptDialogs(s, nodes),
            pendingAssetCleanup: [...s.pendingAssetCleanup, ...refs.filter((id) => !s.pendingAssetCleanup.includes(id))],
          },
          graphStep,
        ),
      );
      restartCleanupTimer(get);
    },

    clearZezaze: () => {
      const s = get();
      if (s.nodes.length === 0) return;
      set(
        commit(
          s,
          { nodes: [], edges: [], graphDataVersion: 0, selectedNodeId: null, selectedNodeIds: [], activeToolDialog: null, activeDirector3dEditor: null },
          { save: true, resumeGeneration: true, undoStep: true },
        ),
      );
    },
  };
};

export const nodeActions: ActionSlice<CreationAction | ChangeAction> = (get, set) => ({ ...nodeCreationActions(get, set), ...nodeChangeActions(get, set) });
