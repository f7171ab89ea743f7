// The canvas's use of the production documents: new note, creative document
// and workbench data, the active revision of each, the document effects of a
// relationship (through the document model) and the node passport.
// Every operation answers new objects and leaves its input unchanged.
import { addTextSourceBinding, getDocumentKind, importMarkdownIntoDocument } from './creativeDocuments';
import { addScriptSourceBinding, createProductionTable, updateProductionDraft } from './productionTables';
import { activeOf } from './revisions';
import { createTextDocument, sealTextDocument } from './textDocuments';
import type { CreativeDocument, ProductionRevision, ProductionTable, ScriptShot } from './types';
import { buildStoryboardGridFrames, planShotScriptRows } from './planners';
import type { Data } from '../shell/records';

type Revision = Record<string, unknown> & { id: string };

const isObject = (v: unknown): v is Data => !!v && typeof v === 'object' && !Array.isArray(v);
const revisionsOf = (data: Data): Revision[] =>
  Array.isArray(data.revisions) ? (data.revisions.filter((r) => isObject(r) && typeof r.id === 'string') as Revision[]) : [];

export const createNoteDocument = (markdown = '', now = Date.now()): Data => createTextDocument(markdown, now);

export const documentKind = (data: Data): string => getDocumentKind(data);

/** The revision named by `activeRevisionId`, else the first. */
export function activeRevision(data: Data): Revision | undefined {
  const revisions = revisionsOf(data);
  return revisions.find((r) => r.id === data.activeRevisionId) ?? revisions[0];
}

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

export function shotsOf(scriptRevision: Data | undefined): Data[] {
  return listOf(scriptRevision?.shots);
}

export function rowsOf(workbenchRevision: Data | undefined): Data[] {
  return listOf(workbenchRevision?.rows);
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const keptRowFields = ['scene', 'visualDescription', 'dialogue', 'imagePrompt', 'videoPrompt'];
const hasContent = (row: Data) => keptRowFields.some((field) => text(row[field]).trim() !== '');

/** Rows planned from the script, unless a row already holds content. */
export function fillWorkbenchRowsFromScript(workbenchData: Data, scriptRevision: Data, _mode: 'fill-empty', now = Date.now()): Data {
  if (rowsOf(activeRevision(workbenchData)).some(hasContent)) return workbenchData;
  const table = workbenchData as ProductionTable;
  const { rows } = planShotScriptRows(scriptRevision as { shots?: ScriptShot[] });
  return updateProductionDraft(table, { rows, references: activeOf(table)?.references ?? [] }, now);
}

export function deriveStoryboardDraftFromWorkbench(
  storyboardGenData: Data,
  workbenchNodeId: string,
  workbenchRevision: Data | undefined,
  mode: 'fill-empty',
  now = Date.now(),
): Data {
  return buildStoryboardGridFrames(storyboardGenData, workbenchNodeId, workbenchRevision as ProductionRevision | undefined, mode, now);
}
