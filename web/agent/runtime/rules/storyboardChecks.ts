// Storyboard workbench checks the agent's writes rely on: each write computed
// first (a new table, a composition workbench, row patches inside a declared
// scope, a whole new shot list) as a rejection or the data to store; finding a
// workbench's active revision, a row and its shot bridge before a draft is
// made; and the mutation receipt every successful workbench write yields.
import {
  activeOf,
  createProductionRow,
  createProductionTable,
  forkProductionDraft,
  maxProductionRows,
  productionRowFields,
  updateProductionDraft,
  type CanvasNode,
  type ProductionRow,
  type ProductionTable,
} from '../../../production';
import { isRecord } from '../records/recordChecks';

export const storyboardWorkbenchMutationKinds = [
  'create-workbench',
  'patch-workbench',
  'insert-shot',
  'update-shot',
  'delete-shot',
  'reorder-shots',
  'replace-shots',
  'delete-workbench',
] as const;
export type StoryboardMutationKind = (typeof storyboardWorkbenchMutationKinds)[number];

export const kStoryboardBridgeRuleId = 'storyboard-workbench-companion-bridge';

export interface StoryboardWorkbenchMutationReceipt {
  schemaVersion: 1;
  kind: 'storyboard-workbench-mutation';
  mutationKind: StoryboardMutationKind;
  workbenchId: string;
  workbenchRevisionId: string;
  rowIds: string[];
  bridgeIds: string[];
  structureHealthy: boolean;
  structureRuleId: typeof kStoryboardBridgeRuleId;
  verifiedAt: number;
}

const blank = (value: unknown) => typeof value !== 'string' || value.trim() === '';

export function build_storyboard_mutation_receipt(input: {
  mutationKind: string;
  workbenchId: string;
  workbenchRevisionId: string;
  rowIds: readonly string[];
  bridgeIds: readonly string[];
  structureHealthy: boolean;
  verifiedAt: number;
}): StoryboardWorkbenchMutationReceipt {
  if (!(storyboardWorkbenchMutationKinds as readonly string[]).includes(input.mutationKind)) {
    throw new Error(`storyboard-workbench-mutation-kind-invalid:${input.mutationKind}`);
  }
  if (blank(input.workbenchId) || blank(input.workbenchRevisionId)) throw new Error('storyboard-workbench-mutation-receipt-missing-identity');
  if ([...input.rowIds, ...input.bridgeIds].some(blank)) throw new Error('storyboard-workbench-mutation-receipt-blank-ids');
  if (typeof input.verifiedAt !== 'number' || !Number.isFinite(input.verifiedAt)) throw new Error('storyboard-workbench-mutation-receipt-invalid-verified-at');
  return {
    schemaVersion: 1,
    kind: 'storyboard-workbench-mutation',
    mutationKind: input.mutationKind as StoryboardMutationKind,
    workbenchId: input.workbenchId,
    workbenchRevisionId: input.workbenchRevisionId,
    rowIds: [...input.rowIds],
    bridgeIds: [...input.bridgeIds],
    structureHealthy: input.structureHealthy,
    structureRuleId: kStoryboardBridgeRuleId,
    verifiedAt: input.verifiedAt,
  };
}

export const storyboard_post_write_readback_condition = (kind: StoryboardMutationKind) => `storyboard-workbench-${kind}-post-write-readback`;

type Row = Record<string, unknown>;

/** The revision whose id is activeRevisionId, else the first. */
export function active_revision(data: Row): Row | undefined {
  const revisions = Array.isArray(data.revisions) ? data.revisions.filter(isRecord) : [];
  return revisions.find((r) => r.id === data.activeRevisionId) ?? revisions[0];
}

const rowsOf = (revision: Row | undefined): Row[] => (revision && Array.isArray(revision.rows) ? revision.rows.filter(isRecord) : []);

function workbenchAt(nodes: readonly CanvasNode[], workbenchId: string, targetRevisionId: string) {
  const node = nodes.find((n) => n.id === workbenchId && n.type === 'storyboardWorkbenchNode');
  if (!node) return { reason: 'workbench-not-found' as const };
  const data = isRecord(node.data) ? node.data : {};
  const revision = active_revision(data);
  if (data.creativeProjectKind !== 'storyboard' || !revision || revision.id !== targetRevisionId) return { reason: 'target-invalid' as const };
  return { workbench: node, revision };
}

export function resolve_storyboard_shot_bridge(nodes: readonly CanvasNode[], workbenchId: string, rowId: string, targetRevisionId: string) {
  const found = workbenchAt(nodes, workbenchId, targetRevisionId);
  if ('reason' in found) return { status: 'rejected' as const, reason: found.reason };
  const row = rowsOf(found.revision).find((r) => r.id === rowId);
  const bridge = nodes.find((n) => n.type === 'shotBridgeNode' && isRecord(n.data) && n.data.workbenchNodeId === workbenchId && n.data.shotRowId === rowId);
  if (!row || !bridge) return { status: 'rejected' as const, reason: 'row-or-bridge-missing' as const };
  return { status: 'resolved' as const, source: { workbench: found.workbench, revision: found.revision, row, bridge } };
}

