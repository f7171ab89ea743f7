// Media references below the canvas: asset references and their path cache,
// display URLs, node images the host prepares, the byte caches the cards'
// images are held in, the reference limits of the video model and media export.
// It reaches the host only through the bridge and imports nothing above shell.
export * from './mediaResolver';
export { imageResourceManager, clearAllCaches, originalZoomThreshold, preloadZoomFloor, type AcquiredImage } from './imageResourceManager';
export { exportMediaToLocalFile, exportMediaToDirectory, exportTracksInSequence, latestReceipt, formatByteSize, type LocalExportReceipt, type LocalExportResult } from './mediaExport';
