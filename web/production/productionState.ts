// A production table's per-row state: the row's entry of `productionByRowId`
// (or its default), one stage's state, and copies of the table data with a
// row or a stage changed. The input data is never changed.
import { activeRevision } from './documents';

type Data = Record<string, unknown>;
export interface TableRow {
  id: string;
  shotRevisionId?: string;
  [key: string]: unknown;
}
export interface StageState {
  status: string;
  candidateRefs: unknown[];
  acceptedRef?: unknown;
  updatedAt: number;
}
export interface RowProduction {
  rowId: string;
  plannedRevisionId?: string;
  status: string;
  relationIds: string[];
  taskIds: string[];
  resultRefs: unknown[];
  estimatedCost: number | null;
  actualCost: number | null;
  updatedAt: number;
  stages?: Record<string, StageState>;
  error?: string;
  [key: string]: unknown;
}

const isObject = (v: unknown): v is Data => !!v && typeof v === 'object' && !Array.isArray(v);

export const activeTableRevision = (data: Data) => activeRevision(data) as (Data & { id: string; rows?: TableRow[] }) | undefined;

export function rowProductionState(data: Data, row: TableRow): RowProduction {
  const byRow = isObject(data.productionByRowId) ? data.productionByRowId : {};
  const entry = byRow[row.id];
  if (isObject(entry)) return entry as RowProduction;
  return {
    rowId: row.id,
    plannedRevisionId: row.shotRevisionId,
    status: 'draft',
    relationIds: [],
    taskIds: [],
    resultRefs: [],
    estimatedCost: null,
    actualCost: null,
    updatedAt: 0,
  };
}

export function stageState(data: Data, row: TableRow, stage: string): StageState {
  const production = rowProductionState(data, row);
  const stored = production.stages?.[stage];
  if (stored) return stored;
  if (stage === 'video' && !production.stages) return { status: production.status, candidateRefs: production.resultRefs, updatedAt: production.updatedAt };
  return { status: 'draft', candidateRefs: [], updatedAt: 0 };
}

export function withRowProduction(data: Data, row: TableRow, patch: Partial<RowProduction>, now = Date.now()): Data {
  const current = rowProductionState(data, row);
  const next: RowProduction = {
    ...current,
    relationIds: [...(current.relationIds ?? [])],
    taskIds: [...(current.taskIds ?? [])],
    resultRefs: [...(current.resultRefs ?? [])],
  };
  for (const [key, value] of Object.entries(patch)) {
    if (value === undefined) delete next[key];
    else next[key] = Array.isArray(value) ? [...value] : value;
  }
  next.rowId = row.id;
  next.plannedRevisionId = row.shotRevisionId;
  next.updatedAt = now;
  const byRow = isObject(data.productionByRowId) ? data.productionByRowId : {};
  return { ...data, productionByRowId: { ...byRow, [row.id]: next } };
}

export function withStageState(data: Data, row: TableRow, stage: string, patch: Partial<StageState>, now = Date.now()): Data {
  const current = stageState(data, row, stage);
  const merged: StageState = { ...current, ...patch, candidateRefs: [...(patch.candidateRefs ?? current.candidateRefs ?? [])], updatedAt: now };
  if (merged.acceptedRef && typeof merged.acceptedRef === 'object') merged.acceptedRef = { ...(merged.acceptedRef as Data) };
  const production = rowProductionState(data, row);
  const rowPatch: Partial<RowProduction> = { stages: { ...(production.stages ?? {}), [stage]: merged } };
  if (stage === 'video') Object.assign(rowPatch, { status: merged.status, resultRefs: merged.candidateRefs });
  return withRowProduction(data, row, rowPatch, now);
}
