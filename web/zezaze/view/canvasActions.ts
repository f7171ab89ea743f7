// What the canvas's keys and buttons do: focus and fit, the node clipboard,
// deleting, selecting, grouping and arranging the selection. Each acts on the
// canvas store and asks the view for an immediate save where it changed the graph.
import { getViewportForBounds, type ReactFlowInstance } from '@xyflow/react';

import { defaultFitPadding, defaultFocusZoom } from '../store/viewportController';
import { getDefinition } from '../model/catalogue';
import { absolutePosition, indexNodes, isGroup, positiveNumber } from '../model/geometry';
import type { AlignMode, DistributeMode } from '../model/arrange';
import type { ZezazeEdge, ZezazeNode } from '../model/types';
import { useZezazeStore } from '../store/zezazeStore';
import { duplicateNodes, type DuplicateCounter } from './duplicate';

/** Length of the focus and fit animations. */
export const focusDurationMs = 300;
/** A fit that ends below the smallest useful zoom is pulled back to it this long after. */
export const fitCheckDelayMs = 350;
export const minimumFitZoom = 0.1;
const fitCorrectionMs = 150;
/** Size of a node that has no measured or own size, for centring on it. */
const focusFallbackSize = { width: 220, height: 200 };

export interface CanvasContext {
  flow: ReactFlowInstance<ZezazeNode, ZezazeEdge>;
  /** Saves the canvas at once. */
  saveNow: () => void;
  counter: DuplicateCounter;
  clipboard: { nodes: ZezazeNode[]; edges: ZezazeEdge[] } | null;
}

const store = () => useZezazeStore.getState();
export const selectedNodes = () => store().nodes.filter((n) => n.selected);
export const selectedNonGroupIds = () => selectedNodes().filter((n) => !isGroup(n)).map((n) => n.id);

function rememberViewportAfter(ctx: CanvasContext, ms: number) {
  setTimeout(() => store().setViewportState(ctx.flow.getViewport()), ms);
}

export function focusNode(ctx: CanvasContext, node: ZezazeNode): void {
  const at = absolutePosition(node, indexNodes(store().nodes));
  const width = positiveNumber(node.measured?.width) ?? positiveNumber(node.width) ?? focusFallbackSize.width;
  const height = positiveNumber(node.measured?.height) ?? positiveNumber(node.height) ?? focusFallbackSize.height;
  void ctx.flow.setCenter(at.x + width / 2, at.y + height / 2, { zoom: defaultFocusZoom, duration: focusDurationMs });
  rememberViewportAfter(ctx, focusDurationMs);
}

/** Z: the selected node, else the middle of everything; nothing on an empty canvas. */
export function focusSelection(ctx: CanvasContext): void {
  const s = store();
  if (s.nodes.length === 0) return;
  const node = s.nodes.find((n) => n.id === s.selectedNodeId) ?? s.nodes.find((n) => n.selected);
  if (node) {
    focusNode(ctx, node);
    return;
  }
  const index = indexNodes(s.nodes);
  let [minX, minY, maxX, maxY] = [Infinity, Infinity, -Infinity, -Infinity];
  for (const n of s.nodes) {
    const at = absolutePosition(n, index);
    const w = positiveNumber(n.measured?.width) ?? positiveNumber(n.width) ?? focusFallbackSize.width;
    const h = positiveNumber(n.measured?.height) ?? positiveNumber(n.height) ?? focusFallbackSize.height;
    minX = Math.min(minX, at.x);
    minY = Math.min(minY, at.y);
    maxX = Math.max(maxX, at.x + w);
    maxY = Math.max(maxY, at.y + h);
  }
  void ctx.flow.setCenter((minX + maxX) / 2, (minY + maxY) / 2, { zoom: defaultFocusZoom, duration: focusDurationMs });
  rememberViewportAfter(ctx, focusDurationMs);
}

/** Room kept between fitted nodes and what covers the canvas's top and bottom edges, in pixels. */
const fitClearance = 12;

interface Box {
  top: number;
  bottom: number;
}

/**
 * Padding of a fit that keeps the nodes clear of what lies over the canvas: the
 * banner at its top and the viewport controls with the minimap at its bottom.
 * The sides keep the relative padding; top and bottom get it (as React Flow
 * computes it) plus the covered height.
 */
export function fitPaddingClearOf(canvas: Box, padding: number, banner?: Box | null, controls?: Box | null) {
  const height = canvas.bottom - canvas.top;
  const base = Math.floor((height - height / (1 + padding)) * 0.5);
  const top = banner && banner.bottom > canvas.top ? banner.bottom - canvas.top + fitClearance : 0;
  const bottom = controls && controls.top < canvas.bottom ? canvas.bottom - controls.top + fitClearance : 0;
  return { top: `${base + top}px` as const, bottom: `${base + bottom}px` as const, left: padding, right: padding };
}

