// The data of a new note for the agent's note-creating actions: a title and
// Markdown content checked for their types, and a text document holding the content.
import { createTextDocument } from '../documents';

/** Title of a note created without one. */
const defaultNoteTitle = '文本';

export type NoteActionResult =
  | { status: 'created'; title: string; content: string; data: Record<string, unknown> }
  | { status: 'rejected'; reasonCode: 'invalid-title' | 'invalid-content' };

export function createZezazeNoteActionVNext(input: { title?: unknown; content?: unknown }, now = Date.now()): NoteActionResult {
  if ('title' in input && input.title !== undefined && typeof input.title !== 'string') return { status: 'rejected', reasonCode: 'invalid-title' };
  if ('content' in input && input.content !== undefined && typeof input.content !== 'string') return { status: 'rejected', reasonCode: 'invalid-content' };
  const title = (typeof input.title === 'string' ? input.title.trim() : '') || defaultNoteTitle;
  const content = typeof input.content === 'string' ? input.content : '';
  return { status: 'created', title, content, data: { ...createTextDocument(content, now), displayName: title } };
}
