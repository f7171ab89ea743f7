// Following a newer script revision: the source's status, the check of what
// each row would take from the newer script (with the protected fields the user
// must decide about and the shot-list changes), and the new plan draft.
import { fnv1aHex } from '../shell/text/fnv1a';
import {
  activeOf,
  createProductionRow,
  mergeRegeneratedRow,
  restoreProductionRevision,
  updateProductionDraft,
  type CreativeRevision,
  type ProductionRow,
  type ProductionTable,
  type ScriptSourceBinding,
  type ScriptShot,
  type SourceReviewDecision,
} from '../documents';
import { shotFingerprint, shotVisual } from '../documents';

export const generatedFields = ['scene', 'visualDescription', 'dialogue', 'imagePrompt', 'videoPrompt'] as const;
export type GeneratedField = (typeof generatedFields)[number];

export type ScriptSourceStatus = 'formal' | 'draft' | 'kept-current' | 'outdated';

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const lines = (...parts: (string | false)[]) => parts.filter((p): p is string => !!p).join('\n');
const excerptLimit = 360;

export function scriptSourceStatus(
  binding: Pick<ScriptSourceBinding, 'sourceNodeId' | 'sourceRevisionId' | 'sourceMode'>,
  document: { approvedRevisionId?: string | null; activeRevisionId?: string },
  decisions: readonly SourceReviewDecision[] = [],
): ScriptSourceStatus {
  const approved = document.approvedRevisionId ?? undefined;
  const candidate = approved ?? (binding.sourceMode === 'draft' ? document.activeRevisionId : undefined);
  if (!candidate || candidate === binding.sourceRevisionId) return approved === binding.sourceRevisionId ? 'formal' : 'draft';
  const kept = decisions.some(
    (d) => d.decision === 'keep-current' && d.sourceNodeId === binding.sourceNodeId && d.sourceRevisionId === candidate,
  );
  return kept ? 'kept-current' : 'outdated';
}

/** The revision a workbench bound to `binding` would follow, if the document has a newer one. */
export function newerScriptRevision(
  binding: Pick<ScriptSourceBinding, 'sourceRevisionId' | 'sourceMode'>,
  document: { approvedRevisionId?: string | null; activeRevisionId?: string; revisions?: CreativeRevision[] },
): CreativeRevision | undefined {
  const revisions = document.revisions ?? [];
  const approved = document.approvedRevisionId ?? undefined;
  if (approved && approved !== binding.sourceRevisionId) return revisions.find((r) => r.id === approved);
  if (binding.sourceMode === 'draft' && approved !== binding.sourceRevisionId) {
    const active = revisions.find((r) => r.id === document.activeRevisionId) ?? revisions[0];
    return active && active.id !== binding.sourceRevisionId ? active : undefined;
  }
  return undefined;
}

interface ScriptAnchor {
  scriptRevisionId: string;
  sectionId: string;
  start: number;
  end: number;
  excerpt: string;
  contentFingerprint: string;
}

interface Proposal {
  fields: Record<GeneratedField, string>;
  excerpt: string;
  shot?: { id: string; fingerprint: string };
  anchor?: ScriptAnchor;
}

const prompts = (scene: string, visual: string, row: Pick<ProductionRow, 'shotSize' | 'durationSeconds'>) => ({
  imagePrompt: lines(!!scene && `场景：${scene}`, `画面：${visual}`, !!row.shotSize && `建议景别：${row.shotSize}`),
  videoPrompt: lines(
    !!scene && `场景：${scene}`,
    `镜头内容：${visual}`,
    !!row.shotSize && `建议景别：${row.shotSize}`,
    `建议时长：${row.durationSeconds} 秒`,
  ),
});

