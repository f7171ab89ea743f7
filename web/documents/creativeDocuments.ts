// Creative documents: six kinds with their first revision, drafts forked from
// approved revisions, restore, approval, text-source bindings and the Markdown
// import. Every operation returns a new document and leaves its input as it was.
import { translate } from '../shell/i18n';
import { activeOf, approveActive, withRevision } from './revisions';
import {
  newId,
  type CreativeDocument,
  type CreativeDocumentKind,
  type CreativeRevision,
  type DocumentSection,
  type ProductionReference,
  type ScriptShot,
  type TextSourceBinding,
  type DocumentSourceBinding,
} from './types';

export const creativeDocumentKinds: readonly CreativeDocumentKind[] = [
  'freeform',
  'creative-brief',
  'literary-script',
  'shot-script',
  'story-bible',
  'handoff-package',
];

const templateSections: Partial<Record<CreativeDocumentKind, readonly string[]>> = {
  'creative-brief': ['premise', 'audience', 'delivery-specification', 'creative-goal', 'style-direction', 'constraints', 'open-questions'],
  'story-bible': ['visual-language', 'palette-lighting', 'character-rules', 'scene-rules', 'camera-rules', 'reference-assets'],
  'handoff-package': [
    'project-summary',
    'shot-timeline',
    'media-assets',
    'audio-assets',
    'versions-provenance',
    'specifications-cost',
    'review-open-items',
  ],
};
const legacyKinds: Record<string, CreativeDocumentKind> = { script: 'literary-script', 'style-bible': 'story-bible' };
const freeSectionCount = 3;
const firstShotCount = 3;
/** Title of text that comes before the first section heading. */
const bodySectionTitle = '正文';

export function normalizeDocumentKind(value: unknown): CreativeDocumentKind {
  if (typeof value !== 'string') return 'freeform';
  if ((creativeDocumentKinds as readonly string[]).includes(value)) return value as CreativeDocumentKind;
  return legacyKinds[value] ?? 'freeform';
}

export function getDocumentKind(doc: { schemaVersion?: unknown; documentKind?: unknown; templateId?: unknown }): CreativeDocumentKind {
  return normalizeDocumentKind(doc.schemaVersion === 2 && doc.documentKind !== undefined ? doc.documentKind : (doc.templateId ?? doc.documentKind));
}

export const kindName = (kind: CreativeDocumentKind) => translate(`node.creativeDocument.template.${kind}`);

export function createScriptShot(number: number | string = 1): ScriptShot {
  return { shotId: newId(), displayNumber: String(number), scene: '', narrativeSource: '', action: '', dialogue: '', emotion: '', visualIntent: '' };
}

function firstSections(kind: CreativeDocumentKind): DocumentSection[] {
  if (kind === 'shot-script') return [];
  const template = templateSections[kind];
  if (template) return template.map((id) => ({ id, content: '', required: true }));
  return Array.from({ length: freeSectionCount }, (_, i) => ({
    id: newId(),
    title: translate('node.creativeDocument.defaultSectionTitle', { number: i + 1 }),
    content: '',
    required: false,
  }));
}

export function createCreativeRevision(kind: CreativeDocumentKind, now = Date.now()): CreativeRevision {
  const revision: CreativeRevision = {
    id: newId(),
    title: kindName(kind),
    status: 'draft',
    sections: firstSections(kind),
    references: [],
    sourceBindings: [],
    documentSourceBindings: [],
    createdAt: now,
    updatedAt: now,
  };
  if (kind === 'shot-script') revision.shots = Array.from({ length: firstShotCount }, (_, i) => createScriptShot(i + 1));
  return revision;
}

export function createCreativeDocument(kind: unknown = 'freeform', now = Date.now()): CreativeDocument {
  const documentKind = normalizeDocumentKind(kind);
  const revision = createCreativeRevision(documentKind, now);
  return { schemaVersion: 2, documentKind, activeRevisionId: revision.id, approvedRevisionId: null, revisions: [revision] };
}

/** A new draft copied from `from`; the approval's decision stays with the approved revision. */
function copyAsDraft(from: CreativeRevision, now: number): CreativeRevision {
  const { approvedAt: _approvedAt, approvalDecisionId: _decision, ...rest } = from;
  const copy: CreativeRevision = {
    ...rest,
    id: newId(),
    status: 'draft',
    sections: (from.sections ?? []).map((s) => ({ ...s })),
    references: (from.references ?? []).map((r) => ({ ...r })),
    sourceBindings: (from.sourceBindings ?? []).map((b) => ({ ...b })),
    createdAt: now,
    updatedAt: now,
    parentRevisionId: from.id,
  };
  if (from.shots) copy.shots = from.shots.map((s) => ({ ...s }));
  if (from.documentSourceBindings) copy.documentSourceBindings = from.documentSourceBindings.map((b) => ({ ...b }));
  return copy;
}

export function ensureCreativeDraft(doc: CreativeDocument, now = Date.now()): CreativeDocument {
  const active = activeOf(doc);
  if (!active) return { ...doc, ...createCreativeDocument(getDocumentKind(doc), now) };
  if (active.status === 'draft') return doc;
  return withRevision(doc, copyAsDraft(active, now));
}

