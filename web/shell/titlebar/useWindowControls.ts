// The window buttons' actions through the host's window service. The maximised
// flag is asked again after every resize, so the icon follows maximises made by
// double click or by the window manager, and after host events were lost. Closing takes the one road of
// closeWindow.ts.
import { useCallback, useEffect, useState } from 'react';

import {
  isInsideHost,
  onEventsMissed,
  onWindowResized,
  windowIsMaximized,
  windowMaximize,
  windowMinimize,
  windowStartDragging,
  windowUnmaximize,
} from '../host';
import { ignore } from '../errors';
import { closeWindow } from './closeWindow';

export function useWindowControls() {
  const inHost = isInsideHost();
  const [isMaximized, setIsMaximized] = useState(false);

  useEffect(() => {
    if (!inHost) return;
    let active = true;
    const refresh = () =>
      windowIsMaximized()
        .then((maximized) => active && setIsMaximized(!!maximized))
        .catch(ignore('the button keeps its last state'));
    void refresh();
    const stopMissed = onEventsMissed(() => void refresh());
    let stop: (() => void) | undefined;
    void onWindowResized(() => void refresh()).then((off) => {
      if (active) stop = off;
      else off();
    });
    return () => {
      active = false;
      stopMissed();
      stop?.();
    };
  }, [inHost]);

  const minimize = useCallback(() => void windowMinimize().catch(ignore('window control refused')), []);
  const toggleMaximize = useCallback(() => {
    if (isMaximized) {
      setIsMaximized(false);
      void windowUnmaximize().catch(ignore('window control refused'));
    } else {
      setIsMaximized(true);
      void windowMaximize().catch(ignore('window control refused'));
    }
  }, [isMaximized]);
  const close = useCallback(() => closeWindow(), []);
  const startDragging = useCallback(() => void windowStartDragging().catch(ignore('window control refused')), []);

  return { inHost, isMaximized, minimize, toggleMaximize, close, startDragging };
}
