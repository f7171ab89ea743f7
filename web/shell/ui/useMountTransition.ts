// Keeps an element mounted while it leaves: mounted while open and for the
// duration after closing. "visible" follows "open" at once: entrances are
// keyframe animations (ui-enter-*) that start from a readable state, so the
// first frame after the input already shows the element; leaving runs the
// element's own transition towards its hidden state.
import { useEffect, useState } from 'react';

import { transitionMs } from '../layout/layoutStore';

export function useMountTransition(isOpen: boolean, durationMs: number = transitionMs.modal) {
  const [mounted, setMounted] = useState(isOpen);

  useEffect(() => {
    if (isOpen) {
      setMounted(true);
      return;
    }
    const timer = setTimeout(() => setMounted(false), durationMs);
    return () => clearTimeout(timer);
  }, [isOpen, durationMs]);

  return { mounted: mounted || isOpen, visible: isOpen };
}
