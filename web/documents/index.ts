// The production document model: creative documents, production tables and text notes,
// the canvas's use of them, the planners from a shot script to rows and grids, and
// the bookkeeping of generation results in production tables.
export * from './types';
export { activeOf } from './revisions';
export * from './creativeDocuments';
export * from './productionTables';
export * from './textDocuments';
export * from './canvasDocuments';
export * from './planners';
export * from './productionRows';
export * from './storyboardExport';
