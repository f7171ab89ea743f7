// The canvas view: the node-graph editor over the canvas store, with its line
// grid, controls and overlays. What the features draw on it (the cards, their
// layers, the settings it follows) comes in one record from the app; the hooks
// beside it turn pointer, keyboard, clipboard and drop input into store
// actions and saves.
import { ReactFlow, SelectionMode, useReactFlow, useStoreApi } from '@xyflow/react';
import { useEffect, useMemo, useRef, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';

import { useThemeStore } from '../../shell/theme/themeStore';
import { zezazeEdgeTypes } from '../edges';
import { handleDroppedFile } from '../media/fileDrop';
import type { ColorLabel } from '../model/catalogue';
import type { ZezazeEdge, ZezazeNode } from '../model/types';
import { AddNodeMenu } from '../overlays/AddNodeMenu';
import { AssetRecoveryDialog } from '../overlays/AssetRecoveryDialog';
import { ImageViewerOverlay } from '../overlays/ImageViewerOverlay';
import { MultiSelectAlignOverlay } from '../overlays/MultiSelectAlignOverlay';
import { SelectedNodeOverlay } from '../overlays/NodeActionToolbar';
import { NodePassportPanel } from '../overlays/NodePassportPanel';
import { PaneGroupContextMenu } from '../overlays/PaneGroupContextMenu';
import { ShortcutHelpDialog } from '../overlays/ShortcutHelpDialog';
import { ViewportControls } from '../overlays/ViewportControls';
import { useProjectStore } from '../projects/projectStore';
import { useZezazeStore } from '../store/zezazeStore';
import { fitAll, focusSelection, groupSelection, tidyUp, zoomRange, type CanvasContext } from './canvasActions';
import { useCanvasMenus } from './canvasMenus';
import { CanvasPartsProvider, type CanvasParts, type NodeCardTable } from './canvasParts';
import { useCanvasBus, useCanvasContext, useCanvasInput, useCanvasPlacement, useCanvasSession, useDropContext } from './canvasWiring';
import { useCheapCardForm, withCheapForms, type EditorCard } from './cheapCards';
import { useConnectionGestures } from './connectionGestures';
import { previewCurve } from './connections';
import { createFlowNodes } from './flowNodes';
import { GridBackground } from './gridBackground';
import { usePaneGestures } from './paneGestures';
import { RoleChoiceDialog } from './RoleChoiceDialog';
import { useNodeDrags, useViewportRest } from './viewportRest';
import './canvas.css';

/** A drag on empty canvas draws a selection box; the view pans with the middle button, with Space held, or by an edge. */
const middleButtonPan = [1];
const gridGap = 48;
const gridLineWidth = 0.8;

// Each table's cards with their zoomed-out forms, made once so the editor keeps the same node types.
const cardsWithCheapForms = new WeakMap<NodeCardTable, Record<string, EditorCard>>();
function editorCards(cards: NodeCardTable): Record<string, EditorCard> {
  let table = cardsWithCheapForms.get(cards);
  if (!table) cardsWithCheapForms.set(cards, (table = withCheapForms(cards)));
  return table;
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

/** Layers that read the stores themselves, made once, so a canvas change (each key typed into a note) does not draw them again. */
function useCanvasLayers(parts: CanvasParts, ctx: CanvasContext) {
  const { Banner, Editors } = parts;
  return useMemo(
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
      banner: <Banner />,
      passport: <NodePassportPanel />,
      editors: <Editors />,
      dialogs: (
        <>
          <ImageViewerOverlay />
          <ShortcutHelpDialog />
          <AssetRecoveryDialog />
        </>
      ),
    }),
    [Banner, Editors, ctx],
  );
}

