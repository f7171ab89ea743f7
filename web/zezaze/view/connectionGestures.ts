// Connections made by hand: dragging from a handle onto a node, or onto empty
// canvas for the add-node menu of the types that fit, the choices a
// connection needs first (role, slot, draft confirmation), and the node a
// menu choice adds at the end of a pending connection. Each made connection
// saves at once.
import type { Connection, FinalConnectionState, OnConnectStartParams } from '@xyflow/react';
import { useCallback, useRef, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';

import { openErrorDialog } from '../../shell/errors';
import type { NodeTypeString } from '../model/catalogue';
import { findFreeSlot } from '../model/placement';
import type { SlotKind, XY } from '../model/types';
import { useZezazeStore } from '../store/zezazeStore';
import type { CanvasContext } from './canvasActions';
import type { ConnectionPreview, MenuState, PendingConnection } from './canvasMenus';
import { canConnectByHand, connectMenuOptions, connectsByHand, mediaCheck, roleChoiceFor, type RoleChoice } from './connections';

export interface RoleRequest {
  choice: Exclude<RoleChoice, { kind: 'connect' }>;
  source: string;
  target: string;
  sourceHandle: string | null;
  targetHandle: string | null;
}

interface Menus {
  menu: MenuState | null;
  canvasPoint: (client: XY) => XY;
  openMenu: (client: XY, allowedTypes?: NodeTypeString[], pending?: PendingConnection) => void;
  closeMenu: () => void;
  setPreview: (preview: ConnectionPreview | null) => void;
}

const nodeById = (id: string) => useZezazeStore.getState().nodes.find((n) => n.id === id);

export function useConnectionGestures(ctx: CanvasContext, menus: Menus, swallowPaneClick: RefObject<boolean>) {
  const { t } = useTranslation();
  const { menu, canvasPoint, openMenu, closeMenu, setPreview } = menus;
  const pending = useRef<PendingConnection | null>(null);
  const [roleRequest, setRoleRequest] = useState<RoleRequest | null>(null);

  /** Makes a connection after the choices it needs (role, slot, draft confirmation), then saves at once. */
  const connectNodes = useCallback(
    (source: string, target: string, handles: { sourceHandle?: string | null; targetHandle?: string | null } = {}, chosen: { role?: string; slotKind?: SlotKind } = {}) => {
      const s = useZezazeStore.getState();
      const sourceNode = s.nodes.find((n) => n.id === source);
      const targetNode = s.nodes.find((n) => n.id === target);
      if (!sourceNode || !targetNode) return;
      const choice = roleChoiceFor(sourceNode, targetNode, chosen);
      const sourceHandle = handles.sourceHandle ?? 'source';
      const targetHandle = handles.targetHandle ?? 'target';
      if (choice.kind !== 'connect') {
        setRoleRequest({ choice, source, target, sourceHandle, targetHandle });
        return;
      }
      s.onConnect({ source, target, sourceHandle, targetHandle }, choice.role, choice.slotKind);
      ctx.saveNow();
    },
    [ctx],
  );

  /** The checks of a hand-made connection, with the media check shown as an error. */
  const checkedPair = useCallback(
    (sourceId: string, targetId: string): boolean => {
      const source = nodeById(sourceId);
      const target = nodeById(targetId);
      if (!canConnectByHand(source, target)) return false;
      const check = mediaCheck(source!, target!.type ?? '');
      if (!check.valid) {
        openErrorDialog(check.error ?? '', t('common.error'));
        return false;
      }
      return true;
    },
    [t],
  );

  const onConnect = useCallback(
    (connection: Connection) => {
      pending.current = null;
      if (!checkedPair(connection.source, connection.target)) return;
      connectNodes(connection.source, connection.target, connection);
    },
    [checkedPair, connectNodes],
  );

  const isValidConnection = useCallback((connection: { source: string; target: string }) => canConnectByHand(nodeById(connection.source), nodeById(connection.target)), []);

  const onConnectStart = useCallback(
    (event: MouseEvent | TouchEvent, params: OnConnectStartParams) => {
      closeMenu();
      pending.current = null;
      const node = params.nodeId ? nodeById(params.nodeId) : undefined;
      if (!node || !params.handleType) return;
      if (params.handleType === 'source' && !connectsByHand(node.type)) return;
      const handle = event.target instanceof Element ? event.target.closest('.react-flow__handle') : null;
      const point = 'clientX' in event ? { x: event.clientX, y: event.clientY } : { x: event.touches[0]?.clientX ?? 0, y: event.touches[0]?.clientY ?? 0 };
      const rect = handle?.getBoundingClientRect();
      const start = canvasPoint(rect ? { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 } : point);
      pending.current = { nodeId: node.id, handleType: params.handleType, start };
    },
    [canvasPoint, closeMenu],
  );

  const onConnectEnd = useCallback(
    (event: MouseEvent | TouchEvent, state: FinalConnectionState) => {
      const started = pending.current;
      pending.current = null;
      if (state.isValid || !started) return;
      const client = 'clientX' in event ? { x: event.clientX, y: event.clientY } : { x: event.changedTouches[0]?.clientX ?? 0, y: event.changedTouches[0]?.clientY ?? 0 };
      const under = (event.target instanceof Element ? event.target : document.elementFromPoint(client.x, client.y))?.closest('.react-flow__node');
      const otherId = under?.getAttribute('data-id') ?? (document.elementFromPoint(client.x, client.y)?.closest('.react-flow__node')?.getAttribute('data-id') || null);
      if (otherId && otherId !== started.nodeId) {
        const [source, target] = started.handleType === 'source' ? [started.nodeId, otherId] : [otherId, started.nodeId];
        if (checkedPair(source, target)) connectNodes(source, target);
        return;
      }
      const node = nodeById(started.nodeId);
      if (!node) return;
      const options = connectMenuOptions(node, started.handleType);
      if (options.length === 0) return;
      openMenu(client, options, started);
      setPreview({ start: started.start, end: canvasPoint(client), handleType: started.handleType });
      swallowPaneClick.current = true;
    },
    [canvasPoint, checkedPair, connectNodes, openMenu, setPreview, swallowPaneClick],
  );

  /** The node chosen in the add-node menu: at the menu's point, or beside the node a pending connection starts at, connected to it. */
  const chooseMenuType = useCallback(
    (type: NodeTypeString) => {
      const current = menu;
      if (!current) return;
      const s = useZezazeStore.getState();
      const connection = current.pending;
      if (!connection) {
        s.addNode(type, current.flowPosition, undefined, { inView: true });
        ctx.saveNow();
        return;
      }
      const other = s.nodes.find((n) => n.id === connection.nodeId);
      if (!other) return;
      if (connection.handleType === 'source') {
        const check = mediaCheck(other, type);
        if (!check.valid) {
          openErrorDialog(check.error ?? '', t('common.error'));
          return;
        }
      }
      const at = findFreeSlot({ existingNodes: s.nodes, nodeType: type, requestedPosition: current.flowPosition });
      const added = s.addNode(type, at, undefined, { inView: true });
      if (connection.handleType === 'source') connectNodes(connection.nodeId, added);
      else connectNodes(added, connection.nodeId);
      ctx.saveNow();
    },
    [connectNodes, ctx, menu, t],
  );

  /** The role dialog's answer: the connection it waited for, with the chosen role or slot. */
  const answerRole = useCallback(
    (chosen: { role?: string; slotKind?: SlotKind } | null) => {
      const request = roleRequest;
      setRoleRequest(null);
      if (request && chosen) connectNodes(request.source, request.target, request, { ...chosen, role: chosen.role ?? (request.choice.kind === 'slot' ? request.choice.role : undefined) });
    },
    [connectNodes, roleRequest],
  );

  return { roleRequest, answerRole, onConnect, isValidConnection, onConnectStart, onConnectEnd, chooseMenuType };
}