export function resolve_storyboard_rows(nodes: readonly CanvasNode[], workbenchId: string, rowIds: readonly string[], targetRevisionId: string) {
  const found = workbenchAt(nodes, workbenchId, targetRevisionId);
  if ('reason' in found) return { status: 'rejected' as const, reason: found.reason };
  const known = new Set(rowsOf(found.revision).map((r) => r.id));
  if (rowIds.length === 0 || new Set(rowIds).size !== rowIds.length || !rowIds.every((id) => known.has(id))) {
    return { status: 'rejected' as const, reason: 'target-invalid' as const };
  }
  return { status: 'resolved' as const, target: { workbench: found.workbench, revision: found.revision } };
}

// ---------------------------------------------------------------------------
// Workbench writes, computed before they are stored

/** The fields a row patch may change: every field of a row but its reference lists. */
export const patchableShotFields: readonly string[] = productionRowFields.filter((field) => !field.endsWith('Refs'));
const rowTextFields = ['scene', 'shotSize', 'camera', 'visualDescription', 'dialogue', 'soundDirection', 'imagePrompt', 'videoPrompt'] as const;

export interface WorkbenchChangeScope {
  targetId?: unknown;
  rowId?: unknown;
  fields?: unknown;
}

type Rejected = { status: 'rejected'; reasonCode: string };
const rejected = (reasonCode: string): Rejected => ({ status: 'rejected', reasonCode });
const isDuration = (value: unknown) => typeof value === 'number' && Number.isFinite(value) && value >= 0;
const blankText = (value: unknown) => typeof value !== 'string' || value.trim() === '';

/** A row whose duration and eight text fields have the right kinds (shotNumber too when asked). */
function isShotInput(row: unknown, withNumber: boolean): row is Record<string, unknown> {
  return (
    isRecord(row) &&
    isDuration(row.durationSeconds) &&
    rowTextFields.every((field) => typeof row[field] === 'string') &&
    (!withNumber || typeof row.shotNumber === 'string')
  );
}

function shotRow(position: number, input: Record<string, unknown>, withNumber: boolean): ProductionRow {
  const row = createProductionRow(position);
  for (const field of rowTextFields) row[field] = input[field] as string;
  row.durationSeconds = input.durationSeconds as number;
  if (withNumber) row.shotNumber = input.shotNumber as string;
  return row;
}

function tableWithRows(title: string, rows: ProductionRow[], now: number) {
  const table = createProductionTable(now);
  const data = updateProductionDraft(table, { rows }, now);
  const revision = activeOf(data)!;
  return {
    status: 'created' as const,
    data: { ...data, displayName: title, creativeProjectKind: 'storyboard' },
    revisionId: revision.id,
    rowIds: revision.rows.map((row) => row.id),
  };
}

export function create_production_table(input: unknown, now: number) {
  if (!isRecord(input) || blankText(input.title) || !Array.isArray(input.rows) || input.rows.length === 0) return rejected('invalid-create-input');
  const rows: unknown[] = input.rows;
  if (!rows.every((row): row is Record<string, unknown> => isShotInput(row, true))) return rejected('invalid-create-input');
  return tableWithRows(input.title as string, rows.map((row, i) => shotRow(i + 1, row, true)), now);
}

const compositionKeys = new Set(['title', 'projectKind', 'sections']);
const sectionKeys = ['title', 'purpose', 'copy', 'visualPrompt'] as const;

export function create_composition_workbench(input: unknown, now: number) {
  const invalid = rejected('invalid-composition-workbench-input');
  if (!isRecord(input) || Object.keys(input).some((key) => !compositionKeys.has(key))) return invalid;
  const { title, projectKind, sections } = input;
  if ((projectKind !== 'product-detail-page' && projectKind !== 'presentation') || blankText(title)) return invalid;
  if (!Array.isArray(sections) || sections.length < 2 || sections.length > 9) return invalid;
  const valid = sections.every(
    (section) => isRecord(section) && Object.keys(section).every((key) => (sectionKeys as readonly string[]).includes(key)) && sectionKeys.every((key) => !blankText(section[key])),
  );
  if (!valid) return invalid;
  const rows = (sections as Record<string, string>[]).map((section, i) => ({
    shotNumber: String(i + 1),
    scene: section.title!.trim(),
    durationSeconds: 0,
    shotSize: projectKind === 'presentation' ? '16:9 页面' : '纵向版块',
    camera: '',
    visualDescription: section.purpose!.trim(),
    dialogue: section.copy!.trim(),
    soundDirection: '',
    imagePrompt: section.visualPrompt!.trim(),
    videoPrompt: '',
  }));
  const created = create_production_table({ title: (title as string).trim(), rows }, now);
  if (created.status !== 'created') return invalid;
  return { ...created, data: { ...created.data, creativeProjectKind: projectKind }, projectKind };
}

