// The upkeep a workbench gets while its dialog is open: a "storyboard"
// workbench gets back ownership edges it lost, and finished drafts bound to it
// are written back without an undo step.
import { useEffect } from 'react';

import { useZezazeStore } from '../../zezaze';
import { reconcileWorkbenchResults, type ProductionTable } from '../../documents';
import { inspectStoryboardWorkbenchStructure, repairStoryboardWorkbenchOwnership } from '../shotBridges';

const store = () => useZezazeStore.getState();

export function useWorkbenchUpkeep(id: string, table: ProductionTable, open: boolean) {
  useEffect(() => {
    if (!open || table.creativeProjectKind !== 'storyboard') return;
    const { nodes, edges, applyAtomicZezazeChange } = store();
    if (inspectStoryboardWorkbenchStructure(nodes, edges, id).missingOwnershipBridgeIds.length === 0) return;
    const repaired = repairStoryboardWorkbenchOwnership(nodes, edges, id);
    if (repaired.status === 'prepared') applyAtomicZezazeChange(repaired.nodes, repaired.edges, `repair-storyboard-ownership-${id}-${crypto.randomUUID()}`);
  }, [open, table, id]);

  useEffect(() => {
    if (!open) return;
    const run = () => {
      const { nodes } = store();
      const self = nodes.find((n) => n.id === id);
      const next = self ? reconcileWorkbenchResults(nodes, id) : undefined;
      if (self && next && next !== self.data) store().updateNodeData(id, next, { history: 'skip' });
    };
    run();
    return useZezazeStore.subscribe((s, before) => {
      if (s.nodes !== before.nodes) run();
    });
  }, [open, id]);
}
