// Production tables: revisions of shot rows with script bindings, user edits
// that protect fields, merging re-planned rows, and per-shot stage progress.
import * as v from 'valibot';

import { activeOf, approveActive, withRevision } from './revisions';
import {
  newId,
  productionStages,
  type ProductionReference,
  type ProductionRevision,
  type ProductionRow,
  type ProductionStage,
  type ProductionTable,
  type RowProduction,
  type ScriptSourceBinding,
  type SourceReviewDecision,
  type StageState,
} from './types';

export const productionRowFields = [
  'shotNumber',
  'scene',
  'durationSeconds',
  'shotSize',
  'camera',
  'visualDescription',
  'characterRefs',
  'sceneRefs',
  'propRefs',
  'dialogue',
  'soundDirection',
  'imagePrompt',
  'videoPrompt',
] as const;
export type ProductionRowField = (typeof productionRowFields)[number];

const sameValue = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);
const copyRefs = (refs: ProductionReference[] | undefined) => (refs ?? []).map((r) => ({ ...r }));

export function createProductionRow(number: number | string = 1): ProductionRow {
  return {
    id: newId(),
    shotRevisionId: newId(),
    shotNumber: String(number),
    scene: '',
    durationSeconds: 0,
    shotSize: '',
    camera: '',
    visualDescription: '',
    characterRefs: [],
    sceneRefs: [],
    propRefs: [],
    dialogue: '',
    soundDirection: '',
    imagePrompt: '',
    videoPrompt: '',
    fieldMetadata: {},
  };
}

export function createProductionTable(now = Date.now()): ProductionTable {
  const id = newId();
  return {
    schemaVersion: 1,
    templateId: 'shot-list',
    activeRevisionId: id,
    approvedRevisionId: null,
    revisions: [{ id, status: 'draft', rows: [], references: [], scriptSourceBindings: [], createdAt: now, updatedAt: now }],
    productionByRowId: {},
    sourceReviewDecisions: [],
  };
}

export const getActiveProductionRevision = (table: ProductionTable) => activeOf(table);

const isFiniteNumber = (value: unknown) => typeof value === 'number' && Number.isFinite(value);
const isObject = (value: unknown) => !!value && typeof value === 'object' && !Array.isArray(value);

/**
 * What a table's stored data are checked for, field by field, as they enter the canvas: the shape as far as
 * the canvas needs it (lists are lists); the readers here mend the rest.
 */
export const productionTableSchema = {
  schemaVersion: v.custom<ProductionTable['schemaVersion']>(isFiniteNumber),
  templateId: v.custom<ProductionTable['templateId']>((value) => typeof value === 'string'),
  activeRevisionId: v.string(),
  approvedRevisionId: v.nullable(v.string()),
  revisions: v.custom<ProductionRevision[]>(Array.isArray),
  productionByRowId: v.custom<ProductionTable['productionByRowId']>(isObject),
  sourceReviewDecisions: v.custom<SourceReviewDecision[]>(Array.isArray),
};

/** Whether data hold a whole production table, field by field as the workbench's schema checks them. */
export const isProductionTable = (data: Readonly<Record<string, unknown>>): data is ProductionTable =>
  Object.entries(productionTableSchema).every(([key, check]) => v.is(check, data[key]));

/** The active revision of data that may hold a table (a planned change, an agent's plan); none unless they hold a list of revisions. */
export function activeRevisionOfData(data: Readonly<Record<string, unknown>>): ProductionRevision | undefined {
  const { activeRevisionId, revisions } = data;
  return v.is(productionTableSchema.revisions, revisions) ? activeOf({ activeRevisionId, revisions }) : undefined;
}

function copyRow(row: ProductionRow): ProductionRow {
  const copy: ProductionRow = {
    ...row,
    characterRefs: copyRefs(row.characterRefs),
    sceneRefs: copyRefs(row.sceneRefs),
    propRefs: copyRefs(row.propRefs),
    fieldMetadata: Object.fromEntries(Object.entries(row.fieldMetadata ?? {}).map(([k, v]) => [k, { ...v }])),
  };
  if (row.scriptSourceAnchors) copy.scriptSourceAnchors = row.scriptSourceAnchors.map((a) => ({ ...a }));
  return copy;
}

