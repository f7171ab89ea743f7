// How much room the rail and the side panel take: read by the canvas to place
// itself. Only the panel width survives restarts ("sidebar-panel-width").
import { create } from 'zustand';

import { readText, writeText } from '../storage/localStore';

export const railWidthCollapsed = 52;
export const railWidthExpanded = 140;
export const minPanelWidth = 280;
/** The panel never takes more than half the window (less the rail). */
export const maxPanelWidthRatio = 0.5;
export const defaultPanelWidth = 420;
export const panelWidthStorageKey = 'sidebar-panel-width';

/** Durations of the kit's enter and leave transitions. */
export const transitionMs = { modal: 180, select: 140, overlay: 120 } as const;

export function storedPanelWidth(): number {
  const text = readText(panelWidthStorageKey);
  const value = text === null || text.trim() === '' ? Number.NaN : Number(text);
  return Number.isFinite(value) && value >= minPanelWidth ? value : defaultPanelWidth;
}

/** The largest panel width for a window width and the rail's width. */
export function maxPanelWidth(windowWidth: number, railWidth: number): number {
  return Math.max(minPanelWidth, windowWidth * maxPanelWidthRatio - railWidth);
}

export interface LayoutState {
  sidebarWidth: number;
  panelWidth: number;
  zezazeOffset: number;
  isPanelResizing: boolean;
  setPanelWidth: (width: number) => void;
  setSidebarWidth: (width: number) => void;
  setZezazeOffset: (offset: number) => void;
  setIsPanelResizing: (resizing: boolean) => void;
}

export const useLayoutStore = create<LayoutState>()((set) => ({
  sidebarWidth: railWidthCollapsed,
  panelWidth: storedPanelWidth(),
  zezazeOffset: railWidthCollapsed,
  isPanelResizing: false,
  setPanelWidth: (width) => {
    writeText(panelWidthStorageKey, String(width));
    set({ panelWidth: width });
  },
  setSidebarWidth: (width) => set({ sidebarWidth: width }),
  setZezazeOffset: (offset) => set({ zezazeOffset: offset }),
  setIsPanelResizing: (resizing) => set({ isPanelResizing: resizing }),
}));
