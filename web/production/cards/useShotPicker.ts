// The choice of shots for a storyboard grid draft. It opens when the
// workbench's trigger moves (the dialog's button moves it, and so does a grid
// bridge choosing its shots again), or once per opening of the dialog while a
// grid bridge waits to choose again.
import { useEffect, useRef, useState } from 'react';

import { useZezazeStore } from '../../zezaze';
import type { ProductionTable } from '../../documents';
import type { WorkbenchDialogState } from './useWorkbenchDialog';

/** A grid draft holds at most nine frames. */
const maxPickedShots = 9;

export function useShotPicker(id: string, table: ProductionTable, view: WorkbenchDialogState) {
  const [picked, setPicked] = useState<string[] | null>(null);
  const seenTrigger = useRef(0);
  const reselectSeen = useRef(false);
  const trigger = typeof table.draftSelectionTrigger === 'number' ? table.draftSelectionTrigger : 0;
  const reselecting = typeof table.reselectBridgeNodeId === 'string' && table.reselectBridgeNodeId !== '';
  const { open, row, rows } = view;

  useEffect(() => {
    if (!open) {
      reselectSeen.current = false;
      return;
    }
    const moved = trigger > 0 && trigger !== seenTrigger.current;
    const reselect = trigger > 0 && reselecting && !reselectSeen.current;
    seenTrigger.current = trigger;
    if (!moved && !reselect) return;
    reselectSeen.current = true;
    view.setTab('production');
    setPicked([row?.id ?? rows[0]?.id].filter((x): x is string => !!x));
  }, [open, trigger, reselecting]);

  const write = (patch: Record<string, unknown>) => useZezazeStore.getState().updateNodeData(id, patch, { history: 'skip' });
  return {
    picked,
    /** Opens the picker through the trigger, as a bridge would. */
    request: () => write({ draftSelectionTrigger: trigger + 1, reselectBridgeNodeId: undefined }),
    /** Opens the picker on the given shots at once. */
    show: (rowIds: string[]) => setPicked(rowIds),
    toggle: (rowId: string) => {
      if (!picked) return;
      setPicked(picked.includes(rowId) ? picked.filter((x) => x !== rowId) : picked.length < maxPickedShots ? [...picked, rowId] : picked);
    },
    close: () => {
      setPicked(null);
      if (trigger !== 0 || reselecting) write({ draftSelectionTrigger: 0, reselectBridgeNodeId: undefined });
    },
  };
}

export type ShotPicker = ReturnType<typeof useShotPicker>;
