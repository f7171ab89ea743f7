// Selection and dialog actions: which node is selected, which tool dialog or
// 3D editor is open, follow mode.
import { commit } from './history';
import type { ActionSlice, ZezazeState } from './state';

export const selectionActions: ActionSlice<
  'setSelectedNode' | 'selectEdge' | 'openToolDialog' | 'closeToolDialog' | 'openDirector3dEditor' | 'closeDirector3dEditor' | 'toggleFollowMode'
> = (get, set) => {
  const change = (next: Partial<ZezazeState>) => set(commit(get(), next));
  return {
    setSelectedNode: (nodeId) => change({ selectedNodeId: nodeId }),
    selectEdge: (edgeId) => {
      const s = get();
      const nodes = s.nodes.some((n) => n.selected) ? s.nodes.map((n) => (n.selected ? { ...n, selected: false } : n)) : s.nodes;
      const edges = s.edges.map((e) => ((e.id === edgeId) === (e.selected === true) ? e : { ...e, selected: e.id === edgeId }));
      change({ nodes, edges, selectedNodeId: null, selectedNodeIds: [] });
    },
    openToolDialog: (dialog) => change({ activeToolDialog: dialog }),
    closeToolDialog: () => change({ activeToolDialog: null }),
    openDirector3dEditor: (nodeId) => change({ activeDirector3dEditor: { nodeId } }),
    closeDirector3dEditor: () => change({ activeDirector3dEditor: null }),
    toggleFollowMode: () => change({ followModeEnabled: !get().followModeEnabled }),
  };
};
