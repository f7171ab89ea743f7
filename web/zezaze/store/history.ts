// The canvas store's history: undo snapshots (references to the lists the store
// had), restoring one, the agent's atomic change marks, decoding a stored
// history, and commit(), the one way a change enters the state with the
// versions it bumps and the undo step it takes.
import { normalizeStoredNodes } from '../model/normalizeNodes';
import { normalizeEdges } from '../model/restoreEdges';
import type { GraphSnapshot } from '../model/types';
import type { AtomicZezazeChange, ProjectHistory } from '../projects/document';
import { sameGraph, withoutRestored } from './graphRules';
import { keptDialogs, selectionFrom } from './selection';
import type { ActionSlice, ZezazeState } from './state';

/** Undo steps kept each way in memory. */
export const historyLimit = 50;

/** Appends a snapshot unless the stack already ends with the same lists; keeps the newest 50. */
export function pushSnapshot(stack: readonly GraphSnapshot[], snapshot: GraphSnapshot): GraphSnapshot[] {
  const last = stack[stack.length - 1];
  if (last && last.nodes === snapshot.nodes && last.edges === snapshot.edges) return stack as GraphSnapshot[];
  const out = [...stack, snapshot];
  return out.length > historyLimit ? out.slice(out.length - historyLimit) : out;
}

export const graphOf = (s: ZezazeState): GraphSnapshot => ({ nodes: s.nodes, edges: s.edges });

export interface CommitEffects {
  /** Push this graph (true: the graph before the change) onto the undo stack and clear redo. */
  undoStep?: boolean | GraphSnapshot;
  /** Ask for a save (project version). */
  save?: boolean;
  /** Tell drawing and relationship health the graph changed (graph version). */
  redraw?: boolean;
  /** Ask generation resumption to look again (generation version). */
  resumeGeneration?: boolean;
}

/** The state update of one change: its fields, the versions it bumps, its undo step. */
export function commit(s: ZezazeState, next: Partial<ZezazeState>, effects: CommitEffects = {}): Partial<ZezazeState> {
  const out: Partial<ZezazeState> = { ...next };
  if (effects.redraw) out.graphDataVersion = s.graphDataVersion + 1;
  if (effects.save) out.projectDataVersion = s.projectDataVersion + 1;
  if (effects.resumeGeneration) out.generationDataVersion = s.generationDataVersion + 1;
  if (effects.undoStep) {
    const history = out.history ?? s.history;
    const step = effects.undoStep === true ? graphOf(s) : effects.undoStep;
    out.history = { ...history, past: pushSnapshot(history.past, step), future: [] };
  }
  return out;
}

/** A snapshot as the graph (undo, redo and their atomic forms); the caller commits it with redraw and save. */
export function restoreSnapshot(s: ZezazeState, snapshot: GraphSnapshot): Partial<ZezazeState> {
  return {
    nodes: snapshot.nodes,
    edges: snapshot.edges,
    ...selectionFrom(snapshot.nodes, s.selectedNodeId),
    ...keptDialogs(s, snapshot.nodes),
    dragHistorySnapshot: null,
  };
}

