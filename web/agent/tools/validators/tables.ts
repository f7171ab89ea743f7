// Production tables: appending complete new rows and deleting one row, each
// as a new draft revision that keeps references and script bindings.
import { activeOf, createProductionRow, forkProductionDraft, maxProductionRows, type ProductionRow, type ProductionTable } from '../../../production';
import { exactKeys, finite, isObject, isSingleEntry, isText, nonBlank, rejected, type Data, type Rejected, type ScopeEntry } from './shared';

export const shotContentFields = ['scene', 'durationSeconds', 'shotSize', 'camera', 'visualDescription', 'dialogue', 'soundDirection', 'imagePrompt', 'videoPrompt'] as const;
const textContentFields = shotContentFields.filter((f) => f !== 'durationSeconds');

/** Two rows with the same content key are duplicates, whatever their numbers. */
export const shotContentKey = (row: Data) => JSON.stringify(shotContentFields.map((f) => row[f]));

const asTable = (data: Data) => data as ProductionTable;
const isRowContent = (row: unknown): row is Data =>
  isObject(row) && finite(row.durationSeconds) && row.durationSeconds >= 0 && textContentFields.every((f) => isText(row[f]));

function withRows(table: ProductionTable, rows: ProductionRow[], now: number): ProductionTable {
  const forked = forkProductionDraft(table, now);
  return { ...forked, revisions: forked.revisions.map((r) => (r.id === forked.activeRevisionId ? { ...r, rows, updatedAt: now } : r)) };
}

export function appendProductionRowsActionVNext(
  data: Data,
  input: unknown,
  tableId: string,
  scope: readonly ScopeEntry[] | undefined,
  now: number,
): { status: 'appended'; data: Data; previousRevisionId: string; revisionId: string; appendedRowIds: string[] } | Rejected {
  const rows: unknown[] = isObject(input) && Array.isArray(input.rows) ? input.rows : [];
  if (!isObject(input) || !nonBlank(input.targetRevisionId) || rows.length === 0 || !rows.every(isRowContent)) return rejected('invalid-append-input');
  const table = asTable(data);
  const active = activeOf(table);
  if (!active || active.id !== input.targetRevisionId) return rejected('stale-target-version');
  const seen = new Set(active.rows.map((r) => shotContentKey(r)));
  for (const row of rows) {
    const key = shotContentKey(row);
    if (seen.has(key)) return rejected('duplicate-shot-content');
    seen.add(key);
  }
  if (active.rows.length + rows.length > maxProductionRows) return rejected('exceeds-max-shot-count');
  const entries = scope ?? [];
  if (entries.length === 0 || !entries.every((e) => e.targetId === tableId && e.rowId === undefined && e.fields?.length === 1 && e.fields[0] === 'appendedRows')) {
    return rejected('invalid-change-scope');
  }
  const highest = Math.max(0, ...active.rows.map((r) => Number(r.shotNumber)).filter((n) => Number.isFinite(n)));
  const added = rows.map((row, i) => ({ ...createProductionRow(highest + i + 1), ...Object.fromEntries(shotContentFields.map((f) => [f, row[f]])) }) as ProductionRow);
  const next = withRows(table, [...active.rows, ...added], now);
  return { status: 'appended', data: next, previousRevisionId: active.id, revisionId: next.activeRevisionId, appendedRowIds: added.map((r) => r.id) };
}

export function deleteProductionRowActionVNext(
  data: Data,
  input: unknown,
  scope: readonly ScopeEntry[] | undefined,
  tableId: string,
  now: number,
): { status: 'deleted'; data: Data; previousRevisionId: string; revisionId: string; deletedRowId: string } | Rejected {
  if (!isObject(input) || !exactKeys(input, ['targetRevisionId', 'rowId']) || !nonBlank(input.targetRevisionId) || !nonBlank(input.rowId)) {
    return rejected('invalid-delete-row-input');
  }
  const table = asTable(data);
  const active = activeOf(table);
  if (!active || active.id !== input.targetRevisionId) return rejected('stale-target-version');
  const rowId = input.rowId;
  if (!isSingleEntry(scope, tableId, ['row'], rowId)) return rejected('invalid-change-scope');
  const row = active.rows.find((r) => r.id === rowId);
  if (!row) return rejected('row-not-found');
  if (active.rows.length < 2) return rejected('cannot-delete-last-row');
  if (Object.values(row.fieldMetadata ?? {}).some((m) => m?.isUserProtected === true)) return rejected('row-has-protected-fields');
  if (isObject(table.productionByRowId) && table.productionByRowId[rowId] !== undefined) return rejected('row-has-production-history');
  const next = withRows(table, active.rows.filter((r) => r.id !== rowId), now);
  return { status: 'deleted', data: next, previousRevisionId: active.id, revisionId: next.activeRevisionId, deletedRowId: rowId };
}
