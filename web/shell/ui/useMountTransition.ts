// Keeps an element mounted while it leaves: mounted while open and for the
// duration after closing; "visible" turns on two animation frames after mounting
// so the entering transition has a start state to run from.
import { useEffect, useState } from 'react';

import { transitionMs } from '../layout/layoutStore';

export function useMountTransition(isOpen: boolean, durationMs: number = transitionMs.modal) {
  const [mounted, setMounted] = useState(isOpen);
  const [visible, setVisible] = useState(false);

  useEffect(() => {
    if (isOpen) {
      setMounted(true);
      let second = 0;
      const first = requestAnimationFrame(() => {
        second = requestAnimationFrame(() => setVisible(true));
      });
      return () => {
        cancelAnimationFrame(first);
        cancelAnimationFrame(second);
      };
    }
    setVisible(false);
    const timer = setTimeout(() => setMounted(false), durationMs);
    return () => clearTimeout(timer);
  }, [isOpen, durationMs]);

  return { mounted: mounted || isOpen, visible: isOpen && visible };
}