/** Records an atomic change in the history, the state and the last-applied mark; without an id all three clear. */
export function atomicRecord(history: ProjectHistory, operationId: string | undefined, before: GraphSnapshot, after: GraphSnapshot) {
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

/**
 * The last atomic change, when it has this id and status and the graph is still
 * what it left (so a later manual edit is never overwritten).
 */
export function reversibleChange(s: ZezazeState, operationId: string, status: 'applied' | 'undone'): AtomicZezazeChange | undefined {
  const change = s.agentZezazeChange;
  if (!change || change.operationId !== operationId || change.status !== status) return undefined;
  const left = status === 'applied' ? change.after : change.before;
  return sameGraph(graphOf(s), left) ? change : undefined;
}

/** Snapshot nodes and edges normalised the way a loaded graph is, without rebuilding relationship edges. */
function normalizeSnapshot(snapshot: unknown): GraphSnapshot | undefined {
  if (!snapshot || typeof snapshot !== 'object') return undefined;
  const s = snapshot as Partial<GraphSnapshot>;
  const nodes = normalizeStoredNodes(Array.isArray(s.nodes) ? s.nodes : []);
  return { nodes, edges: normalizeEdges(Array.isArray(s.edges) ? s.edges : [], nodes) };
}

/** A stored history as the store keeps it: the newest 50 steps each way, an agent change only with both graphs. */
export function decodeStoredHistory(history: ProjectHistory | undefined) {
  const keep = (list: unknown) => (Array.isArray(list) ? list.slice(-historyLimit) : []);
  const past = keep(history?.past).flatMap((snap) => normalizeSnapshot(snap) ?? []);
  const future = keep(history?.future).flatMap((snap) => normalizeSnapshot(snap) ?? []);
  const raw = history?.agentChange;
  const before = raw ? normalizeSnapshot(raw.before) : undefined;
  const after = raw ? normalizeSnapshot(raw.after) : undefined;
  const agentChange: AtomicZezazeChange | undefined = raw && before && after ? { ...raw, before, after } : undefined;
  return {
    history: { past, future, ...(agentChange ? { agentChange } : {}) },
    agentZezazeChange: agentChange ?? null,
    lastAtomicZezazeChange: agentChange?.status === 'applied' ? { operationId: agentChange.operationId, snapshot: agentChange.before } : null,
    lastUndoneAtomicZezazeChange: agentChange?.status === 'undone' ? { operationId: agentChange.operationId, snapshot: agentChange.after } : null,
  };
}

/** Undo and redo, by step and by the agent's atomic change. */
export const historyActions: ActionSlice<'undo' | 'redo' | 'markLatestZezazeChange' | 'undoAtomicZezazeChange' | 'redoAtomicZezazeChange'> = (get, set) => ({
  undo: () => {
    const s = get();
    const snapshot = s.history.past[s.history.past.length - 1];
    if (!snapshot) return false;
    // The history's copy of the agent change goes; the state keeps it, and the save attaches it again.
    const history = { past: s.history.past.slice(0, -1), future: pushSnapshot(s.history.future, graphOf(s)) };
    set(commit(s, { ...restoreSnapshot(s, snapshot), history, pendingAssetCleanup: withoutRestored(s.pendingAssetCleanup, snapshot.nodes) }, { redraw: true, save: true }));
    return true;
  },

  redo: () => {
    const s = get();
    const snapshot = s.history.future[s.history.future.length - 1];
    if (!snapshot) return false;
    const history = { ...s.history, past: pushSnapshot(s.history.past, graphOf(s)), future: s.history.future.slice(0, -1) };
    set(commit(s, { ...restoreSnapshot(s, snapshot), history }, { redraw: true, save: true }));
    return true;
  },

  markLatestZezazeChange: (operationId) => {
    const s = get();
    const before = s.history.past[s.history.past.length - 1];
    if (!operationId.trim() || !before || s.history.future.length > 0) return false;
    const change: AtomicZezazeChange = { operationId, status: 'applied', before, after: graphOf(s) };
    set(
      commit(s, {
        history: { ...s.history, agentChange: change },
        agentZezazeChange: change,
        lastAtomicZezazeChange: { operationId, snapshot: before },
        lastUndoneAtomicZezazeChange: null,
      }),
    );
    return true;
  },

  undoAtomicZezazeChange: (operationId) => {
    const s = get();
    const change = reversibleChange(s, operationId, 'applied');
    if (!change) return false;
    const undone: AtomicZezazeChange = { ...change, status: 'undone' };
    set(
      commit(
        s,
        {
          ...restoreSnapshot(s, change.before),
          history: { past: s.history.past, future: [], agentChange: undone },
          agentZezazeChange: undone,
          lastAtomicZezazeChange: null,
          lastUndoneAtomicZezazeChange: { operationId, snapshot: change.after },
          pendingAssetCleanup: withoutRestored(s.pendingAssetCleanup, change.before.nodes),
        },
        { undoStep: true, redraw: true, save: true },
      ),
    );
    return true;
  },

  redoAtomicZezazeChange: (operationId) => {
    const s = get();
    const change = reversibleChange(s, operationId, 'undone');
    if (!change) return false;
    const applied: AtomicZezazeChange = { ...change, status: 'applied' };
    set(
      commit(
        s,
        {
          ...restoreSnapshot(s, change.after),
          history: { past: s.history.past, future: [], agentChange: applied },
          agentZezazeChange: applied,
          lastAtomicZezazeChange: { operationId, snapshot: change.before },
          lastUndoneAtomicZezazeChange: null,
        },
        { undoStep: true, redraw: true, save: true },
      ),
    );
    return true;
  },
});