/** The scope's fields per row of this workbench, or nothing when an entry is malformed. */
function scopedFields(scope: readonly WorkbenchChangeScope[], workbenchId: string): Map<string, Set<string>> | undefined {
  const fields = new Map<string, Set<string>>();
  for (const entry of scope) {
    if (!isRecord(entry) || entry.targetId !== workbenchId || blankText(entry.rowId) || !Array.isArray(entry.fields) || entry.fields.length === 0) return undefined;
    const set = fields.get(entry.rowId as string) ?? new Set<string>();
    for (const field of entry.fields) set.add(String(field));
    fields.set(entry.rowId as string, set);
  }
  return fields;
}

const sameSet = (a: readonly string[], b: Set<string>) => a.length === b.size && a.every((x) => b.has(x));

export function patch_production_table_rows(data: ProductionTable, input: unknown, scope: readonly WorkbenchChangeScope[], workbenchId: string, now: number) {
  if (!isRecord(input) || blankText(input.targetRevisionId) || !Array.isArray(input.patches) || input.patches.length === 0) return rejected('invalid-patch-input');
  const patches = input.patches;
  const wellFormed = patches.every((patch) => {
    if (!isRecord(patch) || blankText(patch.rowId) || !isRecord(patch.changes)) return false;
    const entries = Object.entries(patch.changes);
    return (
      entries.length > 0 &&
      entries.every(([key, value]) => patchableShotFields.includes(key) && (key === 'durationSeconds' ? isDuration(value) : typeof value === 'string'))
    );
  });
  if (!wellFormed) return rejected('invalid-patch-input');
  const active = activeOf(data);
  if (!active || active.id !== input.targetRevisionId) return rejected('stale-target-version');
  const typed = patches as { rowId: string; changes: Record<string, unknown> }[];
  if (new Set(typed.map((p) => p.rowId)).size !== typed.length) return rejected('duplicate-row-patch');
  const fields = scopedFields(scope, workbenchId);
  if (!fields || fields.size !== typed.length) return rejected('invalid-change-scope');
  const rows = new Map(active.rows.map((row) => [row.id, row]));
  for (const patch of typed) {
    const row = rows.get(patch.rowId);
    const declared = fields.get(patch.rowId);
    const keys = Object.keys(patch.changes);
    if (!row || !declared || !sameSet(keys, declared)) return rejected('change-outside-declared-scope');
    if (keys.some((key) => row.fieldMetadata?.[key]?.isUserProtected === true)) return rejected('locked-field');
  }
  const byRow = new Map(typed.map((p) => [p.rowId, p.changes]));
  const nextRows = active.rows.map((row) => (byRow.has(row.id) ? { ...row, ...byRow.get(row.id) } : row));
  const forked = forkProductionDraft(data, now);
  const next = updateProductionDraft(forked, { rows: nextRows, references: activeOf(forked)!.references }, now);
  return { status: 'updated' as const, data: next, previousRevisionId: active.id, revisionId: next.activeRevisionId, changedRowIds: typed.map((p) => p.rowId) };
}

const contentKey = (row: Record<string, unknown>) => JSON.stringify([row.durationSeconds, ...rowTextFields.map((field) => row[field])]);

export function validate_shot_list_replacement(data: ProductionTable, input: unknown, workbenchId: string, scope: readonly WorkbenchChangeScope[], now: number) {
  if (!isRecord(input) || blankText(input.targetRevisionId) || !Array.isArray(input.rows) || input.rows.length === 0) return rejected('invalid-replace-input');
  const rows: unknown[] = input.rows;
  if (!rows.every((row): row is Record<string, unknown> => isShotInput(row, false))) return rejected('invalid-replace-input');
  const active = activeOf(data);
  if (!active || active.id !== input.targetRevisionId) return rejected('stale-target-version');
  if (rows.length > maxProductionRows) return rejected('exceeds-max-shot-count');
  const contents = rows.map(contentKey);
  if (new Set(contents).size !== contents.length) return rejected('duplicate-shot-content');
  const whole = scope.some((entry) => isRecord(entry) && entry.targetId === workbenchId && Array.isArray(entry.fields) && entry.fields.length === 1 && entry.fields[0] === 'rows');
  if (!whole) return rejected('invalid-change-scope');
  const nextRows = rows.map((row, i) => shotRow(i + 1, row, false));
  const forked = forkProductionDraft(data, now);
  const next = updateProductionDraft(forked, { rows: nextRows, references: activeOf(forked)!.references }, now);
  return {
    status: 'replaced' as const,
    data: next,
    previousRevisionId: active.id,
    revisionId: next.activeRevisionId,
    rowIds: nextRows.map((row) => row.id),
    replacedRowIds: active.rows.map((row) => row.id),
  };
}
