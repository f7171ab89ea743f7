// Theme changes on the home screen are staged: the transition runs at once,
// the screen takes the new theme 800 ms later, then an entering phase of
// 800 ms starts on the next frame. A change during a stage restarts the wait.
import { useEffect, useRef, useState } from 'react';

import type { Theme } from '../theme/themeStore';

export const themeStageMs = 800;

export type ThemePhase = 'idle' | 'leaving' | 'entering';

export function useStagedTheme(theme: Theme) {
  const [staged, setStaged] = useState(theme);
  const [phase, setPhase] = useState<ThemePhase>('idle');
  const [from, setFrom] = useState<Theme>(theme);
  const first = useRef(true);

  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    setFrom((prev) => (phase === 'leaving' ? prev : staged));
    setPhase('leaving');
    let frame = 0;
    let enterTimer: ReturnType<typeof setTimeout> | undefined;
    const timer = setTimeout(() => {
      setStaged(theme);
      frame = requestAnimationFrame(() => {
        setPhase('entering');
        enterTimer = setTimeout(() => setPhase('idle'), themeStageMs);
      });
    }, themeStageMs);
    return () => {
      clearTimeout(timer);
      clearTimeout(enterTimer);
      cancelAnimationFrame(frame);
    };
    // Only a new theme restarts the stage.
  }, [theme]);

  return { staged, phase, from };
}
