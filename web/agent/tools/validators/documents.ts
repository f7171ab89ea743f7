// Creative documents: a freeform document, section patches, the specialised
// kinds with their templates, a derivation of another kind, completeness, and
// the formal approval of a document's or a production table's revision.
import {
  activeOf,
  approveCreativeDocument,
  approveProductionTable,
  createCreativeDocument,
  forkCreativeDraft,
  getDocumentKind,
  newId,
  type CreativeDocument,
  type CreativeRevision,
  type ProductionTable,
} from '../../../production';
import { isObject, isOneOf, isText, nonBlank, rejected, type Data, type Rejected, type ScopeEntry } from './shared';

export const specializedDocumentKinds = ['creative-brief', 'literary-script', 'shot-script', 'story-bible', 'handoff-package'] as const;
const shotTextFields = ['displayNumber', 'scene', 'narrativeSource', 'action', 'dialogue', 'emotion', 'visualIntent'] as const;
const requiredShotFields = shotTextFields.filter((f) => f !== 'dialogue');

const asDocument = (data: Data) => data as CreativeDocument;
const withActive = (doc: CreativeDocument, change: (revision: CreativeRevision) => CreativeRevision): CreativeDocument => ({
  ...doc,
  revisions: doc.revisions.map((r) => (r.id === doc.activeRevisionId ? change(r) : r)),
});

export function createCreativeDocumentActionVNext(input: Data, now: number) {
  if (!nonBlank(input.title)) return rejected('invalid-title');
  if (!nonBlank(input.content)) return rejected('invalid-content');
  const title = input.title.trim();
  const content = input.content;
  const doc = withActive(createCreativeDocument('freeform', now), (r) => ({
    ...r,
    title,
    references: [],
    sections: r.sections.map((s, i) => (i === 0 ? { ...s, content } : s)),
  }));
  return { status: 'created' as const, data: { ...doc, displayName: title } as Data, title, content, revisionId: doc.activeRevisionId };
}

export function patchCreativeDocumentActionVNext(document: Data, input: unknown, scope: readonly ScopeEntry[] | undefined, targetId: string, now: number) {
  const patches = isObject(input) && Array.isArray(input.patches) ? (input.patches as unknown[]) : [];
  const valid = isObject(input) && nonBlank(input.targetRevisionId) && patches.length > 0 && patches.every((p) => isObject(p) && nonBlank(p.sectionId) && isText(p.content));
  if (!valid) return rejected('invalid-patch-input');
  const doc = asDocument(document);
  const active = activeOf(doc);
  if (!active || active.id !== (input as Data).targetRevisionId) return rejected('stale-target-version');
  const typed = patches as { sectionId: string; content: string }[];
  const ids = typed.map((p) => p.sectionId);
  if (new Set(ids).size !== ids.length) return rejected('duplicate-section-patch');
  const entries = scope ?? [];
  const rows = entries.map((e) => e.rowId);
  const scoped = entries.every((e) => e.targetId === targetId && nonBlank(e.rowId) && e.fields?.length === 1 && e.fields[0] === 'content');
  if (!scoped || new Set(rows).size !== rows.length) return rejected('invalid-change-scope');
  if (rows.length !== ids.length || !ids.every((id) => rows.includes(id))) return rejected('change-outside-declared-scope');
  if (!ids.every((id) => active.sections.some((s) => s.id === id))) return rejected('missing-section');
  const forked = forkCreativeDraft(doc, now);
  const next = withActive(forked, (r) => ({ ...r, updatedAt: now, sections: r.sections.map((s) => ({ ...s, content: typed.find((p) => p.sectionId === s.id)?.content ?? s.content })) }));
  return { status: 'updated' as const, data: next, previousRevisionId: active.id, revisionId: next.activeRevisionId, changedSectionIds: ids };
}

