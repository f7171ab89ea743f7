// Stand-in for the production documents' factories and revision operations that
// the canvas uses: new note, creative document and storyboard workbench data,
// the active revision of each, the document effects of a relationship and the
// node passport.
// Every operation answers new objects and leaves its input unchanged.
import { translate } from '../shell/i18n';

type Data = Record<string, unknown>;
type Revision = Record<string, unknown> & { id: string };

const newId = () => crypto.randomUUID();
const isObject = (v: unknown): v is Data => !!v && typeof v === 'object' && !Array.isArray(v);
const revisionsOf = (data: Data): Revision[] =>
  Array.isArray(data.revisions) ? (data.revisions.filter((r) => isObject(r) && typeof r.id === 'string') as Revision[]) : [];

export type CreativeDocumentKind = 'freeform' | 'creative-brief' | 'literary-script' | 'shot-script' | 'story-bible' | 'handoff-package';

export function createNoteDocument(markdown = '', now = Date.now()): Data {
  const id = newId();
  return { schemaVersion: 1, activeRevisionId: id, revisions: [{ id, markdown, status: 'working', createdAt: now, updatedAt: now }] };
}

function templateTitle(kind: string): string {
  const key = `node.creativeDocument.template.${kind}`;
  const text = translate(key);
  return text === key ? '' : text;
}

export function createCreativeDocument(kind: CreativeDocumentKind = 'freeform', now = Date.now()): Data {
  const id = newId();
  return {
    schemaVersion: 2,
    documentKind: kind,
    activeRevisionId: id,
    approvedRevisionId: null,
    revisions: [
      {
        id,
        status: 'draft',
        title: templateTitle(kind),
        sections: [],
        references: [],
        sourceBindings: [],
        documentSourceBindings: [],
        createdAt: now,
        updatedAt: now,
      },
    ],
  };
}

