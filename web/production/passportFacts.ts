// What the agent's passport says of production's documents beyond what every
// node's says: a note's, a document's and a workbench's status and current
// revision, the content their fingerprint follows, and the sections, shots and
// rows the agent can name. Each is read from the active revision.
import { activeOf } from '../documents';
import type { NodeData, PassportFacts } from '../zezaze/defineNode';

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const list = (v: unknown): NodeData[] => (Array.isArray(v) ? v.filter((x): x is NodeData => !!x && typeof x === 'object') : []);
const activeRevisionOf = (data: NodeData) => activeOf({ activeRevisionId: text(data.activeRevisionId), revisions: list(data.revisions) as (NodeData & { id: string })[] });

/** Approved while the active revision is the approved one, else that revision's own status; empty without one. */
function approvalLifecycle(data: NodeData) {
  const active = activeRevisionOf(data);
  return { status: !active ? 'empty' : data.approvedRevisionId === active.id ? 'approved' : text(active.status), revisionId: active?.id };
}

export const notePassport: PassportFacts = {
  category: 'text',
  lifecycle(data) {
    const active = activeRevisionOf(data);
    return { status: active ? text(active.status) : 'empty', revisionId: active?.id };
  },
  content(data) {
    const active = activeRevisionOf(data);
    return { revisionId: active?.id ?? '', markdown: text(active?.markdown) };
  },
};

export const documentPassport: PassportFacts = {
  category: 'formal-content',
  lifecycle: approvalLifecycle,
  content(data) {
    const active = activeRevisionOf(data);
    return {
      documentKind: text(data.documentKind),
      revisionId: active?.id ?? '',
      title: text(active?.title),
      sections: list(active?.sections).map((s) => [text(s.id), text(s.content)]),
      shots: list(active?.shots).map((s) => [s.shotId, s.displayNumber, s.scene, s.action, s.dialogue, s.emotion, s.visualIntent].map(text)),
    };
  },
  scopes(data) {
    const active = activeRevisionOf(data);
    if (data.documentKind === 'shot-script') return list(active?.shots).map((s) => ({ kind: 'shot', id: text(s.shotId), label: text(s.displayNumber) || text(s.shotId) }));
    return list(active?.sections).map((s) => ({ kind: 'section', id: text(s.id), label: text(s.title) || text(s.id) }));
  },
  documentKind: (data) => text(data.documentKind),
};

export const workbenchPassport: PassportFacts = {
  category: 'workbench',
  lifecycle(data) {
    const state = approvalLifecycle(data);
    const active = activeRevisionOf(data);
    if (!active) return state;
    const records = (data.productionByRowId ?? {}) as Record<string, NodeData>;
    const inReview = list(active.rows).filter((row) => records[text(row.id)]?.status === 'review').length;
    return inReview > 0 ? { ...state, warnings: [`${inReview}-video-candidates-awaiting-review`] } : state;
  },
  content(data) {
    const active = activeRevisionOf(data);
    return { revisionId: active?.id ?? '', rows: list(active?.rows).map((r) => [r.id, r.shotRevisionId, r.visualDescription, r.videoPrompt].map(text)) };
  },
  scopes: (data) => list(activeRevisionOf(data)?.rows).map((r) => ({ kind: 'shot', id: text(r.id), label: text(r.shotNumber) || text(r.id) })),
};