export function createSpecializedDocumentActionVNext(input: Data, now: number) {
  const kind = input.documentKind;
  if (!isOneOf(specializedDocumentKinds, kind)) return rejected('invalid-document-kind');
  if (!nonBlank(input.title)) return rejected('invalid-title');
  if (!nonBlank(input.creationReason)) return rejected('invalid-creation-reason');
  const title = input.title.trim();
  const template = createCreativeDocument(kind, now);
  const revision = activeOf(template)!;
  let filled: CreativeRevision;
  if (kind === 'shot-script') {
    const shots = input.shots;
    const shotsValid =
      Array.isArray(shots) &&
      shots.length > 0 &&
      shots.every((s) => isObject(s) && shotTextFields.every((f) => isText(s[f])) && requiredShotFields.every((f) => nonBlank(s[f])));
    if (!shotsValid) return rejected('invalid-shots');
    if (input.sections !== undefined) return rejected('invalid-sections');
    filled = { ...revision, title, references: [], sections: [], shots: (shots as Data[]).map((s) => ({ shotId: newId(), ...Object.fromEntries(shotTextFields.map((f) => [f, s[f]])) })) as CreativeRevision['shots'] };
  } else {
    const sections = input.sections;
    const titles = Array.isArray(sections) ? sections.map((s) => (isObject(s) && nonBlank(s.title) ? s.title.trim().toLowerCase() : '')) : [];
    const sectionsValid =
      Array.isArray(sections) &&
      sections.length === revision.sections.length &&
      sections.every((s) => isObject(s) && nonBlank(s.title) && nonBlank(s.content)) &&
      new Set(titles).size === titles.length;
    if (!sectionsValid) return rejected('invalid-sections');
    if (input.shots !== undefined) return rejected('invalid-shots');
    const given = sections as { title: string; content: string }[];
    filled = { ...revision, title, references: [], sections: revision.sections.map((s, i) => ({ ...s, title: given[i]!.title.trim(), content: given[i]!.content })) };
  }
  const data: Data = { ...template, revisions: [filled], displayName: title, creationReason: input.creationReason.trim() };
  return { status: 'created' as const, data, title, documentKind: kind as string, revisionId: filled.id };
}

export function isDocumentContentComplete(data: Data): boolean {
  const revision = activeOf(asDocument(data));
  if (!revision) return false;
  if (getDocumentKind(data) === 'shot-script') {
    const shots = revision.shots ?? [];
    return shots.length > 0 && shots.every((s) => requiredShotFields.every((f) => nonBlank(s[f])));
  }
  return revision.sections.length > 0 && revision.sections.every((s) => nonBlank(s.content));
}

export function deriveCreativeDocumentActionVNext(sourceId: string, source: Data, input: Data, now: number) {
  const created = createSpecializedDocumentActionVNext(input, now);
  if (created.status !== 'created') return created;
  if (created.documentKind === getDocumentKind(source)) return rejected('same-document-kind');
  const sourceRevisionId = activeOf(asDocument(source))?.id ?? '';
  const doc = withActive(asDocument(created.data), (r) => ({
    ...r,
    references: [],
    documentSourceBindings: [{ id: newId(), sourceNodeId: sourceId, sourceRevisionId, createdAt: now }],
  }));
  return { status: 'derived' as const, data: doc, title: created.title, documentKind: created.documentKind, sourceRevisionId, revisionId: created.revisionId };
}

function approve(data: Data, input: unknown, apply: (data: Data) => Data): { status: 'approved'; data: Data; revisionId: string } | Rejected {
  if (!isObject(input) || !nonBlank(input.targetRevisionId)) return rejected('invalid-approval-input');
  const active = activeOf(data as CreativeDocument);
  if (!active || active.id !== input.targetRevisionId) return rejected('stale-target-version');
  if (active.status === 'approved' && data.approvedRevisionId === active.id) return rejected('already-approved');
  return { status: 'approved', data: apply(data), revisionId: active.id };
}

export const approveCreativeDocumentActionVNext = (data: Data, input: unknown, decisionId: string, now: number) =>
  approve(data, input, (d) => approveCreativeDocument(asDocument(d), now, decisionId));
export const approveProductionTableActionVNext = (data: Data, input: unknown, decisionId: string, now: number) =>
  approve(data, input, (d) => approveProductionTable(d as ProductionTable, now, decisionId));
