// What the workbench dialog shows: whether it is open, its tab, the revision in
// view (the active one unless an older one was picked), the shot list with its
// search and the shot chosen in it. Another part of the interface (a
// storyboard guide) opens it by an event naming this workbench.
import { useEffect, useMemo, useState } from 'react';

import { onWindowEvent } from '../../shell/app/windowEvents';
import { activeOf, sortRowsByAttention, type ProductionTable } from '../../documents';
import { locateOnCanvas } from './canvasFocus';

export type WorkbenchTab = 'design' | 'production';
export const openWorkbenchEvent = 'zezaze:open-production-workbench';

export function useWorkbenchDialog(id: string, table: ProductionTable) {
  const [open, setOpen] = useState(false);
  const [tab, setTab] = useState<WorkbenchTab>('design');
  const [viewId, setViewId] = useState<string | null>(null);
  const [selectedRowId, setSelectedRowId] = useState<string | null>(null);
  const [query, setQuery] = useState('');
  const active = activeOf(table);
  const inView = table.revisions.find((r) => r.id === viewId) ?? active;
  const editable = !!inView && inView.id === active?.id;
  const formal = !!inView && table.approvedRevisionId === inView.id;
  const rows = inView?.rows ?? [];
  const listed = useMemo(() => {
    const q = query.trim().toLowerCase();
    const ordered = sortRowsByAttention(table, rows);
    return q ? ordered.filter((r) => [r.shotNumber, r.scene, r.visualDescription, r.dialogue].join(' ').toLowerCase().includes(q)) : ordered;
  }, [table, rows, query]);
  const row = listed.find((r) => r.id === selectedRowId) ?? listed[0];

  const openDialog = (nextTab: WorkbenchTab, rowId?: string) => {
    setTab(nextTab);
    setViewId(null);
    setSelectedRowId(rowId ?? null);
    setOpen(true);
  };

  useEffect(
    () =>
      onWindowEvent<{ nodeId?: string }>(openWorkbenchEvent, (detail) => {
        if (detail?.nodeId !== id) return;
        locateOnCanvas(id);
        openDialog('production');
      }),
    [id],
  );

  return { open, setOpen, tab, setTab, setViewId, setSelectedRowId, query, setQuery, active, inView, editable, formal, rows, listed, row, openDialog };
}

export type WorkbenchDialogState = ReturnType<typeof useWorkbenchDialog>;
