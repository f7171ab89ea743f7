// The edits of the shot list: each one a commit that carries the bridges (a
// field, a move, a protection, an added or removed shot), the restore of an
// older revision as the draft, and the errors the dialog lists under its footer.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { applyRowUserEdit, createProductionRow, productionStages, setRowFieldProtection, type ProductionRow, type ProductionRowField } from '../../documents';
import type { ImpactReport } from '../neighbours/impactReport';
import { commitWorkbenchRows, restoreWorkbenchRevision } from '../workbenchActions';
import type { WorkbenchDialogState } from './useWorkbenchDialog';

/** The keys of the dialog's error lines, in the order they are shown. */
const errorKeys = ['commit', 'grid', 'approve', ...productionStages];

export function useWorkbenchEdits(id: string, view: WorkbenchDialogState) {
  const { t } = useTranslation();
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [impact, setImpact] = useState<ImpactReport | null>(null);
  const [deleting, setDeleting] = useState<ProductionRow | null>(null);
  const { rows } = view;
  const setError = (key: string, message: string) => setErrors((e) => ({ ...e, [key]: message }));

  const commit = (next: ProductionRow[], fieldPatch?: { rowId: string; patch: Record<string, unknown> }) => {
    view.setViewId(null);
    setImpact(null);
    setError('commit', commitWorkbenchRows(id, next, { fieldPatch }) ? '' : t('node.productionTable.commitRejected'));
  };
  const edit = (target: ProductionRow, patch: Partial<ProductionRow>) => {
    const edited = applyRowUserEdit(target, patch);
    if (edited === target) return;
    commit(
      rows.map((r) => (r.id === target.id ? edited : r)),
      { rowId: target.id, patch },
    );
  };
  const move = (target: ProductionRow, by: number) => {
    const index = rows.findIndex((r) => r.id === target.id);
    if (!rows[index + by]) return;
    const next = [...rows];
    [next[index], next[index + by]] = [next[index + by]!, next[index]!];
    commit(next);
  };

  return {
    setError,
    errorLines: errorKeys.map((k) => errors[k]).filter(Boolean),
    impact,
    setImpact,
    deleting,
    setDeleting,
    commit,
    edit,
    move,
    protect: (target: ProductionRow, field: ProductionRowField, on: boolean) => commit(rows.map((r) => (r.id === target.id ? setRowFieldProtection(r, field, on) : r))),
    addShot: () => commit([...rows, createProductionRow(rows.length + 1)]),
    removeDeleting: () => {
      if (deleting) commit(rows.filter((r) => r.id !== deleting.id));
      setDeleting(null);
    },
    restore: (revisionId: string) => {
      setError('commit', restoreWorkbenchRevision(id, revisionId) ? '' : t('node.productionTable.commitRejected'));
      view.setViewId(null);
    },
  };
}

export type WorkbenchEdits = ReturnType<typeof useWorkbenchEdits>;
