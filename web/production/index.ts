// The production documents' public face: the document model and the canvas's
// use of it (the cards and the group menu are in views.ts).
export * from '../documents';
export { createZezazeNoteActionVNext, type NoteActionResult } from './noteAction';
export * from './spreadsheetImport';
export * from './approvals';
export * from './shotBridges';
export * from './workbench';
export * from './scriptUpdates';
export * from './handoff';
export * from './workbenchActions';
