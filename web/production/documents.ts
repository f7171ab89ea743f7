// The canvas's use of the production documents: new note, creative document
// and workbench data, the active revision of each, the document effects of a
// relationship (through the document model) and the node passport.
// Every operation answers new objects and leaves its input unchanged.
import {
  activeOf,
  addScriptSourceBinding,
  createProductionRow,
  updateProductionDraft,
  addTextSourceBinding,
  createProductionTable,
  createTextDocument,
  getDocumentKind,
  importMarkdownIntoDocument,
  sealTextDocument,
  type CreativeDocument,
  type ProductionTable,
} from './model';

type Data = Record<string, unknown>;
type Revision = Record<string, unknown> & { id: string };

const newId = () => crypto.randomUUID();
const isObject = (v: unknown): v is Data => !!v && typeof v === 'object' && !Array.isArray(v);
const revisionsOf = (data: Data): Revision[] =>
  Array.isArray(data.revisions) ? (data.revisions.filter((r) => isObject(r) && typeof r.id === 'string') as Revision[]) : [];

export const createNoteDocument = (markdown = '', now = Date.now()): Data => createTextDocument(markdown, now);

export const createWorkbenchDocument = (now = Date.now()): Data => createProductionTable(now);

export const documentKind = (data: Data): string => getDocumentKind(data);

/** The revision named by `activeRevisionId`, else the first. */
export function activeRevision(data: Data): Revision | undefined {
  const revisions = revisionsOf(data);
  return revisions.find((r) => r.id === data.activeRevisionId) ?? revisions[0];
}
export const activeNoteRevision = activeRevision;
export const activeDocumentRevision = activeRevision;
export const activeWorkbenchRevision = activeRevision;

export const sealNoteRevision = (noteData: Data, now = Date.now()): Data => sealTextDocument(noteData, now);

const listOf = (value: unknown): Data[] => (Array.isArray(value) ? value.filter(isObject) : []);

export function bindTextSource(documentData: Data, source: { sourceNodeId: string; sourceRevisionId?: string }, now = Date.now()): Data {
  return addTextSourceBinding(documentData as CreativeDocument, { sourceNodeId: source.sourceNodeId, sourceRevisionId: source.sourceRevisionId ?? '' }, now);
}

export function setDocumentMarkdown(documentData: Data, markdown: string, mode: 'fill-empty' | 'replace', now = Date.now()): Data {
  return importMarkdownIntoDocument(documentData as CreativeDocument, markdown, mode, now);
}

export function bindScriptSource(
  workbenchData: Data,
  source: { sourceNodeId: string; sourceRevisionId: string; sourceMode: 'approved' | 'draft' },
  now = Date.now(),
): Data {
  return addScriptSourceBinding(workbenchData as ProductionTable, source, now);
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const rowContentFields = ['scene', 'shotSize', 'camera', 'visualDescription', 'dialogue', 'soundDirection', 'imagePrompt', 'videoPrompt'];
const hasContent = (row: Data) => rowContentFields.some((field) => text(row[field]).trim() !== '');

export function shotsOf(scriptRevision: Data | undefined): Data[] {
  return listOf(scriptRevision?.shots);
}

export function rowsOf(workbenchRevision: Data | undefined): Data[] {
  return listOf(workbenchRevision?.rows);
}

export function fillWorkbenchRowsFromScript(workbenchData: Data, scriptRevision: Data, _mode: 'fill-empty', now = Date.now()): Data {
  const active = activeRevision(workbenchData);
  if (rowsOf(active).some(hasContent)) return workbenchData;
  const rows = shotsOf(scriptRevision).map((shot, index) => {
    const row = {
      ...createProductionRow(text(shot.displayNumber) || index + 1),
      scene: text(shot.scene),
      visualDescription: text(shot.visualIntent) || text(shot.action),
      dialogue: text(shot.dialogue),
    };
    return text(shot.shotId) ? { ...row, sourceShotId: text(shot.shotId) } : row;
  });
  const table = workbenchData as ProductionTable;
  return updateProductionDraft(table, { rows, references: activeOf(table)?.references ?? [] }, now);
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
      description: text(row.visualDescription),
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