function proposalFor(row: ProductionRow, revision: CreativeRevision): Proposal | undefined {
  if (Array.isArray(revision.shots)) {
    const shot = revision.shots.find((s) => s.shotId === row.sourceShotId);
    if (!shot) return undefined;
    const visual = shotVisual(shot);
    const scene = text(shot.scene);
    return {
      fields: { scene, dialogue: text(shot.dialogue), visualDescription: visual, ...prompts(scene, visual, row) },
      excerpt: visual,
      shot: { id: shot.shotId, fingerprint: shotFingerprint(shot) },
    };
  }
  const anchor = Array.isArray(row.scriptSourceAnchors) ? row.scriptSourceAnchors[0] : undefined;
  const section = revision.sections.find((s) => s.id === anchor?.sectionId);
  const content = text(section?.content);
  if (!anchor || !section || !content.trim()) return undefined;
  const start = Math.min(Math.max(0, Number(anchor.start) || 0), content.length);
  const end = Math.min(Math.max(start, Number(anchor.end) || 0), content.length);
  const excerpt = (content.slice(start, end).trim() || content.trim()).slice(0, excerptLimit);
  return {
    fields: { scene: row.scene, dialogue: row.dialogue, visualDescription: excerpt, ...prompts(row.scene, excerpt, row) },
    excerpt,
    anchor: { scriptRevisionId: revision.id, sectionId: section.id, start, end: start + excerpt.length, excerpt, contentFingerprint: fnv1aHex(excerpt) },
  };
}

function inLine(row: ProductionRow, proposal: Proposal): boolean {
  if (proposal.shot) return row.sourceShotId === proposal.shot.id && row.sourceShotFingerprint === proposal.shot.fingerprint;
  return row.scriptSourceAnchors?.[0]?.contentFingerprint === proposal.anchor?.contentFingerprint;
}

export interface ScriptUpdateItem {
  rowId: string;
  shotNumber: string;
  sourceShotId?: string;
  disposition: 'unchanged' | 'safe-update' | 'needs-review';
  protectedFields: GeneratedField[];
  nextExcerpt?: string;
}

export interface StructuralChange {
  kind: 'added' | 'removed' | 'reordered';
  shotId: string;
  rowId?: string;
  fromIndex?: number;
  toIndex?: number;
}

export interface ScriptUpdateCheck {
  sourceNodeId: string;
  fromRevisionId: string;
  toRevisionId: string;
  items: ScriptUpdateItem[];
  structuralChanges: StructuralChange[];
  unchangedCount: number;
  safeUpdateCount: number;
  needsReviewCount: number;
  addedCount: number;
  removedCount: number;
  reorderedCount: number;
}

export function checkWorkbenchScriptUpdate(table: ProductionTable, sourceNodeId: string, newer: CreativeRevision): ScriptUpdateCheck | undefined {
  const active = activeOf(table);
  const binding = active?.scriptSourceBindings?.find((b) => b.sourceNodeId === sourceNodeId);
  if (!active || !binding || binding.sourceRevisionId === newer.id) return undefined;

  const structuralChanges: StructuralChange[] = [];
  if (Array.isArray(newer.shots)) {
    const shotIndex = new Map(newer.shots.map((s, i) => [s.shotId, i]));
    active.rows.forEach((row, index) => {
      if (!row.sourceShotId) return;
      const at = shotIndex.get(row.sourceShotId);
      if (at === undefined) structuralChanges.push({ kind: 'removed', shotId: row.sourceShotId, rowId: row.id, fromIndex: index });
      else if (at !== index) structuralChanges.push({ kind: 'reordered', shotId: row.sourceShotId, rowId: row.id, fromIndex: index, toIndex: at });
    });
    const carried = new Set(active.rows.map((r) => r.sourceShotId));
    newer.shots.forEach((shot, index) => {
      if (!carried.has(shot.shotId)) structuralChanges.push({ kind: 'added', shotId: shot.shotId, toIndex: index });
    });
  }

  const items = active.rows.map((row): ScriptUpdateItem => {
    const base = { rowId: row.id, shotNumber: row.shotNumber, ...(row.sourceShotId ? { sourceShotId: row.sourceShotId } : {}) };
    const proposal = proposalFor(row, newer);
    if (!proposal || inLine(row, proposal)) return { ...base, disposition: 'unchanged', protectedFields: [] };
    const protectedFields = generatedFields.filter((f) => {
      const meta = row.fieldMetadata?.[f];
      return meta?.isUserProtected === true && meta.lastResolvedScriptRevisionId !== newer.id;
    });
    return { ...base, disposition: protectedFields.length > 0 ? 'needs-review' : 'safe-update', protectedFields, nextExcerpt: proposal.excerpt };
  });
  const count = <T>(list: T[], test: (x: T) => boolean) => list.filter(test).length;
  return {
    sourceNodeId,
    fromRevisionId: binding.sourceRevisionId,
    toRevisionId: newer.id,
    items,
    structuralChanges,
    unchangedCount: count(items, (i) => i.disposition === 'unchanged'),
    safeUpdateCount: count(items, (i) => i.disposition === 'safe-update'),
    needsReviewCount: count(items, (i) => i.disposition === 'needs-review'),
    addedCount: count(structuralChanges, (c) => c.kind === 'added'),
    removedCount: count(structuralChanges, (c) => c.kind === 'removed'),
    reorderedCount: count(structuralChanges, (c) => c.kind === 'reordered'),
  };
}

