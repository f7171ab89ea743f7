// The canvas view: the node-graph editor over the canvas store, with its line
// grid, controls and overlays, and the input handling that turns pointer,
// keyboard, clipboard and drop input into store actions and saves.
import {
  ReactFlow,
  SelectionMode,
  useReactFlow,
  useStoreApi,
  type Connection,
  type FinalConnectionState,
  type NodeChange,
  type OnConnectStartParams,
  type Viewport,
  type NodeTypes,
} from '@xyflow/react';
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type MouseEvent as ReactMouseEvent } from 'react';
import { useTranslation } from 'react-i18next';

import { listen } from '../../shell/host';
import { openErrorDialog } from '../../shell/errors';
import { dispatchWindowEvent } from '../../shell/app/windowEvents';
import { reconcileWorkbenchResults, SaveToAssetDialog, type SaveToAssetDialogProps } from '../../library';
import { Director3dEditorHost, ToolDialog, toolNodeComponents } from '../../tools';

type SaveToAssetRequest = Omit<SaveToAssetDialogProps, 'isOpen' | 'onClose'>;
import { generationProviderIds, getVideoModel } from '../../generation';
import { zezazeViewportController, type ViewportHandlers } from './viewportController';
import { nodeComponentsByType, PromptLibraryPicker, useMediaUrl, type NodeCardCanvas } from '../../generation/views';
import { PaneGroupContextMenu, productionNodeComponents } from '../../production/views';
import { countConfiguredApiKeys, resolveProviderCredential, useSettingsStore } from '../../settings';
import { MissingApiKeyPrompt } from '../../shell/ui/MissingApiKeyPrompt';
import { useThemeStore } from '../../shell/theme/themeStore';
import { zezazeEdgeTypes } from '../edges';
import { catalogue, colorLabels, getDefinition, nodeTitle, nodeTypes, type ColorLabel, type NodeTypeString } from '../model/catalogue';
import { absolutePosition, indexNodes, nodeSize } from '../model/geometry';
import { findFreeSlot, placeBesideBridge, type ShownArea } from '../model/placement';
import { collectPromptSlots } from '../model/promptSlots';
import type { Rect, SlotKind, XY, ZezazeEdge, ZezazeNode } from '../model/types';
import { useProjectStore } from '../projects/projectStore';
import { projectSession, type ZezazeSession } from '../session/projectSession';
import { setShownView, setShownViewport } from '../store/liveViewport';
import { useLayoutStore } from '../../shell/layout/layoutStore';
import { useZezazeStore } from '../store/zezazeStore';
import { zezazeEventBus } from '../zezazeEventBus';
import { handleDroppedFile, handleHostDrop, type DropContext } from '../media/fileDrop';
import { extensionOf, fileNameOf, folderOf, readDataUrl } from '../media/files';
import { extractVideoFrames } from '../media/frameExtraction';
import { handleImagePaste } from '../media/paste';
import { AddNodeMenu } from '../overlays/AddNodeMenu';
import { AssetRecoveryDialog } from '../overlays/AssetRecoveryDialog';
import { ImageViewerOverlay } from '../overlays/ImageViewerOverlay';
import { MultiSelectAlignOverlay } from '../overlays/MultiSelectAlignOverlay';
import { SelectedNodeOverlay } from '../overlays/NodeActionToolbar';
import { NodePassportPanel } from '../overlays/NodePassportPanel';
import { ShortcutHelpDialog } from '../overlays/ShortcutHelpDialog';
import { ViewportControls } from '../overlays/ViewportControls';
import { fitAll, focusDurationMs, focusNode, focusSelection, followSelection, groupSelection, selectedNonGroupIds, tidyUp, zoomRange, type CanvasContext } from './canvasActions';
import { canConnectByHand, connectMenuOptions, manualSourceTypes, mediaCheck, previewCurve, roleChoiceFor, type RoleChoice } from './connections';
import { createDragController, snapDropped } from './dragging';
import { zezazeEvents } from './events';
import { useCheapCardForm, withCheapForms } from './cheapCards';
import { GridBackground } from './gridBackground';
import { createFlowNodes } from './flowNodes';
import { createMeasureHold } from './heldMeasures';
import { setMountedFlow } from './mountedFlow';
import { RoleChoiceDialog } from './RoleChoiceDialog';
import { handleCanvasShortcut, type PasteState } from './shortcuts';
import './canvas.css';

