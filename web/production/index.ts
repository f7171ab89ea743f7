// The production documents' public face: the document model, the canvas's use
// of it, and the group menu.
export * from './model';
export * from './documents';
export { PaneGroupContextMenu, type PaneGroupContextMenuProps } from './PaneGroupContextMenu';
export { productionNodeComponents, isOpenableLink, type ProductionCardCanvas } from './cards';
export { createZezazeNoteActionVNext, type NoteActionResult } from './noteAction';
export * from './spreadsheetImport';
export * from './approvals';
export * from './planners';
export * from './shotBridges';
export * from './workbench';
export * from './scriptUpdates';
export * from './handoff';
export * from './workbenchActions';
export { connectProductionCanvas, type ProductionCanvasPorts } from './canvasPorts';
