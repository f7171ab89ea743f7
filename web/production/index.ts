// The production documents' public face. Until they land: the document
// factories and revision operations the canvas uses, and the group menu.
export * from './documents';
export * from './productionState';
export { PaneGroupContextMenu, type PaneGroupContextMenuProps } from './PaneGroupContextMenu';