/** What the node cards use of the canvas. */
const nodeCardCanvas: NodeCardCanvas = {
  catalogue,
  colorLabels,
  getDefinition,
  nodeTitle,
  nodeTypes,
  useZezazeStore,
  zezazeEventBus,
  extensionOf,
  fileNameOf,
  folderOf,
  readDataUrl,
  collectPromptSlots,
  providerAccess: (providerId) => {
    const { apiKeys, activeApiKeyId } = useSettingsStore.getState();
    const resolved = resolveProviderCredential(providerId, apiKeys, activeApiKeyId);
    return {
      ...('apiKey' in resolved && resolved.apiKey ? { apiKey: resolved.apiKey } : {}),
      ...('credentialId' in resolved && resolved.credentialId ? { credentialId: resolved.credentialId } : {}),
      ...('settings' in resolved && resolved.settings ? { settings: resolved.settings } : {}),
    };
  },
  storyboardSettings: () => {
    const s = useSettingsStore.getState();
    return {
      keepStyleConsistent: s.storyboardGenKeepStyleConsistent,
      disableTextInImage: s.storyboardGenDisableTextInImage,
      autoInferEmptyFrame: s.storyboardGenAutoInferEmptyFrame,
      ignoreAtTagWhenCopyingAndGenerating: s.ignoreAtTagWhenCopyingAndGenerating,
    };
  },
  fileNameAsTitle: () => useSettingsStore.getState().useUploadFilenameAsNodeTitle,
};

let cardsByType: NodeTypes | undefined;
/** Every node type's card, each with its zoomed-out form: the production documents' and the tools' own cards over the generation feature's. */
export const allNodeComponents = (): NodeTypes => {
  if (cardsByType) return cardsByType;
  const productionCards = productionNodeComponents({
    useZezazeStore,
    nodeTitle,
    colorLabels,
    useProjectStore,
    defaultVideoModel: () => getVideoModel(''),
    reconcileWorkbenchResults: (nodes, id) => reconcileWorkbenchResults(nodes, id),
    useMediaUrl,
    locateNode: (nodeId) => zezazeViewportController.locateNode(nodeId),
    downloadPresetPaths: () => useSettingsStore.getState().downloadPresetPaths,
    PromptTools: PromptLibraryPicker,
  });
  cardsByType = withCheapForms({
    ...nodeComponentsByType(nodeCardCanvas),
    ...productionCards,
    ...toolNodeComponents({ useZezazeStore, zezazeEventBus, nodeTitle, colorLabels, placeBesideBridge }),
  });
  return cardsByType;
};

export { zoomRange };
/** Size the add-node menu is kept inside the canvas for, and its distance from the edges. */
const menuBox = { width: 220, height: 276, margin: 8 };
/** Size the group menu is kept inside the window for. */
const groupMenuBox = { width: 200, height: 120 };
/** A press this close to a multiple selection's box counts as on it (screen pixels). */
const selectionReach = 8;
/** Pointer travel after which pressing an edge pans the view. */
const edgePanThreshold = 4;
/** A drag on empty canvas draws a selection box; the view pans with the middle button, with Space held, or by an edge. */
const middleButtonPan = [1];
const gridGap = 48;
/** Quiet time after the view's last move before the store and the project take the viewport. */
const viewportRestMs = 120;
const gridLineWidth = 0.8;
/** How long the canvas takes to follow a panel opening beside the rail (the stylesheet's slow duration). */
const panelSlideMs = 300;

interface PendingConnection {
  nodeId: string;
  handleType: 'source' | 'target';
  /** Start point in canvas pixels. */
  start: XY;
}

interface MenuState {
  /** Page point of the menu. */
  position: XY;
  /** Canvas (flow) point where a chosen node goes. */
  flowPosition: XY;
  allowedTypes?: NodeTypeString[];
  pending?: PendingConnection;
}

interface RoleRequest {
  choice: Exclude<RoleChoice, { kind: 'connect' }>;
  source: string;
  target: string;
  sourceHandle: string | null;
  targetHandle: string | null;
}

