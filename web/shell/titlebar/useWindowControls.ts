// The window buttons' actions through the host's window service. The maximised
// flag is asked again after every resize, so the icon follows maximises made by
// double click or by the window manager. Closing first lets the registered
// work (the open project's save) finish, within a bounded wait.
import { useCallback, useEffect, useState } from 'react';

import { runBeforeCloseTasks } from '../app/beforeClose';
import {
  isInsideHost,
  onWindowResized,
  windowClose,
  windowIsMaximized,
  windowMaximize,
  windowMinimize,
  windowStartDragging,
  windowUnmaximize,
} from '../host';

export function useWindowControls() {
  const inHost = isInsideHost();
  const [isMaximized, setIsMaximized] = useState(false);

  useEffect(() => {
    if (!inHost) return;
    let active = true;
    const refresh = () =>
      windowIsMaximized()
        .then((maximized) => active && setIsMaximized(!!maximized))
        .catch(() => {});
    void refresh();
    let stop: (() => void) | undefined;
    void onWindowResized(() => void refresh()).then((off) => {
      if (active) stop = off;
      else off();
    });
    return () => {
      active = false;
      stop?.();
    };
  }, [inHost]);

  const minimize = useCallback(() => void windowMinimize().catch(() => {}), []);
  const toggleMaximize = useCallback(() => {
    if (isMaximized) {
      setIsMaximized(false);
      void windowUnmaximize().catch(() => {});
    } else {
      setIsMaximized(true);
      void windowMaximize().catch(() => {});
    }
  }, [isMaximized]);
  const close = useCallback(async () => {
    await runBeforeCloseTasks();
    await windowClose().catch(() => {});
  }, []);
  const startDragging = useCallback(() => void windowStartDragging().catch(() => {}), []);

  return { inHost, isMaximized, minimize, toggleMaximize, close, startDragging };
}
