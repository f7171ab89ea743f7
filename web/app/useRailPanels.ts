// Which side panel the navigation rail has open, and the fade that shows and
// hides it; the layout store's rail width and canvas offset follow both.
import { useEffect, useRef, useState } from 'react';

import { onWindowEvent, shellEvents } from '../shell/app/windowEvents';
import { railWidthCollapsed, useLayoutStore } from '../shell/layout/layoutStore';
import { useGenerationHistoryStore, useMyAssetsStore } from '../library';
import { canvasOffset, isPanelId, type PanelId } from '../shell/rail/railEntries';

/** How long a closing panel stays mounted while it fades out. */
const panelCloseMs = 300;

function activate(id: PanelId) {
  if (id === 'myAssets') useMyAssetsStore.getState().openPanel();
  if (id === 'generationHistory') useGenerationHistoryStore.getState().openPanel();
}
function deactivate(id: PanelId) {
  if (id === 'myAssets') useMyAssetsStore.getState().closePanel();
  if (id === 'generationHistory') useGenerationHistoryStore.getState().closePanel();
}

/** The open panel: a click on its entry closes it, a request from elsewhere opens one and expands the rail. */
export function useActivePanel(expand: () => void) {
  const [active, setActive] = useState<PanelId | null>(null);
  const activeRef = useRef<PanelId | null>(null);
  const switchTo = (id: PanelId | null) => {
    const current = activeRef.current;
    if (current === id) return;
    if (current) deactivate(current);
    if (id) activate(id);
    activeRef.current = id;
    setActive(id);
  };
  const clickEntry = (id: PanelId) => switchTo(active === id ? null : id);
  const closePanel = () => switchTo(null);
  const switchToRef = useRef(switchTo);
  switchToRef.current = switchTo;
  const expandRef = useRef(expand);
  expandRef.current = expand;

  useEffect(
    () =>
      onWindowEvent<{ panelId?: unknown }>(shellEvents.openSidebarPanel, (detail) => {
        switchToRef.current(isPanelId(detail?.panelId) ? detail.panelId : 'zezazeAgent');
        expandRef.current();
      }),
    [],
  );

  return { active, clickEntry, closePanel };
}

/**
 * The panel drawn beside the rail. Opening mounts it invisible and shows it on the next frame; closing hides it at
 * once and unmounts it later, while the canvas gets its room back at once.
 */
export function useSidePanelPresence(active: PanelId | null, railWidth: number, panelWidth: number) {
  const [shown, setShown] = useState<PanelId | null>(null);
  const [mounted, setMounted] = useState(false);
  const [visible, setVisible] = useState(false);

  const panelActive = active !== null && active !== 'myProjects';
  useEffect(() => {
    if (panelActive) {
      setShown(active);
      if (!mounted) {
        setMounted(true);
        const frame = requestAnimationFrame(() => setVisible(true));
        return () => cancelAnimationFrame(frame);
      }
      setVisible(true);
      return;
    }
    setVisible(false);
    const timer = setTimeout(() => setMounted(false), panelCloseMs);
    return () => clearTimeout(timer);
  }, [active, panelActive]);

  useEffect(() => {
    const layout = useLayoutStore.getState();
    layout.setSidebarWidth(railWidth);
    layout.setZezazeOffset(canvasOffset(railWidth, panelWidth, active, visible));
  }, [railWidth, panelWidth, active, visible]);

  useEffect(
    () => () => {
      const layout = useLayoutStore.getState();
      layout.setSidebarWidth(railWidthCollapsed);
      layout.setZezazeOffset(railWidthCollapsed);
    },
    [],
  );

  return { shown: mounted && shown && shown !== 'myProjects' ? shown : null, visible };
}
