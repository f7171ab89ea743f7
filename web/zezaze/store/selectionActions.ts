// Selection and dialog actions: which node is selected, which tool dialog or
// 3D editor is open, follow mode.
import { commit } from './history';
import type { ActionSlice, ZezazeState } from './state';

export const selectionActions: ActionSlice<
  'setSelectedNode' | 'openToolDialog' | 'closeToolDialog' | 'openDirector3dEditor' | 'closeDirector3dEditor' | 'toggleFollowMode'
> = (get, set) => {
  const change = (next: Partial<ZezazeState>) => set(commit(get(), next));
  return {
    setSelectedNode: (nodeId) => change({ selectedNodeId: nodeId }),
    openToolDialog: (dialog) => change({ activeToolDialog: dialog }),
    closeToolDialog: () => change({ activeToolDialog: null }),
    openDirector3dEditor: (nodeId) => change({ activeDirector3dEditor: { nodeId } }),
    closeDirector3dEditor: () => change({ activeDirector3dEditor: null }),
    toggleFollowMode: () => change({ followModeEnabled: !get().followModeEnabled }),
  };
};
