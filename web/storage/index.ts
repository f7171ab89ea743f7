// The storage feature's public face. Until it lands: start-up maintenance
// (loaded on demand) and the storage page.
export const loadStartupMaintenance = () => import('./startupMaintenance');
export { StoragePage } from './StoragePage';
export { StorageLocationSection } from './StorageLocationSection';
