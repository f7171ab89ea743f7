// commit(): the versions each effect bumps and the undo step it takes.
import { describe, expect, it } from 'vitest';

import { commit, historyLimit, pushSnapshot } from './history';
import { initialZezazeState } from './state';

const state = () => ({ ...initialZezazeState(), graphDataVersion: 3, projectDataVersion: 5, generationDataVersion: 7 });

describe('commit', () => {
  it.each([
    [{}, [3, 5, 7]],
    [{ redraw: true }, [4, 5, 7]],
    [{ save: true }, [3, 6, 7]],
    [{ resumeGeneration: true }, [3, 5, 8]],
    [{ redraw: true, save: true, resumeGeneration: true }, [4, 6, 8]],
  ])('bumps the versions %o names', (effects, expected) => {
    const out = { ...state(), ...commit(state(), {}, effects) };
    expect([out.graphDataVersion, out.projectDataVersion, out.generationDataVersion]).toEqual(expected);
    expect(out.history.past).toHaveLength(0);
  });

  it('pushes the graph before the change, or the given one, and clears redo', () => {
    const s = { ...state(), history: { past: [], future: [{ nodes: [], edges: [] }] } };
    const nodes = [{ id: 'n', type: 'textNode', position: { x: 0, y: 0 }, data: {} }];
    const step = commit(s, { nodes }, { undoStep: true });
    expect(step.nodes).toBe(nodes);
    expect(step.history!.past).toEqual([{ nodes: s.nodes, edges: s.edges }]);
    expect(step.history!.past[0]!.nodes).toBe(s.nodes);
    expect(step.history!.future).toEqual([]);
    const dragStart = { nodes, edges: [] };
    expect(commit(s, {}, { undoStep: dragStart }).history!.past[0]).toBe(dragStart);
  });

  it('takes the undo step on top of the history the change brings, and keeps a version the change sets', () => {
    const agentChange = { operationId: 'op', status: 'applied' as const, before: { nodes: [], edges: [] }, after: { nodes: [], edges: [] } };
    const out = commit(state(), { history: { past: [], future: [], agentChange }, graphDataVersion: 0 }, { undoStep: true, save: true });
    expect(out.history).toMatchObject({ agentChange, future: [] });
    expect(out.history!.past).toHaveLength(1);
    expect(out.graphDataVersion).toBe(0);
  });

  it('does not push the same lists twice and keeps the newest 50', () => {
    const snap = { nodes: [], edges: [] };
    expect(pushSnapshot([snap], snap)).toHaveLength(1);
    const full = Array.from({ length: historyLimit }, () => ({ nodes: [], edges: [] }));
    const pushed = pushSnapshot(full, snap);
    expect(pushed).toHaveLength(historyLimit);
    expect(pushed[historyLimit - 1]).toBe(snap);
  });
});