/** A new draft copied from `from`; the approval's decision stays with the approved revision. */
function copyAsDraft(from: ProductionRevision, now: number): ProductionRevision {
  const { approvedAt: _approvedAt, approvalDecisionId: _decision, ...rest } = from;
  return {
    ...rest,
    id: newId(),
    status: 'draft',
    rows: (from.rows ?? []).map(copyRow),
    references: copyRefs(from.references),
    scriptSourceBindings: (from.scriptSourceBindings ?? []).map((b) => ({ ...b })),
    createdAt: now,
    updatedAt: now,
  };
}

export function ensureProductionDraft(table: ProductionTable, now = Date.now()): ProductionTable {
  const active = activeOf(table);
  if (!active) return { ...table, ...createProductionTable(now) };
  if (active.status === 'draft') return table;
  return withRevision(table, copyAsDraft(active, now));
}

export function forkProductionDraft(table: ProductionTable, now = Date.now()): ProductionTable {
  const active = activeOf(table);
  if (!active) return { ...table, ...createProductionTable(now) };
  const previous = active.status === 'draft' ? withRevision(table, { ...active, status: 'superseded' as const, updatedAt: now }) : table;
  return withRevision(previous, copyAsDraft(active, now));
}

export interface ProductionDraftPatch {
  rows: ProductionRow[];
  references?: ProductionReference[];
  scriptSourceBindings?: ScriptSourceBinding[];
}

export function updateProductionDraft(table: ProductionTable, patch: ProductionDraftPatch, now = Date.now()): ProductionTable {
  const drafted = ensureProductionDraft(table, now);
  const active = activeOf(drafted)!;
  const next: ProductionRevision = { ...active, rows: patch.rows.map(copyRow), references: copyRefs(patch.references), updatedAt: now };
  if (patch.scriptSourceBindings !== undefined) next.scriptSourceBindings = patch.scriptSourceBindings.map((b) => ({ ...b }));
  return withRevision(drafted, next);
}

export function restoreProductionRevision(table: ProductionTable, revisionId: string, now = Date.now()): ProductionTable {
  const source = table.revisions.find((r) => r.id === revisionId);
  if (!source) throw new Error('Cannot restore a missing production table revision');
  return withRevision(table, copyAsDraft(source, now));
}

export function approveProductionTable(table: ProductionTable, now = Date.now(), decisionId?: string): ProductionTable {
  return approveActive(table, now, decisionId);
}

export function addScriptSourceBinding(
  table: ProductionTable,
  binding: { sourceNodeId: string; sourceRevisionId: string; sourceMode: 'approved' | 'draft' },
  now = Date.now(),
): ProductionTable {
  const drafted = ensureProductionDraft(table, now);
  const active = activeOf(drafted)!;
  const bindings = active.scriptSourceBindings ?? [];
  if (bindings.some((b) => b.sourceNodeId === binding.sourceNodeId && b.sourceRevisionId === binding.sourceRevisionId)) return drafted;
  return updateProductionDraft(
    drafted,
    { rows: active.rows ?? [], references: active.references, scriptSourceBindings: [...bindings, { ...binding, id: newId(), createdAt: now }] },
    now,
  );
}

export function applyRowUserEdit(row: ProductionRow, changes: Partial<ProductionRow>, now = Date.now()): ProductionRow {
  const changed = productionRowFields.filter((f) => f in changes && !sameValue(changes[f], row[f]));
  if (changed.length === 0) return row;
  const fieldMetadata = { ...row.fieldMetadata };
  for (const f of changed) fieldMetadata[f] = { isUserProtected: true, updatedAt: now };
  return { ...row, ...changes, shotRevisionId: newId(), fieldMetadata };
}

