// A node card's image through the display cache: held while shown, chosen for
// the canvas zoom (preview or original), and asked again when a read it waits
// on ends.
import { useStore } from '@xyflow/react';
import { useEffect, useState } from 'react';

import { imageResourceManager, originalZoomThreshold, preloadZoomFloor } from '../../media';
import { subscribeAssetCacheKeys } from '../../media';

/** The zoom as the cache tells it apart: far (no preload), between, or close (originals). */
export function zoomBand(zoom: number): number {
  if (zoom >= originalZoomThreshold) return originalZoomThreshold;
  return zoom >= preloadZoomFloor ? preloadZoomFloor : 0;
}

export interface NodeImage {
  displayUrl: string | null;
  isLoading: boolean;
}

export function useNodeImage(key: string, original: string | null | undefined, preview: string | null | undefined, override?: string | null): NodeImage {
  // Cards render again only when the zoom crosses a band, not on every zoom step.
  const band = useStore((s) => zoomBand(s.transform[2]));
  const [version, setVersion] = useState(0);
  const [shown, setShown] = useState<NodeImage>({ displayUrl: null, isLoading: !!(original || preview) });
  useEffect(() => {
    const acquired = imageResourceManager.acquire(key, original || override, preview, band, override);
    setShown((was) => (was.displayUrl === acquired.displayUrl && was.isLoading === acquired.isLoading ? was : { displayUrl: acquired.displayUrl, isLoading: acquired.isLoading }));
    // Only the reads this card waits on (and caches cleared whole) make it ask again.
    const stop = subscribeAssetCacheKeys(acquired.waitingOn, () => setVersion((v) => v + 1));
    return () => {
      stop();
      acquired.release();
    };
  }, [key, original, preview, override, band, version]);
  return shown;
}
