// "Update draft from source": a freeform or literary-script document re-reads
// the text note it was last bound to, into its draft (never an approved revision).
import { activeOf, addTextSourceBinding, getActiveTextRevision, getDocumentKind, importMarkdownIntoDocument, type CreativeDocument, type TextDocument } from '../documents';

interface SourceNode {
  id: string;
  type?: string;
  data: Record<string, unknown>;
}

/** The document with its title and sections replaced from its last bound text note; the document itself when there is nothing to read. */
export function updateDraftFromSource(doc: CreativeDocument, nodes: readonly SourceNode[], now = Date.now()): CreativeDocument {
  const kind = getDocumentKind(doc);
  if (kind !== 'freeform' && kind !== 'literary-script') return doc;
  const binding = activeOf(doc)?.sourceBindings?.at(-1);
  if (!binding) return doc;
  const source = nodes.find((n) => n.id === binding.sourceNodeId);
  if (source?.type !== 'textNode') return doc;
  const text = getActiveTextRevision(source.data as Partial<TextDocument>);
  if (!text || !text.markdown.trim()) return doc;
  const bound = binding.sourceRevisionId === text.id ? doc : addTextSourceBinding(doc, { sourceNodeId: source.id, sourceRevisionId: text.id }, now);
  return importMarkdownIntoDocument(bound, text.markdown, 'replace', now);
}