export function setRowFieldProtection(row: ProductionRow, field: ProductionRowField, isProtected: boolean, now = Date.now()): ProductionRow {
  if ((row.fieldMetadata?.[field]?.isUserProtected ?? false) === isProtected) return row;
  return { ...row, shotRevisionId: newId(), fieldMetadata: { ...row.fieldMetadata, [field]: { isUserProtected: isProtected, updatedAt: now } } };
}

export function mergeRegeneratedRow(existing: ProductionRow | undefined, incoming: ProductionRow): ProductionRow {
  if (!existing) return incoming;
  const merged: ProductionRow = { ...incoming, id: existing.id, fieldMetadata: { ...existing.fieldMetadata } };
  const keep = <K extends ProductionRowField>(field: K) => {
    merged[field] = existing[field];
  };
  for (const f of productionRowFields) {
    if (existing.fieldMetadata?.[f]?.isUserProtected) keep(f);
  }
  const differs = productionRowFields.some((f) => !sameValue(merged[f], existing[f]));
  merged.shotRevisionId = differs ? newId() : existing.shotRevisionId;
  const carry = <K extends 'sourceShotId' | 'sourceShotFingerprint' | 'scriptSourceAnchors'>(key: K) => {
    const value = incoming[key] ?? existing[key];
    if (value === undefined) delete merged[key];
    else merged[key] = value;
  };
  for (const key of ['sourceShotId', 'sourceShotFingerprint', 'scriptSourceAnchors'] as const) carry(key);
  return merged;
}

// ---- production progress ----------------------------------------------------------------

const defaultRecord = (row: ProductionRow): RowProduction => ({
  rowId: row.id,
  plannedRevisionId: row.shotRevisionId,
  status: 'draft',
  relationIds: [],
  taskIds: [],
  resultRefs: [],
  estimatedCost: null,
  actualCost: null,
  updatedAt: 0,
});

export const getRowProduction = (table: ProductionTable, row: ProductionRow): RowProduction =>
  table.productionByRowId?.[row.id] ?? defaultRecord(row);

export function getRowStage(table: ProductionTable, row: ProductionRow, stage: ProductionStage): StageState {
  const record = table.productionByRowId?.[row.id];
  const stored = record?.stages?.[stage];
  if (stored) return stored;
  // Older records kept the video progress at the top level.
  if (record && stage === 'video' && !record.stages) {
    return { status: record.status, candidateRefs: record.resultRefs ?? [], updatedAt: record.updatedAt };
  }
  return { status: 'draft', candidateRefs: [], updatedAt: 0 };
}

export function getRowCurrentStage(table: ProductionTable, row: ProductionRow): { stage: ProductionStage; status: string } {
  const states = productionStages.map((stage) => ({ stage, status: String(getRowStage(table, row, stage).status) }));
  const first = (test: (status: string) => boolean) => states.find((s) => test(s.status));
  return (
    first((s) => s === 'review') ??
    first((s) => s === 'needs-rework') ??
    first((s) => s === 'generating') ??
    first((s) => s !== 'accepted') ??
    states[2]!
  );
}

const staleStatuses = new Set(['review', 'accepted', 'needs-rework']);

export function getStaleStages(table: ProductionTable, row: ProductionRow): ProductionStage[] {
  const record = table.productionByRowId?.[row.id];
  if (!record || record.plannedRevisionId === row.shotRevisionId) return [];
  return productionStages.filter((stage) => {
    const state = getRowStage(table, row, stage);
    return state.candidateRefs.length > 0 || state.acceptedRef !== undefined || staleStatuses.has(String(state.status));
  });
}

const attentionByStatus: Record<string, number> = { review: 0, 'needs-rework': 2, generating: 3, accepted: 5 };
const staleAttention = 1;
const otherAttention = 4;

export function sortRowsByAttention(table: ProductionTable, rows: ProductionRow[]): ProductionRow[] {
  const priority = (row: ProductionRow) => {
    const { status } = getRowCurrentStage(table, row);
    if (status === 'review') return 0;
    if (getStaleStages(table, row).length > 0) return staleAttention;
    return attentionByStatus[status] ?? otherAttention;
  };
  return rows
    .map((row, index) => ({ row, index, p: priority(row) }))
    .sort((a, b) => a.p - b.p || a.index - b.index)
    .map((e) => e.row);
}

