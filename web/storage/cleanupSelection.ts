// What the user chose in a clean-up plan, as plain functions over the plan:
// the preselection, which rows and items take a box, the rows an execution
// runs (in group order) and the request that names them.
import type { ExecuteStorageCleanupRequest, StorageCleanupAction, StorageCleanupContext, StorageCleanupItem, StorageCleanupPlan } from '../shell/host';

/** Items shown under a row; the others are only counted and cannot be confirmed. */
export const shownDetailCount = 8;

export interface CleanupSelection {
  /** Selected row ids (`StorageCleanupAction.id`). */
  rows: ReadonlySet<string>;
  /** Confirmed item ids (`StorageCleanupItem.itemId`). */
  items: ReadonlySet<string>;
}

export const emptySelection: CleanupSelection = { rows: new Set(), items: new Set() };

/** The plan's rows in group order: safe, review, maintenance, danger. */
export function planRows(plan: StorageCleanupPlan): StorageCleanupAction[] {
  return [...plan.safeItems, ...plan.reviewItems, ...plan.maintenanceItems, ...plan.dangerItems];
}

/** Rows preselected by the host, with every item of theirs confirmed. */
export function defaultSelection(plan: StorageCleanupPlan): CleanupSelection {
  const rows = planRows(plan).filter((row) => row.selectedByDefault);
  return { rows: new Set(rows.map((row) => row.id)), items: new Set(rows.flatMap((row) => row.details.map((item) => item.itemId))) };
}

/** A row is chosen as a whole only when it has no items and does something. */
export function rowTakesBox(row: StorageCleanupAction): boolean {
  return row.details.length === 0 && row.actionId !== 'inspect_only';
}

export function itemTakesBox(item: StorageCleanupItem): boolean {
  return item.canDelete || item.recommendedAction === 'removeBrokenRecord';
}

const toggled = (set: ReadonlySet<string>, id: string): Set<string> => {
  const next = new Set(set);
  if (!next.delete(id)) next.add(id);
  return next;
};

export function toggleRow(selection: CleanupSelection, row: StorageCleanupAction): CleanupSelection {
  return rowTakesBox(row) ? { ...selection, rows: toggled(selection.rows, row.id) } : selection;
}

export function toggleItem(selection: CleanupSelection, row: StorageCleanupAction, item: StorageCleanupItem): CleanupSelection {
  const shown = row.details.slice(0, shownDetailCount).includes(item);
  return shown && itemTakesBox(item) ? { ...selection, items: toggled(selection.items, item.itemId) } : selection;
}

export function hasSelection(selection: CleanupSelection): boolean {
  return selection.rows.size > 0 || selection.items.size > 0;
}

/** Rows an execution runs: selected ones and those with a confirmed item, in group and row order. */
export function chosenRows(plan: StorageCleanupPlan, selection: CleanupSelection): StorageCleanupAction[] {
  return planRows(plan).filter((row) => selection.rows.has(row.id) || row.details.some((item) => selection.items.has(item.itemId)));
}

export function cleanupRequest(plan: StorageCleanupPlan, selection: CleanupSelection, context: StorageCleanupContext): ExecuteStorageCleanupRequest {
  return {
    scanId: plan.scanId,
    actionIds: chosenRows(plan, selection).map((row) => row.actionId),
    confirmedItemIds: [...selection.items],
    context,
  };
}
