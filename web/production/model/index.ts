// The production document model: creative documents, production tables and text notes.
export * from './types';
export { activeOf } from './revisions';
export * from './creativeDocuments';
export * from './productionTables';
export * from './textDocuments';
