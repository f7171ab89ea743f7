// The canvas's own menus: the add-node menu at a point (kept inside the
// canvas, with the connection it would complete and its preview curve) and
// the group menu of a multiple selection (kept inside the window).
import type { ReactFlowInstance } from '@xyflow/react';
import { useCallback, useState, type RefObject } from 'react';

import type { NodeTypeString } from '../model/catalogue';
import type { XY, ZezazeEdge, ZezazeNode } from '../model/types';

/** Size the add-node menu is kept inside the canvas for, and its distance from the edges. */
const menuBox = { width: 220, height: 276, margin: 8 };
/** Size the group menu is kept inside the window for. */
const groupMenuBox = { width: 200, height: 120 };

export interface PendingConnection {
  nodeId: string;
  handleType: 'source' | 'target';
  /** Start point in canvas pixels. */
  start: XY;
}

export interface MenuState {
  /** Page point of the menu. */
  position: XY;
  /** Canvas (flow) point where a chosen node goes. */
  flowPosition: XY;
  allowedTypes?: NodeTypeString[];
  pending?: PendingConnection;
}

export interface ConnectionPreview {
  start: XY;
  end: XY;
  handleType: 'source' | 'target';
}

export function useCanvasMenus(flow: ReactFlowInstance<ZezazeNode, ZezazeEdge>, wrapper: RefObject<HTMLDivElement | null>) {
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [preview, setPreview] = useState<ConnectionPreview | null>(null);
  const [groupMenu, setGroupMenu] = useState<{ position: XY; ids: string[] } | null>(null);

  /** A page point in canvas pixels. */
  const canvasPoint = useCallback(
    (client: XY): XY => {
      const rect = wrapper.current?.getBoundingClientRect();
      return rect ? { x: client.x - rect.left, y: client.y - rect.top } : client;
    },
    [wrapper],
  );

  /** The add-node menu at a page point, kept inside the canvas. */
  const openMenu = useCallback(
    (client: XY, allowedTypes?: NodeTypeString[], pendingConnection?: PendingConnection) => {
      const rect = wrapper.current?.getBoundingClientRect();
      let position = client;
      if (rect) {
        const maxX = rect.right - menuBox.width - menuBox.margin;
        const maxY = rect.bottom - menuBox.height - menuBox.margin;
        position = {
          x: Math.max(rect.left + menuBox.margin, Math.min(client.x, maxX)),
          y: Math.max(rect.top + menuBox.margin, Math.min(client.y, maxY)),
        };
      }
      setGroupMenu(null);
      setMenu({ position, flowPosition: flow.screenToFlowPosition(client), allowedTypes, pending: pendingConnection });
    },
    [flow, wrapper],
  );

  const closeMenu = useCallback(() => {
    setMenu(null);
    setPreview(null);
  }, []);

  const openGroupMenu = useCallback((client: XY, ids: string[]) => {
    setMenu(null);
    setPreview(null);
    setGroupMenu({
      position: {
        x: Math.max(0, Math.min(client.x, window.innerWidth - groupMenuBox.width)),
        y: Math.max(0, Math.min(client.y, window.innerHeight - groupMenuBox.height)),
      },
      ids,
    });
  }, []);

  const closeGroupMenu = useCallback(() => setGroupMenu(null), []);

  return { menu, preview, setPreview, groupMenu, canvasPoint, openMenu, closeMenu, openGroupMenu, closeGroupMenu };
}
