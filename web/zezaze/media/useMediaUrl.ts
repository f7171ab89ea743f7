// The display URL of a stored media reference, as a hook for cards and overlays.
import { useEffect, useState } from 'react';

import { resolveDisplayUrl } from '../../media';

/** The display URL of a media source; empty while it resolves or when it cannot. */
export function useMediaUrl(source: unknown): string {
  const [url, setUrl] = useState('');
  useEffect(() => {
    let live = true;
    if (typeof source !== 'string' || !source) {
      setUrl('');
      return;
    }
    if (/^(blob:|data:|https?:)/.test(source)) {
      setUrl(source);
      return;
    }
    void resolveDisplayUrl(source).then((resolved) => live && setUrl(resolved));
    return () => {
      live = false;
    };
  }, [source]);
  return url;
}
