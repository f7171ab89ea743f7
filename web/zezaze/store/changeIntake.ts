// Changes that come from outside the store's own actions: the editor's node and
// edge changes (drags and resizes take one undo step from their start), a
// project's graph loaded whole, an atomic graph replacement from the agent, and
// the viewport the editor reports.
import { traitsOf } from '../model/catalogue';
import { absolutePosition, indexNodes } from '../model/geometry';
import { protectedNodeIds } from '../model/groups';
import { normalizeStoredNodes } from '../model/normalizeNodes';
import { normalizeEdges, restoreRelationshipEdges } from '../model/restoreEdges';
import type { ZezazeEdge, ZezazeNode } from '../model/types';
import { cancelCleanupTimer } from './assetCleanup';
import { applyEdgeChanges, applyNodeChanges } from './elementChanges';
import { revalidate } from './graphRules';
import { atomicRecord, commit, decodeStoredHistory, graphOf } from './history';
import { keptDialogs, selectionFrom } from './selection';
import { initialZezazeState, type ActionSlice, type GetState, type SetState, type ZezazeState } from './state';

/** Positions closer than this count as unmoved when an atomic change is checked against locks. */
const lockTolerance = 0.01;


const loadGraph = (nodes: ZezazeNode[], edges: ZezazeEdge[]) => {
  const normalized = normalizeStoredNodes(nodes);
  return { nodes: normalized, edges: normalizeEdges(restoreRelationshipEdges(normalized, edges), normalized) };
};

/**
 * The nodes whose inputs a change may have changed: new nodes and the targets of edges it added,
 * changed or removed. Their validation follows the graph the change leaves, so a draft made
 * together with its prompt note and their edge is valid at once.
 */
function inputsChanged(s: Pick<ZezazeState, 'nodes' | 'edges'>, nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[]): Set<string> {
  const known = new Set(s.nodes.map((n) => n.id));
  const touched = new Set(nodes.filter((n) => !known.has(n.id)).map((n) => n.id));
  const before = new Set(s.edges);
  const after = new Set(edges);
  for (const edge of edges) if (!before.has(edge)) touched.add(edge.target);
  for (const edge of s.edges) if (!after.has(edge)) touched.add(edge.target);
  return touched;
}

/** Replaces the whole graph as one undo step; with an operation id it is the agent's atomic change. */
export function applyAtomic(get: GetState, set: SetState, nodes: ZezazeNode[], edges: ZezazeEdge[], operationId?: string) {
  const s = get();
  // Nodes carried over unchanged are already in their normal form; only what the change names is normalised.
  const next = normalizeStoredNodes(nodes, new Set(s.nodes));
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
  const nextEdges = normalizeEdges(restoreRelationshipEdges(next, edges, new Set(s.edges)), next);
  const validated = revalidate(next, nextEdges, inputsChanged(s, next, nextEdges));
  const record = atomicRecord(s.history, operationId, graphOf(s), { nodes: validated, edges: nextEdges });
  set(
    commit(
      s,
      {
        nodes: validated,
        edges: nextEdges,
        ...selectionFrom(validated, s.selectedNodeId, true),
        ...keptDialogs(s, validated),
        ...record,
        dragHistorySnapshot: null,
      },
      { undoStep: true, redraw: true, save: true },
    ),
  );
}

export const changeIntakeActions: ActionSlice<
  'onNodesChange' | 'onEdgesChange' | 'setZezazeData' | 'applyAtomicZezazeChange' | 'setViewportState' | 'setZezazeViewportSize'
> = (get, set) => ({
  onNodesChange: (changes) => {
    const s = get();
    const locked = protectedNodeIds(s.nodes);
    const kept = changes.filter((c) => !(c.type === 'position' && locked.has(c.id)));
    if (kept.length === 0) return;
    const resizeEnded = new Set(kept.filter((c) => c.type === 'dimensions' && c.resizing === false).map((c) => (c as { id: string }).id));
    const dragEnded = new Set(kept.filter((c) => c.type === 'position' && c.dragging === false).map((c) => (c as { id: string }).id));
    let nodes = applyNodeChanges(kept, s.nodes);
    // Measurements of the stored size and repeated selections change nothing: no store update at all.
    if (nodes === s.nodes) return;
    if (dragEnded.size > 0 || resizeEnded.size > 0) {
      nodes = nodes.map((n) => {
        const dragged = dragEnded.has(n.id);
        const resized = resizeEnded.has(n.id) && traitsOf(n.type).sizing?.fitsMedia !== undefined;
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
    const next: Partial<ZezazeState> = { nodes };
    if (kept.some((c) => c.type === 'select')) next.selectedNodeIds = nodes.filter((n) => n.selected).map((n) => n.id);
    if (active && !s.dragHistorySnapshot) next.dragHistorySnapshot = graphOf(s);
    // A drag or resize is one step back to where it started; other changes step back to the graph before them.
    const undoStep = ended ? (s.dragHistorySnapshot ?? true) : significant && !active;
    if (undoStep) next.dragHistorySnapshot = null;
    const exists = (id: string | null) => id !== null && nodes.some((n) => n.id === id);
    next.selectedNodeId = exists(s.selectedNodeId) ? s.selectedNodeId : null;
    Object.assign(next, keptDialogs(s, nodes));
    set(commit(s, next, { undoStep, save: !!undoStep }));
  },

  onEdgesChange: (changes) => {
    const s = get();
    const edges = applyEdgeChanges(changes, s.edges);
    if (edges === s.edges) return;
    // An edge taken into the selection leaves no node as the one Delete removes.
    const edgeChosen = changes.some((c) => c.type === 'select' && c.selected);
    if (changes.every((c) => c.type === 'select')) set(commit(s, { edges, ...(edgeChosen ? { selectedNodeId: null } : {}) }));
    else set(commit(s, { edges }, { redraw: true, save: true, undoStep: true }));
  },

  setZezazeData: (nodes, edges, history) => {
    cancelCleanupTimer();
    const graph = loadGraph(nodes, edges);
    // Viewport, viewport size and follow mode stay; everything else starts afresh.
    const { currentViewport: _viewport, zezazeViewportSize: _size, followModeEnabled: _follow, ...fresh } = initialZezazeState();
    set(commit(get(), { ...fresh, nodes: graph.nodes, edges: graph.edges, ...decodeStoredHistory(history) }));
  },

  applyAtomicZezazeChange: (nodes, edges, operationId) => applyAtomic(get, set, nodes, edges, operationId),
  setViewportState: (viewport) => set(commit(get(), { currentViewport: viewport })),
  setZezazeViewportSize: (size) => set(commit(get(), { zezazeViewportSize: size })),
});
