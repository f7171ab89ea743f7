// Text notes: a working revision edited in place, sealed before another node
// binds to it, and a new working revision for writing after a seal.
import { activeOf, withRevision } from './revisions';
import { newId, type TextDocument, type TextRevision } from './types';

export function createTextDocument(markdown = '', now = Date.now()): TextDocument {
  const id = newId();
  return { schemaVersion: 1, activeRevisionId: id, revisions: [{ id, markdown, status: 'working', createdAt: now, updatedAt: now }] };
}

const revisionsOf = (doc: Partial<TextDocument>): TextRevision[] => (Array.isArray(doc.revisions) ? doc.revisions : []);

export const getActiveTextRevision = (doc: Partial<TextDocument>): TextRevision | undefined =>
  activeOf({ activeRevisionId: String(doc.activeRevisionId ?? ''), revisions: revisionsOf(doc) });

export function writeTextDocument<D extends Partial<TextDocument>>(doc: D, markdown: string, now = Date.now()): D & TextDocument {
  const active = getActiveTextRevision(doc);
  const base = { ...doc, revisions: revisionsOf(doc) } as TextDocument;
  if (!active) return { ...doc, ...createTextDocument(markdown, now) };
  if (active.status === 'working') return withRevision(base, { ...active, markdown, updatedAt: now }) as D & TextDocument;
  const next: TextRevision = { id: newId(), markdown, status: 'working', createdAt: now, updatedAt: now, parentRevisionId: active.id };
  return withRevision(base, next) as D & TextDocument;
}

export function sealTextDocument<D extends Partial<TextDocument>>(doc: D, now = Date.now()): D {
  const active = getActiveTextRevision(doc);
  if (!active || active.status === 'sealed') return doc;
  const base = { ...doc, revisions: revisionsOf(doc) } as TextDocument;
  const sealed: TextRevision = { ...active, status: 'sealed', sealedAt: now, updatedAt: now };
  return withRevision(base, sealed) as D;
}

export const getTextMarkdown = (doc: Partial<TextDocument>): string => getActiveTextRevision(doc)?.markdown ?? '';

export function getTextFingerprint(doc: Partial<TextDocument>): string | undefined {
  const active = getActiveTextRevision(doc);
  return active ? `text:${active.id}:${active.updatedAt}` : undefined;
}