export function forkCreativeDraft(doc: CreativeDocument, now = Date.now()): CreativeDocument {
  const active = activeOf(doc);
  if (!active) return { ...doc, ...createCreativeDocument(getDocumentKind(doc), now) };
  return withRevision(doc, copyAsDraft(active, now));
}

export interface CreativeDraftPatch {
  sections: DocumentSection[];
  references?: ProductionReference[];
  shots?: ScriptShot[];
  title?: string;
  sourceBindings?: TextSourceBinding[];
  documentSourceBindings?: DocumentSourceBinding[];
}

export function updateCreativeDraft(doc: CreativeDocument, patch: CreativeDraftPatch, now = Date.now()): CreativeDocument {
  const drafted = ensureCreativeDraft(doc, now);
  const active = activeOf(drafted)!;
  const next: CreativeRevision = {
    ...active,
    sections: patch.sections.map((s) => ({ ...s })),
    references: (patch.references ?? []).map((r) => ({ ...r })),
    updatedAt: now,
  };
  if (patch.shots !== undefined) next.shots = patch.shots.map((s) => ({ ...s }));
  if (patch.title !== undefined) next.title = patch.title;
  if (patch.sourceBindings !== undefined) next.sourceBindings = patch.sourceBindings.map((b) => ({ ...b }));
  if (patch.documentSourceBindings !== undefined) next.documentSourceBindings = patch.documentSourceBindings.map((b) => ({ ...b }));
  return withRevision(drafted, next);
}

export function restoreCreativeRevision(doc: CreativeDocument, revisionId: string, now = Date.now()): CreativeDocument {
  const source = doc.revisions.find((r) => r.id === revisionId);
  if (!source) throw new Error('Cannot restore a missing creative document revision');
  return withRevision(doc, copyAsDraft(source, now));
}

export function approveCreativeDocument(doc: CreativeDocument, now = Date.now(), decisionId?: string): CreativeDocument {
  return approveActive(doc, now, decisionId);
}

export function addTextSourceBinding(
  doc: CreativeDocument,
  binding: { sourceNodeId: string; sourceRevisionId: string; start?: number; end?: number },
  now = Date.now(),
): CreativeDocument {
  const drafted = ensureCreativeDraft(doc, now);
  const active = activeOf(drafted)!;
  const same = (b: TextSourceBinding) =>
    b.sourceNodeId === binding.sourceNodeId && b.sourceRevisionId === binding.sourceRevisionId && b.start === binding.start && b.end === binding.end;
  const bindings = active.sourceBindings ?? [];
  if (bindings.some(same)) return drafted;
  return updateCreativeDraft(
    drafted,
    {
      sections: active.sections,
      references: active.references,
      sourceBindings: [...bindings, { ...binding, id: newId(), createdAt: now }],
    },
    now,
  );
}

const headingPattern = /^(#{1,6})[ \t]+(.*)$/;

export function parseMarkdownSections(markdown: string): { title?: string; sections: DocumentSection[] } {
  const text = markdown.trim();
  if (!text) return { sections: [] };
  let title: string | undefined;
  const sections: DocumentSection[] = [];
  let heading: string | undefined;
  let lines: string[] = [];
  const close = () => {
    const content = lines.join('\n').trim();
    if (heading !== undefined || content) {
      const n = sections.length + 1;
      const named = heading === undefined ? bodySectionTitle : heading.trim() || `章节标题 ${n}`;
      sections.push({ id: `source-section-${n}`, title: named, content, required: false });
    }
    lines = [];
  };
  for (const line of text.split(/\r?\n/)) {
    const match = headingPattern.exec(line);
    const level = match ? match[1]!.length : 0;
    if (level === 1 && title === undefined) {
      title = match![2]!.trim();
    } else if (level === 1 || level === 2) {
      close();
      heading = match![2]!;
    } else {
      lines.push(line);
    }
  }
  close();
  if (sections.length === 0) sections.push({ id: 'source-section-1', title: bodySectionTitle, content: text, required: false });
  return title === undefined ? { sections } : { title, sections };
}

export function importMarkdownIntoDocument(
  doc: CreativeDocument,
  markdown: string,
  mode: 'fill-empty' | 'replace' = 'fill-empty',
  now = Date.now(),
): CreativeDocument {
  const kind = getDocumentKind(doc);
  if ((kind !== 'freeform' && kind !== 'literary-script') || !markdown.trim()) return doc;
  const drafted = ensureCreativeDraft(doc, now);
  const active = activeOf(drafted)!;
  const parsed = parseMarkdownSections(markdown);
  const current = (active.title ?? '').trim();
  const titleIsPlaceholder = !current || current === translate('node.creativeDocument.defaultTitle') || current === kindName(kind);
  const title = parsed.title !== undefined && (mode === 'replace' || titleIsPlaceholder) ? parsed.title : active.title;
  const hasContent = (active.sections ?? []).some((s) => (s.content ?? '').trim() !== '');
  const sections = mode === 'replace' || !hasContent ? parsed.sections : active.sections;
  return updateCreativeDraft(drafted, { sections, references: active.references, title }, now);
}