const rowsOfRevision = (table: ProductionTable, revision?: ProductionRevision) => (revision ?? activeOf(table))?.rows ?? [];
const emptyStageCounts = (): Record<ProductionStage, number> => ({ storyboard: 0, keyframe: 0, video: 0 });

export function countStaleRows(table: ProductionTable, revision?: ProductionRevision) {
  const result = { shotCount: 0, stageCount: 0, stageCounts: emptyStageCounts(), rowIds: [] as string[] };
  for (const row of rowsOfRevision(table, revision)) {
    const stale = getStaleStages(table, row);
    if (stale.length === 0) continue;
    result.shotCount += 1;
    result.stageCount += stale.length;
    result.rowIds.push(row.id);
    for (const stage of stale) result.stageCounts[stage] += 1;
  }
  return result;
}

export function updateRowProduction(table: ProductionTable, row: ProductionRow, patch: Partial<RowProduction>, now = Date.now()): ProductionTable {
  const current = getRowProduction(table, row);
  const merged = { ...current, ...patch };
  const record: RowProduction = {
    ...merged,
    rowId: row.id,
    plannedRevisionId: row.shotRevisionId,
    relationIds: [...(merged.relationIds ?? [])],
    taskIds: [...(merged.taskIds ?? [])],
    resultRefs: copyRefs(merged.resultRefs),
    updatedAt: now,
  };
  // A key the patch sets to undefined is dropped (a cleared failure).
  for (const [key, value] of Object.entries(patch)) if (value === undefined) Reflect.deleteProperty(record, key);
  if (merged.stages) {
    record.stages = Object.fromEntries(
      Object.entries(merged.stages).map(([k, s]) => [k, { ...s, candidateRefs: copyRefs(s?.candidateRefs) }]),
    ) as RowProduction['stages'];
  }
  return { ...table, productionByRowId: { ...table.productionByRowId, [row.id]: record } };
}

export function setRowStage(
  table: ProductionTable,
  row: ProductionRow,
  stage: ProductionStage,
  patch: Partial<StageState>,
  now = Date.now(),
): ProductionTable {
  const current = getRowStage(table, row, stage);
  const next: StageState = {
    ...current,
    ...patch,
    candidateRefs: copyRefs(patch.candidateRefs ?? current.candidateRefs),
    updatedAt: now,
  };
  const accepted = patch.acceptedRef ?? current.acceptedRef;
  if (accepted) next.acceptedRef = { ...accepted };
  else delete next.acceptedRef;
  const record = getRowProduction(table, row);
  const recordPatch: Partial<RowProduction> = { stages: { ...(record.stages ?? {}), [stage]: next } };
  if (stage === 'video') {
    recordPatch.status = next.status;
    recordPatch.resultRefs = next.candidateRefs;
  }
  return updateRowProduction(table, row, recordPatch, now);
}

export function countProductionProgress(table: ProductionTable, revision?: ProductionRevision) {
  const result = { acceptedShotCount: 0, reviewShotCount: 0, videoCandidateCount: 0 };
  for (const row of rowsOfRevision(table, revision)) {
    const record = table.productionByRowId?.[row.id];
    if (!record) continue;
    if (record.status === 'accepted') result.acceptedShotCount += 1;
    if (record.status === 'review') result.reviewShotCount += 1;
    result.videoCandidateCount += record.resultRefs?.length ?? 0;
  }
  return result;
}

export function countReviewCandidates(table: ProductionTable, revision?: ProductionRevision) {
  const result = { shotCount: 0, candidateCount: 0, stageCounts: emptyStageCounts() };
  for (const row of rowsOfRevision(table, revision)) {
    let inReview = false;
    for (const stage of productionStages) {
      const state = getRowStage(table, row, stage);
      if (state.status !== 'review') continue;
      inReview = true;
      result.candidateCount += state.candidateRefs.length;
      result.stageCounts[stage] += state.candidateRefs.length;
    }
    if (inReview) result.shotCount += 1;
  }
  return result;
}