/** The alpha variants of the selection colour the node components read. */
const selectionAlphas: [string, string][] = [
  ['10', '1A'],
  ['15', '26'],
  ['18', '2E'],
  ['20', '33'],
  ['30', '4D'],
  ['40', '66'],
  ['45', '73'],
  ['50', '80'],
  ['55', '8C'],
  ['65', 'A6'],
  ['70', 'B3'],
  ['80', 'CC'],
];

export function selectionColorVariables(color: string): Record<string, string> {
  const vars: Record<string, string> = { '--node-selection-color': color };
  for (const [percent, hex] of selectionAlphas) vars[`--node-selection-${percent}`] = `${color}${hex}`;
  return vars;
}

/**
 * The editor library watches the selection of every node and edge on each of its
 * store changes whenever it has selection handlers, and its check counts its empty
 * list of them as some (a pass over 2,000 nodes and edges for each key typed into a
 * note). The canvas registers none, so the list is taken away while it is mounted.
 */
function NoSelectionWatch() {
  const store = useStoreApi();
  useEffect(() => {
    if (store.getState().onSelectionChangeHandlers?.length === 0) store.setState({ onSelectionChangeHandlers: undefined as unknown as [] });
  }, [store]);
  return null;
}

export function ZezazeCanvas() {
  const { t } = useTranslation();
  const flow = useReactFlow<ZezazeNode, ZezazeEdge>();
  const wrapper = useRef<HTMLDivElement>(null);
  // The editor's nodes, not the store's: a key typed into a note leaves them, and so this canvas, alone.
  // Covered by the 3D editor, the canvas keeps the nodes it showed (each drag frame writes the edited node) and catches up when it closes.
  const shown = useRef<ZezazeNode[] | null>(null);
  const toFlowNodes = useMemo(createFlowNodes, []);
  const flowNodes = useZezazeStore((s) => toFlowNodes(s.activeDirector3dEditor && shown.current ? shown.current : (shown.current = s.nodes)));
  const edges = useZezazeStore((s) => s.edges);
  const selectionColor = useSettingsStore((s) => s.nodeSelectionColor);
  const apiKeys = useSettingsStore((s) => s.apiKeys);
  const settingsReady = useSettingsStore((s) => s.isHydrated);
  const projectId = useProjectStore((s) => s.currentProjectId);
  const theme = useThemeStore((s) => s.theme);

  const session = useRef<ZezazeSession | null>(null);
  const context = useRef<CanvasContext | null>(null);
  const ctx = (context.current ??= {
    flow,
    saveNow: () => session.current?.scheduleSave(0),
    counter: { count: 0 },
    clipboard: null,
  });
  ctx.flow = flow;
  const drag = useMemo(() => createDragController(ctx.counter), [ctx.counter]);
  // Layers that read the stores themselves are made once, so a canvas change (each key typed into a note) does not draw them again.
  const layers = useMemo(
    () => ({
      flowChildren: (
        <>
          <NoSelectionWatch />
          <GridBackground gap={gridGap} lineWidth={gridLineWidth} />
          <SelectedNodeOverlay />
          <MultiSelectAlignOverlay onArranged={ctx.saveNow} />
          <ViewportControls onFocus={() => focusSelection(ctx)} onFitAll={() => fitAll(ctx)} onTidyUp={() => tidyUp(ctx)} />
        </>
      ),
      passport: <NodePassportPanel />,
      tools: (
        <>
          <ToolDialog />
          <Director3dEditorHost />
        </>
      ),
      dialogs: (
        <>
          <ImageViewerOverlay />
          <ShortcutHelpDialog />
          <AssetRecoveryDialog />
        </>
      ),
    }),
    [ctx],
  );
  const paste = useRef<PasteState>({ taken: false });
  const pending = useRef<PendingConnection | null>(null);
  const swallowPaneClick = useRef(false);
  const rememberedSelection = useRef<string[] | null>(null);
  const edgePan = useRef<{ x: number; y: number; viewport: Viewport; moved: boolean } | null>(null);

  const [menu, setMenu] = useState<MenuState | null>(null);
  const [preview, setPreview] = useState<{ start: XY; end: XY; handleType: 'source' | 'target' } | null>(null);
  const [groupMenu, setGroupMenu] = useState<{ position: XY; ids: string[] } | null>(null);
  const [roleRequest, setRoleRequest] = useState<RoleRequest | null>(null);
  const [saveToAsset, setSaveToAsset] = useState<SaveToAssetRequest | null>(null);

  useCheapCardForm(wrapper);

  const canvasPoint = useCallback((client: XY): XY => {
    const rect = wrapper.current?.getBoundingClientRect();
    return rect ? { x: client.x - rect.left, y: client.y - rect.top } : client;
  }, []);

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
    [flow],
  );

  const closeMenu = useCallback(() => {
    setMenu(null);
    setPreview(null);
  }, []);

  // ---- session, viewport controller, buses and window events ----
  useEffect(() => {
    setMountedFlow(flow);
    setShownViewport(flow.getViewport);
    return () => {
      setMountedFlow(null);
      setShownViewport(null);
    };
  }, [flow]);

  useEffect(() => {
    const running = projectSession();
    session.current = running;
    const detach = running.attachView({ applyViewport: (viewport) => void flow.setViewport(viewport, { duration: 0 }) });
    return () => {
      detach();
      session.current = null;
    };
  }, [flow]);

  useEffect(() => {
    const handlers: ViewportHandlers = {
      fitView: (options) => fitAll(ctx, options),
      zoomTo: (zoom) => void flow.zoomTo(zoom, { duration: 300 }),
      setCenter: (x, y, zoom) => void flow.setCenter(x, y, { zoom, duration: 300 }),
      locateNode: (nodeId) => {
        const s = useZezazeStore.getState();
        const node = s.nodes.find((n) => n.id === nodeId);
        if (!node) return false;
        s.onNodesChange(s.nodes.map((n) => ({ type: 'select' as const, id: n.id, selected: n.id === nodeId })));
        s.setSelectedNode(nodeId);
        focusNode(ctx, node);
        return true;
      },
    };
    zezazeViewportController.inject(handlers);
    return () => zezazeViewportController.dispose(handlers);
  }, [ctx, flow]);

  useEffect(() => {
    const stops = [
      zezazeEventBus.subscribe('tool-dialog/open', ({ nodeId, toolType }) => {
        if (nodeId && toolType) useZezazeStore.getState().openToolDialog({ nodeId, toolType });
      }),
      zezazeEventBus.subscribe('tool-dialog/close', () => useZezazeStore.getState().closeToolDialog()),
      zezazeEventBus.subscribe('director3d-editor/open', ({ nodeId }) => {
        if (nodeId) useZezazeStore.getState().openDirector3dEditor(nodeId);
      }),
      zezazeEventBus.subscribe('director3d-editor/close', () => useZezazeStore.getState().closeDirector3dEditor()),
      zezazeEventBus.subscribe('video/extract-frames', ({ nodeId, videoUrl }) => {
        if (nodeId && typeof videoUrl === 'string') void extractVideoFrames(nodeId, videoUrl);
      }),
      zezazeEventBus.subscribe('save-to-asset', (p) => {
        const s = useZezazeStore.getState();
        const node = s.nodes.find((n) => n.id === (p.nodeId ?? s.selectedNodeId));
        if (!node) return;
        const text = (v: unknown) => (typeof v === 'string' && v ? v : undefined);
        setSaveToAsset({
          nodeId: node.id,
          nodeType: node.type ?? '',
          nodeName: nodeTitle(node.type ?? '', node.data),
          imageUrl: p.imageUrl ?? text(node.data.imageUrl) ?? text(node.data.previewImageUrl),
          videoUrl: p.videoUrl ?? text(node.data.videoUrl),
          assetProvenance: node.data.assetProvenance,
          projectId: useProjectStore.getState().currentProjectId,
        });
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);

  const dropContext = useMemo<DropContext>(
    () => ({ toFlow: (client) => flow.screenToFlowPosition(client), scheduleSave: (delay) => session.current?.scheduleSave(delay) }),
    [flow],
  );

  // Keys, clipboard paste and the desktop window's file drop.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (handleCanvasShortcut(event, ctx, paste.current)) closeMenu();
    };
    const onPaste = (event: ClipboardEvent) => void handleImagePaste(event, paste.current);
    document.addEventListener('keydown', onKey);
    document.addEventListener('paste', onPaste);
    let stopDrop: (() => void) | undefined;
    let live = true;
    void listen('vz://drag-drop', (payload) => void handleHostDrop(payload, dropContext)).then((stop) => {
      if (live) stopDrop = stop;
      else stop();
    });
    return () => {
      live = false;
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('paste', onPaste);
      stopDrop?.();
    };
  }, [ctx, closeMenu, dropContext]);

  // A panel opening or closing beside the rail moves the canvas's left edge: the view moves the other way with it,
  // so what the user looks at stays where it was on screen instead of sliding under the minimap.
  useEffect(() => {
    let offset = useLayoutStore.getState().zezazeOffset;
    return useLayoutStore.subscribe((layout) => {
      const moved = layout.zezazeOffset - offset;
      offset = layout.zezazeOffset;
      if (moved === 0) return;
      const viewport = flow.getViewport();
      void flow.setViewport({ ...viewport, x: viewport.x - moved }, { duration: layout.isPanelResizing ? 0 : panelSlideMs });
    });
  }, [flow]);

  // What of the canvas is seen, for keeping added nodes where they can be seen.
  useEffect(() => {
    setShownView({
      area: () => (wrapper.current ? measureShownArea(wrapper.current) : null),
      reveal: (rect) => {
        void flow.setCenter(rect.x + rect.width / 2, rect.y + rect.height / 2, { zoom: flow.getZoom(), duration: focusDurationMs });
      },
    });
    return () => setShownView(null);
  }, [flow]);

  // The canvas element's size, for placing new nodes in the visible middle.
  useEffect(() => {
    const el = wrapper.current;
    if (!el) return;
    const report = () => {
      const rect = el.getBoundingClientRect();
      useZezazeStore.getState().setZezazeViewportSize({ width: Math.max(0, Math.round(rect.width)), height: Math.max(0, Math.round(rect.height)) });
    };
    report();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(report);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // ---- connections ----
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
      const s = useZezazeStore.getState();
      const source = s.nodes.find((n) => n.id === sourceId);
      const target = s.nodes.find((n) => n.id === targetId);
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

  const isValidConnection = useCallback((connection: { source: string; target: string }) => {
    const s = useZezazeStore.getState();
    return canConnectByHand(
      s.nodes.find((n) => n.id === connection.source),
      s.nodes.find((n) => n.id === connection.target),
    );
  }, []);

  const onConnectStart = useCallback(
    (event: MouseEvent | TouchEvent, params: OnConnectStartParams) => {
      closeMenu();
      pending.current = null;
      const node = params.nodeId ? useZezazeStore.getState().nodes.find((n) => n.id === params.nodeId) : undefined;
      if (!node || !params.handleType) return;
      if (params.handleType === 'source' && !manualSourceTypes.has(node.type ?? '')) return;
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
      const node = useZezazeStore.getState().nodes.find((n) => n.id === started.nodeId);
      if (!node) return;
      const options = connectMenuOptions(node, started.handleType);
      if (options.length === 0) return;
      openMenu(client, options, started);
      setPreview({ start: started.start, end: canvasPoint(client), handleType: started.handleType });
      swallowPaneClick.current = true;
    },
    [canvasPoint, checkedPair, connectNodes, openMenu],
  );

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

  // ---- pane, edges, context menus ----
  const onPaneClick = useCallback(
    (event: ReactMouseEvent) => {
      dispatchWindowEvent(zezazeEvents.closeRelationshipDetails);
      if (swallowPaneClick.current) {
        swallowPaneClick.current = false;
        return;
      }
      useZezazeStore.getState().setSelectedNode(null);
      closeMenu();
    },
    [closeMenu],
  );

  // The editor reports pane clicks from the pointer's release while box selection is on, so a double click
  // is taken from the browser's own event on the pane.
  const onDoubleClick = useCallback(
    (event: ReactMouseEvent) => {
      if ((event.target as Element).classList?.contains('react-flow__pane')) openMenu({ x: event.clientX, y: event.clientY });
    },
    [openMenu],
  );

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

  const onPaneContextMenu = useCallback(
    (event: ReactMouseEvent | MouseEvent) => {
      event.preventDefault();
      if (rememberedSelection.current) return;
      const ids = selectedNonGroupIds();
      if (ids.length >= 2) openGroupMenu({ x: event.clientX, y: event.clientY }, ids);
      else openMenu({ x: event.clientX, y: event.clientY });
    },
    [openGroupMenu, openMenu],
  );

  /** A right press on a multiple selection (a selected node, the selection box, or close to the box) remembers it. */
  const onPointerDownCapture = useCallback(
    (event: React.PointerEvent) => {
      if (event.button === 2) {
        rememberedSelection.current = null;
        const ids = selectedNonGroupIds();
        if (ids.length < 2) return;
        const target = event.target instanceof Element ? event.target : null;
        const nodeId = target?.closest('.react-flow__node')?.getAttribute('data-id');
        const onSelected = !!nodeId && ids.includes(nodeId);
        const onBox = !!target?.closest('.react-flow__nodesselection-rect');
        if (onSelected || onBox || nearSelection(flow.screenToFlowPosition({ x: event.clientX, y: event.clientY }), ids, selectionReach / flow.getZoom())) {
          rememberedSelection.current = ids;
        }
        return;
      }
      if (event.button !== 0) return;
      const target = event.target instanceof Element ? event.target : null;
      if (!target?.closest('.react-flow__edge') || target.closest('.react-flow__edgeupdater')) return;
      edgePan.current = { x: event.clientX, y: event.clientY, viewport: flow.getViewport(), moved: false };
    },
    [flow],
  );

  const onContextMenuCapture = useCallback(
    (event: React.MouseEvent) => {
      const ids = rememberedSelection.current;
      if (!ids) return;
      rememberedSelection.current = null;
      event.preventDefault();
      event.stopPropagation();
      openGroupMenu({ x: event.clientX, y: event.clientY }, ids);
    },
    [openGroupMenu],
  );

  // Dragging an edge pans the view once the pointer has moved a few pixels; the click after it is swallowed.
  useEffect(() => {
    const move = (event: PointerEvent) => {
      const pan = edgePan.current;
      if (!pan) return;
      const dx = event.clientX - pan.x;
      const dy = event.clientY - pan.y;
      if (!pan.moved && Math.hypot(dx, dy) < edgePanThreshold) return;
      if (!pan.moved) useProjectStore.getState().cancelPendingViewportPersist();
      pan.moved = true;
      void flow.setViewport({ x: pan.viewport.x + dx, y: pan.viewport.y + dy, zoom: pan.viewport.zoom }, { duration: 0 });
    };
    const up = () => {
      const pan = edgePan.current;
      edgePan.current = null;
      if (!pan?.moved) return;
      const swallow = (event: MouseEvent) => {
        event.stopPropagation();
        event.preventDefault();
      };
      window.addEventListener('click', swallow, { capture: true, once: true });
      setTimeout(() => window.removeEventListener('click', swallow, { capture: true }), 0);
      storeViewport();
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
  }, [flow]);

  const resting = useRef<{ timer?: ReturnType<typeof setTimeout>; save: boolean; moving: boolean }>({ save: false, moving: false });
  const measures = useMemo(createMeasureHold, []);
  const releaseMeasures = useCallback(() => {
    const held = measures.release();
    if (held.length > 0) useZezazeStore.getState().onNodesChange(drag.rewrite(held));
  }, [drag, measures]);
  const takeViewport = useCallback(() => {
    const rest = resting.current;
    clearTimeout(rest.timer);
    rest.timer = undefined;
    rest.moving = false;
    releaseMeasures();
    const viewport = flow.getViewport();
    useZezazeStore.getState().setViewportState(viewport);
    if (rest.save && useProjectStore.getState().currentProjectId) useProjectStore.getState().saveCurrentProjectViewport(viewport);
  }, [flow, releaseMeasures]);
  // The store and the project take the viewport once the view has rested; until then the editor holds it.
  const storeViewport = useCallback(() => {
    const rest = resting.current;
    clearTimeout(rest.timer);
    rest.save = !session.current?.isRestoring();
    rest.timer = setTimeout(takeViewport, viewportRestMs);
  }, [takeViewport]);
  // A view that goes within the rest still leaves its viewport.
  useEffect(() => () => void (resting.current.timer !== undefined && takeViewport()), [takeViewport]);

  const onEdgeDoubleClick = useCallback(
    (_event: ReactMouseEvent, edge: ZezazeEdge) => {
      useZezazeStore.getState().deleteEdge(edge.id);
      ctx.saveNow();
    },
    [ctx],
  );

  // ---- nodes: changes, drags ----
  const onNodesChange = useCallback(
    (changes: NodeChange<ZezazeNode>[]) => {
      if (resting.current.moving && measures.take(changes, (id) => flow.getInternalNode(id)?.internals.userNode)) return;
      releaseMeasures();
      useZezazeStore.getState().onNodesChange(drag.rewrite(changes));
      if (changes.some((c) => c.type === 'select')) followSelection();
    },
    [drag, flow, measures, releaseMeasures],
  );

  const onNodeDragStart = useCallback(
    (event: ReactMouseEvent | MouseEvent | TouchEvent, node: ZezazeNode, dragged: ZezazeNode[]) => {
      closeMenu();
      drag.start(node, dragged, 'altKey' in event && event.altKey);
    },
    [closeMenu, drag],
  );

  const onNodeDragStop = useCallback(() => {
    const dropped = drag.end();
    if (useSettingsStore.getState().snapNodesToGridOnDragEnd) snapDropped(dropped);
    ctx.saveNow();
  }, [ctx, drag]);

  // ---- drop from the page ----
  const onDrop = useCallback(
    (event: React.DragEvent) => {
      const file = event.dataTransfer?.files?.[0];
      if (!file) return;
      event.preventDefault();
      handleDroppedFile(file, { x: event.clientX, y: event.clientY }, dropContext);
    },
    [dropContext],
  );

  const style = useMemo(() => selectionColorVariables(selectionColor || '#3b82f6') as CSSProperties, [selectionColor]);
  const showKeyPrompt = settingsReady && countConfiguredApiKeys(apiKeys, generationProviderIds) === 0;
  const groupMenuNodes = groupMenu ? flowNodes.filter((n) => groupMenu.ids.includes(n.id)) : [];

  return (
    <div
      ref={wrapper}
      className="zezaze-canvas relative h-full w-full"
      style={style}
      data-testid="zezaze-canvas"
      data-project-id={projectId ?? ''}
      data-card-form="full"
      onPointerDownCapture={onPointerDownCapture}
      onContextMenuCapture={onContextMenuCapture}
      onDoubleClick={onDoubleClick}
      onMouseDown={(event) => {
        // The second press of a double click on empty canvas would select the page's text.
        if (event.detail > 1 && (event.target as Element).classList?.contains('react-flow__pane')) event.preventDefault();
      }}
      onDragOver={(event) => {
        if (event.dataTransfer?.types?.includes('Files')) event.preventDefault();
      }}
      onDrop={onDrop}
    >
      <ReactFlow<ZezazeNode, ZezazeEdge>
        nodes={flowNodes}
        edges={edges}
        nodeTypes={allNodeComponents()}
        edgeTypes={zezazeEdgeTypes}
        defaultEdgeOptions={{ type: 'disconnectableEdge' }}
        defaultViewport={{ x: 0, y: 0, zoom: 1 }}
        minZoom={zoomRange.min}
        maxZoom={zoomRange.max}
        selectionOnDrag
        panOnDrag={middleButtonPan}
        selectionMode={SelectionMode.Partial}
        multiSelectionKeyCode={['Control', 'Meta']}
        deleteKeyCode={null}
        zoomOnDoubleClick={false}
        onlyRenderVisibleElements
        proOptions={{ hideAttribution: true }}
        colorMode={theme}
        onNodesChange={onNodesChange}
        onEdgesChange={(changes) => useZezazeStore.getState().onEdgesChange(changes)}
        onConnect={onConnect}
        isValidConnection={isValidConnection}
        onConnectStart={onConnectStart}
        onConnectEnd={onConnectEnd}
        onNodeDragStart={onNodeDragStart}
        onNodeDragStop={onNodeDragStop}
        onSelectionDragStart={(event, dragged) => dragged[0] && onNodeDragStart(event, dragged[0], dragged)}
        onSelectionDragStop={onNodeDragStop}
        onPaneClick={onPaneClick}
        onPaneContextMenu={onPaneContextMenu}
        onEdgeDoubleClick={onEdgeDoubleClick}
        onMoveStart={() => {
          resting.current.moving = true;
          useProjectStore.getState().cancelPendingViewportPersist();
        }}
        onMoveEnd={storeViewport}
      >
        {layers.flowChildren}
      </ReactFlow>
      {preview ? (
        <svg className="pointer-events-none absolute inset-0 z-[5] h-full w-full">
          <path d={previewCurve(preview.start, preview.end, preview.handleType)} fill="none" stroke="rgba(255,255,255,0.9)" strokeWidth={1} strokeLinecap="round" />
        </svg>
      ) : null}
      {flowNodes.length === 0 ? <EmptyHint /> : null}
      {showKeyPrompt ? (
        <div className="pointer-events-none absolute inset-x-0 top-3 z-[70] flex justify-center px-4">
          <div className="pointer-events-auto w-full max-w-[680px]" data-canvas-cover>
            <MissingApiKeyPrompt />
          </div>
        </div>
      ) : null}
      {layers.passport}
      {menu ? <AddNodeMenu position={menu.position} allowedTypes={menu.allowedTypes} onChoose={chooseMenuType} onClose={closeMenu} /> : null}
      {groupMenu ? (
        <PaneGroupContextMenu
          colorLabels={colorLabels}
          position={groupMenu.position}
          mode="group"
          count={groupMenu.ids.length}
          onGroup={() => {
            groupSelection(ctx, groupMenu.ids);
            setGroupMenu(null);
          }}
          onColorChange={(color: ColorLabel | null) => {
            if (color) useZezazeStore.getState().batchUpdateNodesData(groupMenuNodes.map((n) => n.id), { colorLabel: color });
            setGroupMenu(null);
          }}
          onClose={() => setGroupMenu(null)}
        />
      ) : null}
      <RoleChoiceDialog
        choice={roleRequest?.choice ?? null}
        onCancel={() => setRoleRequest(null)}
        onChoose={(chosen) => {
          const request = roleRequest;
          setRoleRequest(null);
          if (request) connectNodes(request.source, request.target, request, { ...chosen, role: chosen.role ?? (request.choice.kind === 'slot' ? request.choice.role : undefined) });
        }}
      />
      {layers.tools}
      {saveToAsset && <SaveToAssetDialog isOpen onClose={() => setSaveToAsset(null)} {...saveToAsset} />}
      {layers.dialogs}
    </div>
  );
}

/** The canvas's size and the boxes drawn over it (each marked `data-canvas-cover`), in canvas pixels. */
export function measureShownArea(canvas: HTMLElement): ShownArea {
  const box = canvas.getBoundingClientRect();
  const covered: Rect[] = [];
  for (const element of canvas.querySelectorAll('[data-canvas-cover]')) {
    const r = element.getBoundingClientRect();
    if (r.width > 0 && r.height > 0) covered.push({ x: r.left - box.left, y: r.top - box.top, width: r.width, height: r.height });
  }
  return { width: box.width, height: box.height, covered };
}

/** True when a canvas point lies within a distance of the box around the given nodes. */
function nearSelection(point: XY, ids: readonly string[], reach: number): boolean {
  const nodes = useZezazeStore.getState().nodes;
  const index = indexNodes(nodes);
  let [minX, minY, maxX, maxY] = [Infinity, Infinity, -Infinity, -Infinity];
  for (const id of ids) {
    const node = index.get(id);
    if (!node) continue;
    const at = absolutePosition(node, index);
    const size = nodeSize(node);
    minX = Math.min(minX, at.x);
    minY = Math.min(minY, at.y);
    maxX = Math.max(maxX, at.x + size.width);
    maxY = Math.max(maxY, at.y + size.height);
  }
  return point.x >= minX - reach && point.x <= maxX + reach && point.y >= minY - reach && point.y <= maxY + reach;
}

function EmptyHint() {
  const { t } = useTranslation();
  return (
    <div className="pointer-events-none absolute inset-0 z-[2] flex flex-col items-center justify-center gap-1 text-center" data-testid="empty-hint">
      <div className="text-[length:var(--text-lg)] text-[var(--text-secondary)]">{t('zezaze.emptyHintTitle')}</div>
      <div className="text-[length:var(--text-sm)] text-[var(--text-muted)]">{t('zezaze.emptyHintSubtitle')}</div>
    </div>
  );
}