export type FieldChoice = 'keep-mine' | 'use-script';
export type ScriptUpdateChoices = Record<string, Partial<Record<GeneratedField, FieldChoice>>>;

/** Every protected field of every row that needs review has a choice. */
export const hasEveryChoice = (check: ScriptUpdateCheck, choices: ScriptUpdateChoices) =>
  check.items.every((item) => item.disposition !== 'needs-review' || item.protectedFields.every((f) => choices[item.rowId]?.[f]));

function withProposal(row: ProductionRow, proposal: Proposal): ProductionRow {
  const next: ProductionRow = { ...row, ...proposal.fields, shotRevisionId: crypto.randomUUID() };
  if (proposal.shot) {
    next.sourceShotId = proposal.shot.id;
    next.sourceShotFingerprint = proposal.shot.fingerprint;
  }
  if (proposal.anchor) next.scriptSourceAnchors = [{ ...proposal.anchor }];
  return next;
}

export function applyWorkbenchScriptUpdate(
  table: ProductionTable,
  check: ScriptUpdateCheck,
  newer: CreativeRevision,
  choices: ScriptUpdateChoices,
  now: number,
  includeStructure: boolean,
): ProductionTable {
  if (!hasEveryChoice(check, choices)) throw new Error('Every protected storyboard field requires an explicit update choice');
  const active = activeOf(table)!;
  const drafted = restoreProductionRevision(table, active.id, now);
  const items = new Map(check.items.map((i) => [i.rowId, i]));

  const updated = active.rows.map((row) => {
    const item = items.get(row.id);
    const proposal = proposalFor(row, newer);
    if (!item || item.disposition === 'unchanged' || !proposal) return row;
    const merged = mergeRegeneratedRow(row, withProposal(row, proposal));
    if (item.disposition === 'safe-update') return merged;
    const fieldMetadata = { ...merged.fieldMetadata };
    for (const field of item.protectedFields) {
      merged[field] = choices[row.id]?.[field] === 'use-script' ? proposal.fields[field] : row[field];
      fieldMetadata[field] = { isUserProtected: true, updatedAt: now, lastResolvedScriptRevisionId: newer.id };
    }
    return { ...merged, fieldMetadata, shotRevisionId: crypto.randomUUID() };
  });

  let rows = updated;
  if (includeStructure && Array.isArray(newer.shots)) {
    const byShot = new Map(updated.filter((r) => r.sourceShotId).map((r) => [r.sourceShotId!, r]));
    const planned = newer.shots.map((shot: ScriptShot, index) => {
      const carried = byShot.get(shot.shotId);
      if (carried) return carried;
      const empty = { ...createProductionRow(text(shot.displayNumber).trim() || index + 1), sourceShotId: shot.shotId };
      return withProposal(empty, proposalFor(empty, newer)!);
    });
    rows = [...planned, ...updated.filter((r) => !r.sourceShotId)];
  }

  const moveBinding = check.structuralChanges.length === 0 || includeStructure;
  const bindings = (active.scriptSourceBindings ?? []).map((b) =>
    moveBinding && b.sourceNodeId === check.sourceNodeId ? { ...b, sourceRevisionId: newer.id, createdAt: now } : b,
  );
  return updateProductionDraft(drafted, { rows, references: activeOf(drafted)?.references ?? [], scriptSourceBindings: bindings }, now);
}

/** The workbench's decision to keep its plan for `revisionId`, replacing any earlier one for that source. */
export function keepCurrentScriptPlan(table: ProductionTable, sourceNodeId: string, revisionId: string, now: number): ProductionTable {
  const others = (table.sourceReviewDecisions ?? []).filter((d) => d.sourceNodeId !== sourceNodeId);
  return { ...table, sourceReviewDecisions: [...others, { sourceNodeId, sourceRevisionId: revisionId, decision: 'keep-current', createdAt: now }] };
}
