// What the three documents share: the active revision and approval, which
// turns the active draft into "approved" and every other draft "superseded".
interface Revisioned<R> {
  activeRevisionId: string;
  revisions: R[];
}
interface Approvable {
  id: string;
  status: string;
  updatedAt: number;
  approvedAt?: number;
  approvalDecisionId?: string;
}

/** The revision named by `activeRevisionId`, else the first, else none. */
export function activeOf<R extends { id: string }>(doc: { activeRevisionId?: unknown; revisions: R[] }): R | undefined {
  const revisions = Array.isArray(doc.revisions) ? doc.revisions : [];
  return revisions.find((r) => r.id === doc.activeRevisionId) ?? revisions[0];
}

/** The document with its active revision replaced by `next` (appended when it is new). */
export function withRevision<D extends Revisioned<{ id: string }>>(doc: D, next: D['revisions'][number], makeActive = true): D {
  const exists = doc.revisions.some((r) => r.id === next.id);
  const revisions = exists ? doc.revisions.map((r) => (r.id === next.id ? next : r)) : [...doc.revisions, next];
  return { ...doc, revisions, activeRevisionId: makeActive ? next.id : doc.activeRevisionId };
}

export function approveActive<D extends Revisioned<R> & { approvedRevisionId: string | null }, R extends Approvable>(
  doc: D,
  now: number,
  decisionId?: string,
): D {
  const active = activeOf(doc);
  if (!active) return doc;
  const revisions = doc.revisions.map((r) => {
    if (r.id === active.id) {
      const approved = { ...r, status: 'approved', approvedAt: now, updatedAt: now };
      return decisionId === undefined ? approved : { ...approved, approvalDecisionId: decisionId };
    }
    return r.status === 'draft' ? { ...r, status: 'superseded' } : r;
  });
  return { ...doc, revisions, approvedRevisionId: active.id, activeRevisionId: active.id };
}