function overlaidFitPadding(padding: number) {
  const box = (selector: string) => document.querySelector(selector)?.getBoundingClientRect() ?? null;
  const canvas = box('[data-testid="zezaze-canvas"]');
  return canvas ? fitPaddingClearOf(canvas, padding, box('[data-testid="missing-api-key"]'), box('[data-testid="viewport-controls"]')) : padding;
}

/** The canvas's zoom limits. */
export const zoomRange = { min: 0.1, max: 5 } as const;

/** X: everything in view and clear of the banner and the controls, never further out than the smallest useful zoom. */
export function fitAll(ctx: CanvasContext, options: { padding?: number; duration?: number } = {}): void {
  // From the nodes' own bounds: the editor's fit waits until it has drawn every node once, and it draws only those in view.
  const shown = ctx.flow.getNodes().filter((n) => !n.hidden);
  const pane = document.querySelector('[data-testid="zezaze-canvas"]')?.getBoundingClientRect();
  if (shown.length > 0 && pane) {
    const padding = overlaidFitPadding(options.padding ?? defaultFitPadding);
    const viewport = getViewportForBounds(ctx.flow.getNodesBounds(shown), pane.width, pane.height, zoomRange.min, zoomRange.max, padding);
    void ctx.flow.setViewport(viewport, { duration: options.duration ?? focusDurationMs });
  }
  setTimeout(() => {
    if (ctx.flow.getZoom() < minimumFitZoom) void ctx.flow.zoomTo(minimumFitZoom, { duration: fitCorrectionMs });
    rememberViewportAfter(ctx, fitCorrectionMs);
  }, fitCheckDelayMs);
}

/** Ctrl+C: the selected nodes and the edges between them, held by the view. */
export function copySelection(ctx: CanvasContext): void {
  const nodes = selectedNodes();
  if (nodes.length === 0) return;
  const ids = new Set(nodes.map((n) => n.id));
  // Members of a group are held at their canvas positions, so they paste where they were seen.
  const index = indexNodes(store().nodes);
  const held = nodes.map((n) => (n.parentId ? { ...n, position: absolutePosition(n, index), parentId: undefined } : n));
  ctx.clipboard = { nodes: held, edges: store().edges.filter((e) => ids.has(e.source) && ids.has(e.target)) };
}

/** Ctrl+V: copies of the clipboard's nodes (taken from the clipboard, so a deleted original still pastes). */
export function pasteClipboard(ctx: CanvasContext): void {
  const clip = ctx.clipboard;
  if (!clip || clip.nodes.length === 0) return;
  const made = duplicateNodes(
    clip.nodes.map((n) => n.id),
    ctx.counter,
    { sources: clip.nodes, sourceEdges: clip.edges },
  );
  if (made.size > 0) ctx.saveNow();
}

/** Ctrl+D: copies of the selection. */
export function duplicateSelection(ctx: CanvasContext): void {
  const ids = selectedNodes().map((n) => n.id);
  if (ids.length === 0) return;
  if (duplicateNodes(ids, ctx.counter).size > 0) ctx.saveNow();
}

const deletable = (node: ZezazeNode) => getDefinition(node.type ?? '')?.capabilities.deletable !== false;

/** Delete: the selected nodes (else the one selected node), leaving out those that may not be deleted. */
export function deleteSelection(ctx: CanvasContext): void {
  const s = store();
  let chosen = s.nodes.filter((n) => n.selected);
  if (chosen.length === 0) chosen = s.nodes.filter((n) => n.id === s.selectedNodeId);
  const ids = chosen.filter(deletable).map((n) => n.id);
  if (ids.length === 0) return;
  if (ids.length === 1) s.deleteNode(ids[0]!);
  else s.deleteNodes(ids);
  ctx.saveNow();
}

/** The single selected node is the one the toolbar and the passport follow; none while several are selected. */
export function followSelection(): void {
  const s = store();
  const selected = s.nodes.filter((n) => n.selected);
  const single = selected.length === 1 ? selected[0]!.id : null;
  if (s.selectedNodeId !== single) s.setSelectedNode(single);
}

/** Ctrl+A: every node that is not a group. */
export function selectAllNodes(): void {
  const s = store();
  s.onNodesChange(s.nodes.map((n) => ({ type: 'select' as const, id: n.id, selected: !isGroup(n) })));
  followSelection();
}

export function groupSelection(ctx: CanvasContext, ids: readonly string[] = selectedNonGroupIds()): void {
  if (ids.length < 2) return;
  if (store().groupNodes([...ids])) ctx.saveNow();
}

export function alignSelection(ctx: CanvasContext, mode: AlignMode): void {
  const ids = selectedNodes().map((n) => n.id);
  if (ids.length < 2) return;
  store().alignNodes(ids, mode);
  ctx.saveNow();
}

export function distributeSelection(ctx: CanvasContext, mode: DistributeMode): void {
  const ids = selectedNodes().map((n) => n.id);
  if (ids.length < 3) return;
  store().distributeNodes(ids, mode);
  ctx.saveNow();
}

export function tidyUp(ctx: CanvasContext): void {
  store().tidyUpZezaze();
  ctx.saveNow();
}
