// The library records what a generation cost and made. It is loaded apart from
// the poll loop: the library reaches the canvas, whose node catalogue reaches
// this feature, and a static import would close that loop while modules load.
import type * as LibraryModule from '../../library';

let loaded: typeof LibraryModule | undefined;
let loading: Promise<typeof LibraryModule> | undefined;

export function loadLibrary(): Promise<typeof LibraryModule> {
  loading ??= import('../../library').then((module) => (loaded = module));
  return loading;
}

/** The library once `loadLibrary` has settled (every poll awaits it first). */
export function library(): typeof LibraryModule {
  if (!loaded) throw new Error('the library records are not loaded yet');
  return loaded;
}