export function ZezazeCanvas({ parts }: { parts: CanvasParts }) {
  const flow = useReactFlow<ZezazeNode, ZezazeEdge>();
  const wrapper = useRef<HTMLDivElement>(null);
  // The editor's nodes, not the store's: a key typed into a note leaves them, and so this canvas, alone.
  // Covered by the 3D editor, the canvas keeps the nodes it showed (each drag frame writes the edited node) and catches up when it closes.
  const shown = useRef<ZezazeNode[] | null>(null);
  const toFlowNodes = useMemo(createFlowNodes, []);
  const flowNodes = useZezazeStore((s) => toFlowNodes(s.activeDirector3dEditor && shown.current ? shown.current : (shown.current = s.nodes)));
  const edges = useZezazeStore((s) => s.edges);
  const selectionColor = parts.settings.useSelectionColor();
  const projectId = useProjectStore((s) => s.currentProjectId);
  const theme = useThemeStore((s) => s.theme);

  const { ctx, session } = useCanvasContext(flow);
  const swallowPaneClick = useRef(false);
  const menus = useCanvasMenus(flow, wrapper);
  const { menu, preview, groupMenu, closeMenu, closeGroupMenu } = menus;
  const connections = useConnectionGestures(ctx, menus, swallowPaneClick);
  const rest = useViewportRest(flow, session, ctx);
  const drags = useNodeDrags(rest.drag, ctx, closeMenu, parts.settings.snapsToGrid);
  const dropContext = useDropContext(flow, session);

  useCheapCardForm(wrapper);
  useCanvasSession(flow, ctx, session);
  useCanvasBus();
  useCanvasInput(ctx, closeMenu, dropContext);
  useCanvasPlacement(flow, wrapper);
  const pane = usePaneGestures(flow, menus, swallowPaneClick, rest.storeViewport);

  const layers = useCanvasLayers(parts, ctx);

  const onDrop = (event: React.DragEvent) => {
    const file = event.dataTransfer?.files?.[0];
    if (!file) return;
    event.preventDefault();
    handleDroppedFile(file, { x: event.clientX, y: event.clientY }, dropContext);
  };

  const style = useMemo(() => selectionColorVariables(selectionColor || '#3b82f6') as CSSProperties, [selectionColor]);
  const groupMenuNodes = groupMenu ? flowNodes.filter((n) => groupMenu.ids.includes(n.id)) : [];

  return (
    <CanvasPartsProvider value={parts}>
      <div
        ref={wrapper}
        className="zezaze-canvas relative h-full w-full"
        style={style}
        data-testid="zezaze-canvas"
        data-project-id={projectId ?? ''}
        data-card-form="full"
        onPointerDownCapture={pane.onPointerDownCapture}
        onContextMenuCapture={pane.onContextMenuCapture}
        onDoubleClick={pane.onDoubleClick}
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
          nodeTypes={editorCards(parts.cards)}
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
          onNodesChange={rest.onNodesChange}
          onEdgesChange={(changes) => useZezazeStore.getState().onEdgesChange(changes)}
          onConnect={connections.onConnect}
          isValidConnection={connections.isValidConnection}
          onConnectStart={connections.onConnectStart}
          onConnectEnd={connections.onConnectEnd}
          onNodeDragStart={drags.onNodeDragStart}
          onNodeDragStop={drags.onNodeDragStop}
          onSelectionDragStart={drags.onSelectionDragStart}
          onSelectionDragStop={drags.onNodeDragStop}
          onPaneClick={pane.onPaneClick}
          onPaneContextMenu={pane.onPaneContextMenu}
          onEdgeDoubleClick={(_event, edge) => {
            useZezazeStore.getState().deleteEdge(edge.id);
            ctx.saveNow();
          }}
          onMoveStart={rest.onMoveStart}
          onMoveEnd={rest.storeViewport}
        >
          {layers.flowChildren}
        </ReactFlow>
        {preview ? (
          <svg className="pointer-events-none absolute inset-0 z-[5] h-full w-full">
            <path d={previewCurve(preview.start, preview.end, preview.handleType)} fill="none" stroke="rgba(255,255,255,0.9)" strokeWidth={1} strokeLinecap="round" />
          </svg>
        ) : null}
        {flowNodes.length === 0 ? <EmptyHint /> : null}
        {layers.banner}
        {layers.passport}
        {menu ? <AddNodeMenu position={menu.position} allowedTypes={menu.allowedTypes} onChoose={connections.chooseMenuType} onClose={closeMenu} /> : null}
        {groupMenu ? (
          <PaneGroupContextMenu
            position={groupMenu.position}
            mode="group"
            count={groupMenu.ids.length}
            onGroup={() => {
              groupSelection(ctx, groupMenu.ids);
              closeGroupMenu();
            }}
            onColorChange={(color: ColorLabel | null) => {
              if (color) useZezazeStore.getState().batchUpdateNodesData(groupMenuNodes.map((n) => n.id), { colorLabel: color });
              closeGroupMenu();
            }}
            onClose={closeGroupMenu}
          />
        ) : null}
        <RoleChoiceDialog choice={connections.roleRequest?.choice ?? null} onCancel={() => connections.answerRole(null)} onChoose={connections.answerRole} />
        {layers.editors}
        {layers.dialogs}
      </div>
    </CanvasPartsProvider>
  );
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
