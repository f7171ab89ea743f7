// The production documents' drawn parts: the node cards and the group menu.
// Only the canvas view imports them, and they load with it.
export { PaneGroupContextMenu, type PaneGroupContextMenuProps } from './PaneGroupContextMenu';
export { productionNodeComponents, isOpenableLink, groupColor, groupFrameStyle, groupHeaderHeight, type ProductionCardCanvas } from './cards';