export function createWorkbenchDocument(now = Date.now()): Data {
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

export function documentKind(data: Data): string {
  return typeof data.documentKind === 'string' ? data.documentKind : 'freeform';
}

/** The revision named by `activeRevisionId`, else the first. */
export function activeRevision(data: Data): Revision | undefined {
  const revisions = revisionsOf(data);
  return revisions.find((r) => r.id === data.activeRevisionId) ?? revisions[0];
}
export const activeNoteRevision = activeRevision;
export const activeDocumentRevision = activeRevision;
export const activeWorkbenchRevision = activeRevision;

export function sealNoteRevision(noteData: Data, now = Date.now()): Data {
  const active = activeRevision(noteData);
  if (!active || active.status === 'sealed') return noteData;
  return {
    ...noteData,
    revisions: revisionsOf(noteData).map((r) => (r.id === active.id ? { ...r, status: 'sealed', sealedAt: now } : r)),
  };
}

/** Runs the change on a draft of the active revision, starting a new draft when the active one is not a draft. */
function onDraft(data: Data, now: number, change: (draft: Revision) => Revision | null): Data {
  const active = activeRevision(data);
  if (!active) return data;
  const isDraft = active.status === 'draft';
  const draft: Revision = isDraft ? active : { ...active, id: newId(), status: 'draft', createdAt: now };
  const changed = change(draft);
  if (!changed) return data;
  const updated = { ...changed, updatedAt: now };
  const revisions = isDraft
    ? revisionsOf(data).map((r) => (r.id === active.id ? updated : r))
    : [...revisionsOf(data), updated];
  return { ...data, activeRevisionId: updated.id, revisions };
}

const listOf = (value: unknown): Data[] => (Array.isArray(value) ? value.filter(isObject) : []);

export function bindTextSource(documentData: Data, source: { sourceNodeId: string; sourceRevisionId?: string }, now = Date.now()): Data {
  const exists = (r: Revision) =>
    listOf(r.sourceBindings).some((b) => b.sourceNodeId === source.sourceNodeId && b.sourceRevisionId === source.sourceRevisionId);
  const active = activeRevision(documentData);
  if (active && exists(active)) return documentData;
  return onDraft(documentData, now, (draft) => ({
    ...draft,
    sourceBindings: [...listOf(draft.sourceBindings), { id: newId(), ...source, createdAt: now }],
  }));
}

/** The markdown's first heading as the title, each second-level heading with its text as a section. */
function readMarkdown(markdown: string): { title: string; sections: Data[] } {
  let title = '';
  const sections: Data[] = [];
  let current: { heading: string; lines: string[] } | null = null;
  for (const line of markdown.split('\n')) {
    const h1 = /^#\s+(.*)$/.exec(line);
    const h2 = /^##\s+(.*)$/.exec(line);
    if (h1 && !title) title = h1[1]!.trim();
    else if (h2) {
      if (current) sections.push({ id: newId(), heading: current.heading, markdown: current.lines.join('\n').trim() });
      current = { heading: h2[1]!.trim(), lines: [] };
    } else if (current) current.lines.push(line);
    else if (line.trim()) current = { heading: '', lines: [line] };
  }
  if (current) sections.push({ id: newId(), heading: current.heading, markdown: current.lines.join('\n').trim() });
  return { title, sections };
}

export function setDocumentMarkdown(documentData: Data, markdown: string, _mode: 'fill-empty', now = Date.now()): Data {
  const kind = documentKind(documentData);
  if ((kind !== 'freeform' && kind !== 'literary-script') || !markdown.trim()) return documentData;
  const read = readMarkdown(markdown);
  return onDraft(documentData, now, (draft) => {
    const currentTitle = typeof draft.title === 'string' ? draft.title.trim() : '';
    const takesTitle = read.title && (!currentTitle || currentTitle === templateTitle(kind));
    return { ...draft, title: takesTitle ? read.title : draft.title, sections: read.sections };
  });
}

export function bindScriptSource(
  workbenchData: Data,
  source: { sourceNodeId: string; sourceRevisionId: string; sourceMode: 'approved' | 'draft' },
  now = Date.now(),
): Data {
  const active = activeRevision(workbenchData);
  const exists = (r: Revision) =>
    listOf(r.scriptSourceBindings).some((b) => b.sourceNodeId === source.sourceNodeId && b.sourceRevisionId === source.sourceRevisionId);
  if (active && exists(active)) return workbenchData;
  return onDraft(workbenchData, now, (draft) => ({
    ...draft,
    scriptSourceBindings: [...listOf(draft.scriptSourceBindings), { id: newId(), ...source, createdAt: now }],
  }));
}

const hasContent = (row: Data) =>
  Object.entries(row).some(([key, value]) => key !== 'id' && !key.startsWith('source') && typeof value === 'string' && value.trim() !== '');

export function shotsOf(scriptRevision: Data | undefined): Data[] {
  return listOf(scriptRevision?.shots);
}

export function rowsOf(workbenchRevision: Data | undefined): Data[] {
  return listOf(workbenchRevision?.rows);
}

export function fillWorkbenchRowsFromScript(workbenchData: Data, scriptRevision: Data, _mode: 'fill-empty', now = Date.now()): Data {
  const active = activeRevision(workbenchData);
  if (rowsOf(active).some(hasContent)) return workbenchData;
  const rows = shotsOf(scriptRevision).map((shot) => ({
    id: newId(),
    sourceShotId: shot.id,
    description: typeof shot.description === 'string' ? shot.description : typeof shot.markdown === 'string' ? shot.markdown : '',
  }));
  return onDraft(workbenchData, now, (draft) => ({ ...draft, rows }));
}

/** Frames for up to nine rows, the grid chosen by their count. */
const storyboardGrids: readonly [number, number][] = [
  [1, 1],
  [1, 2],
  [2, 2],
  [2, 2],
  [2, 3],
  [2, 3],
  [3, 3],
  [3, 3],
  [3, 3],
];
const maxDraftFrames = 9;

export function deriveStoryboardDraftFromWorkbench(
  storyboardGenData: Data,
  workbenchNodeId: string,
  workbenchRevision: Data | undefined,
  _mode: 'fill-empty',
  now = Date.now(),
): Data {
  const frames = listOf(storyboardGenData.frames);
  if (frames.some((f) => typeof f.description === 'string' && f.description.trim() !== '')) return storyboardGenData;
  const rows = rowsOf(workbenchRevision).filter(hasContent).slice(0, maxDraftFrames);
  if (rows.length === 0) return storyboardGenData;
  const [gridRows, gridCols] = storyboardGrids[rows.length - 1]!;
  return {
    ...storyboardGenData,
    gridRows,
    gridCols,
    frames: rows.map((row, index) => ({
      id: newId(),
      index,
      description: typeof row.description === 'string' ? row.description : '',
      referenceImageUrl: null,
    })),
    workbenchSourceBinding: {
      sourceNodeId: workbenchNodeId,
      sourceRevisionId: workbenchRevision?.id ?? '',
      rowIds: rows.map((row) => row.id),
      createdAt: now,
    },
  };
}

export interface NodePassport {
  displayName: string;
  category: string;
  lifecycleStatus: string;
  relationSummary: { incoming: { nodeId: string; roles: string[] }[]; outgoing: { nodeId: string; roles: string[] }[] };
  warnings: string[];
}

const passportCategories: Record<string, string> = {
  textNode: 'text',
  creativeScriptNode: 'formal-content',
  storyboardWorkbenchNode: 'workbench',
  imageNode: 'generation-task',
  storyboardGenNode: 'generation-task',
  videoGenNode: 'generation-task',
  musicGenNode: 'generation-task',
  ttsGenNode: 'generation-task',
  storyboardNode: 'asset-collection',
  director3dNode: 'spatial-tool',
  groupNode: 'organization',
  shotBridgeNode: 'organization',
};
const mediaKeys = ['imageUrl', 'videoUrl', 'audioUrl'];

interface PassportNode {
  id: string;
  type?: string;
  data: Data;
}
interface PassportEdge {
  source: string;
  target: string;
  data?: Data;
}

/** What the passport panel shows of a node: its kind, its state, its relationships and what needs attention. */
export function describeNodePassport(node: PassportNode, edges: readonly PassportEdge[]): NodePassport {
  const type = node.type ?? '';
  const data = node.data ?? {};
  const category = passportCategories[type] ?? 'media-asset';
  let lifecycleStatus = 'ready';
  if (category === 'generation-task') lifecycleStatus = data.isGenerating === true ? 'running' : data.generationError ? 'failed' : 'ready';
  else if (category === 'media-asset') lifecycleStatus = mediaKeys.some((k) => typeof data[k] === 'string' && data[k]) ? 'available' : 'empty';
  else {
    const status = activeRevision(data)?.status;
    if (typeof status === 'string') lifecycleStatus = status;
  }
  const roles = (edge: PassportEdge) =>
    Array.isArray(edge.data?.relations) ? (edge.data.relations as Data[]).map((r) => String(r.role ?? '')).filter(Boolean) : [];
  const warnings: string[] = [];
  if (category === 'generation-task' && data.generationError) warnings.push('generation-failed');
  if (type === 'storyboardWorkbenchNode' && !edges.some((e) => e.target === node.id && roles(e).includes('script-to-workbench'))) {
    warnings.push('missing-script-source');
  }
  const name = typeof data.displayName === 'string' ? data.displayName : '';
  return {
    displayName: name,
    category,
    lifecycleStatus,
    relationSummary: {
      incoming: edges.filter((e) => e.target === node.id).map((e) => ({ nodeId: e.source, roles: roles(e) })),
      outgoing: edges.filter((e) => e.source === node.id).map((e) => ({ nodeId: e.target, roles: roles(e) })),
    },
    warnings,
  };
}
