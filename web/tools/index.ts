// The media tools' public face. Until they land: the tool list per node, the
// tool dialog host and the save-to-asset dialog.
export * from './canvasOverlays';
