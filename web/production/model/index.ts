// The production document model: creative documents, production tables and text notes,
// the canvas's use of them, and the planners from a shot script to rows and grids.
export * from './types';
export { activeOf } from './revisions';
export * from './creativeDocuments';
export * from './productionTables';
export * from './textDocuments';
export * from './canvasDocuments';
export * from './planners';
