// The canvas's drawn parts: the canvas area the app mounts with the features'
// parts, and what the cards share with the canvas's own drawing (the group
// frame, the group menu, the zoomed-out form, the buttons a node's toolbar shows). They load with the canvas view,
// never with the first screen.
export { ZezazeArea } from './ZezazeArea';
export { useCanvasParts } from './view/canvasParts';
export { cheapCardZoom, useCheapCardForm, withCheapForms } from './view/cheapCards';
export { groupColor, groupFrameStyle, groupHeaderHeight } from './view/groupFrame';
export { PaneGroupContextMenu, type PaneGroupContextMenuProps } from './overlays/PaneGroupContextMenu';
export { toolbarButtons } from './overlays/NodeActionToolbar';
