// The storage feature's public face: the storage page of the sidebar, the
// storage section of the settings dialog, and start-up maintenance (loaded on demand).
export const loadStartupMaintenance = () => import('./startupMaintenance');
export { StoragePage } from './StoragePage';
export { StorageLocationSection } from './StorageLocationSection';
export { formatBytes } from './format';
