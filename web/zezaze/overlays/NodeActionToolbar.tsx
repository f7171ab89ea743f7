// The action toolbar of the selected node: a row of round buttons 25 units
// above the node (below it when above would put it under the banner or the
// canvas's top edge), scaled with the zoom, offering the node's tools, re-upload,
// frame extraction, saving to the library and to a file, ungrouping, locking,
// follow mode and deleting, as far as the node's type has them.
import { useInternalNode, useStore, ViewportPortal } from '@xyflow/react';
import { Archive, Download, Film, Lock, RefreshCw, Trash2, Ungroup, Unlock, Workflow, Wrench, type LucideIcon } from 'lucide-react';
import { memo, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { exportMediaToDirectory, exportMediaToLocalFile, type LocalExportReceipt } from '../../media';
import { cx } from '../../shell/ui';
import { getDefinition, isNodePositionLocked, traitsOf, type ToolbarAction } from '../model/catalogue';
import { isGroup } from '../model/geometry';
import { protectedNodeIds } from '../model/groups';
import type { ZezazeNode } from '../model/types';
import { useZezazeStore } from '../store/zezazeStore';
import { useCanvasParts, type NodeTool } from '../view/canvasParts';
import { zezazeEventBus } from '../zezazeEventBus';

/** The toolbar's gap above the node, in canvas units (so 25 x zoom on screen). */
export const toolbarGap = 25;
/** The toolbar's height in canvas units until it has been measured. */
const initialToolbarHeight = 42;
/** Room kept between a toolbar and what covers the canvas's top, in pixels. */
const toolbarClearance = 8;

/**
 * Whether the toolbar goes below its node: above it, its top (in canvas pixels,
 * from the viewport's y offset and zoom) would lie above `clearTop`.
 */
export function toolbarGoesBelow(nodeTop: number, toolbarHeight: number, viewportY: number, zoom: number, clearTop: number): boolean {
  return (nodeTop - toolbarGap - toolbarHeight) * zoom + viewportY < clearTop;
}

/**
 * How far the toolbar moves sideways, in canvas units, to lie whole inside the pane with `toolbarClearance`
 * on each side: none while centred over its node it fits; centred in the pane when it is wider than the pane.
 */
export function toolbarShiftX(centerX: number, toolbarWidth: number, viewportX: number, zoom: number, paneWidth: number): number {
  const half = (toolbarWidth * zoom) / 2;
  const center = centerX * zoom + viewportX;
  const lowest = toolbarClearance + half;
  const highest = paneWidth - toolbarClearance - half;
  const placed = highest < lowest ? paneWidth / 2 : Math.min(Math.max(center, lowest), highest);
  return (placed - center) / zoom;
}

/** The first canvas pixel row that nothing covers: below the banner when it shows, with some room. */
function uncoveredCanvasTop(): number {
  const canvas = document.querySelector('[data-testid="zezaze-canvas"]')?.getBoundingClientRect();
  const banner = document.querySelector('[data-testid="missing-api-key"]')?.getBoundingClientRect();
  const covered = canvas && banner ? Math.max(0, banner.bottom - canvas.top) : 0;
  return covered + toolbarClearance;
}

/** Popovers fade out over this long before they go. */
const popoverCloseMs = 140;
/** Above a selected node (lifted to 1000) and the copies of an Alt-drag (2000), so popovers stay clickable. */
const toolbarZIndex = 2100;

const text = (v: unknown) => (typeof v === 'string' && v ? v : undefined);

export type ToolbarButton = 'tools' | ToolbarAction | 'lock' | 'followMode' | 'delete';

/** The buttons a node's toolbar shows, in order. */
export function toolbarButtons(node: ZezazeNode, hasTools: boolean): ToolbarButton[] {
  const deletable = getDefinition(node.type ?? '')?.capabilities.deletable !== false;
  const toolbar = traitsOf(node.type).toolbar;
  const tools: ToolbarButton[] = hasTools && toolbar?.tools !== false ? ['tools'] : [];
  return [...tools, ...(toolbar?.actions?.(node.data) ?? []), 'lock', 'followMode', ...(deletable ? (['delete'] as const) : [])];
}

function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}

/** The data fields the toolbar reads: a key typed into the selected note changes none of them. */
const shownFields = ['imageUrl', 'previewImageUrl', 'videoUrl', 'audioUrl', 'isPositionLocked', 'lastLocalExport'] as const;

/** The selected node as the toolbar shows it; the same object while nothing it shows changes. */
export function toolbarView(node: ZezazeNode | undefined, last: ZezazeNode | undefined): ZezazeNode | undefined {
  if (!node || node.hidden) return undefined;
  if (last && last.id === node.id && last.type === node.type && last.width === node.width && last.height === node.height && shownFields.every((k) => last.data[k] === node.data[k])) {
    return last;
  }
  const data: ZezazeNode['data'] = {};
  for (const k of shownFields) if (k in node.data) data[k] = node.data[k];
  return { id: node.id, type: node.type, position: node.position, width: node.width, height: node.height, data };
}

export function SelectedNodeOverlay() {
  const last = useRef<ZezazeNode>(undefined);
  const node = useZezazeStore((s) => (last.current = toolbarView(s.selectedNodeId ? s.nodes.find((n) => n.id === s.selectedNodeId) : undefined, last.current)));
  // The 3D editor covers the canvas: its writes into the node would lay an unseen toolbar out every frame.
  const covered = useZezazeStore((s) => !!s.activeDirector3dEditor);
  if (!node || covered) return null;
  return <NodeActionToolbar node={node} />;
}

/** Where the toolbar goes: above the node unless the top of the canvas would cover it, moved inward near the pane's sides. */
function useToolbarPlacement(node: ZezazeNode, internal: ReturnType<typeof useInternalNode>) {
  const bar = useRef<HTMLDivElement>(null);
  const [barSize, setBarSize] = useState({ width: 0, height: initialToolbarHeight });
  useLayoutEffect(() => {
    const width = bar.current?.offsetWidth;
    const height = bar.current?.offsetHeight;
    if (width && height && (width !== barSize.width || height !== barSize.height)) setBarSize({ width, height });
  });
  const nodeTop = internal?.internals.positionAbsolute.y ?? 0;
  const nodeCenterX = (internal?.internals.positionAbsolute.x ?? 0) + (internal?.measured.width ?? node.width ?? 0) / 2;
  const clearTop = uncoveredCanvasTop();
  const below = useStore((s) => toolbarGoesBelow(nodeTop, barSize.height, s.transform[1], s.transform[2], clearTop));
  // Near the pane's left or right edge the toolbar moves inward instead of being cut off.
  const shiftX = useStore((s) => (barSize.width ? toolbarShiftX(nodeCenterX, barSize.width, s.transform[0], s.transform[2], s.width) : 0));
  return { bar, below, shiftX };
}

/** The media tools the node offers; choosing one opens its dialog. */
function ToolsPopover({ nodeId, tools, onClose }: { nodeId: string; tools: readonly NodeTool[]; onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <Popover onClose={onClose}>
      {tools.map((tool) => (
        <PopoverItem
          key={tool.type}
          data-testid={`node-tool-${tool.type}`}
          onClick={() => {
            zezazeEventBus.publish('tool-dialog/open', { nodeId, toolType: tool.type });
            onClose();
          }}
        >
          {t(tool.label)}
        </PopoverItem>
      ))}
    </Popover>
  );
}

const NodeActionToolbar = memo(function NodeActionToolbar({ node }: { node: ZezazeNode }) {
  const { t } = useTranslation();
  const internal = useInternalNode(node.id);
  const [, redraw] = useState(0);
  const [popover, setPopover] = useState<'tools' | 'save' | 'download' | null>(null);
  const followMode = useZezazeStore((s) => s.followModeEnabled);
  const locked = isNodePositionLocked(node);
  // Only a group is protected by what it holds; other nodes skip the pass over the canvas.
  const protectedByChild = useZezazeStore((s) => !locked && isGroup(node) && protectedNodeIds(s.nodes).has(node.id));
  const parts = useCanvasParts();
  const folders = parts.settings.useDownloadFolders();
  const tools = parts.toolsForNode(node);
  const { bar, below, shiftX } = useToolbarPlacement(node, internal);

  useEffect(
    () =>
      zezazeEventBus.subscribe('node-size-reset', ({ nodeId }) => {
        if (nodeId === node.id) redraw((n) => n + 1);
      }),
    [node.id],
  );

  if (!internal) return null;
  const width = internal.measured.width ?? node.width ?? 0;
  const height = internal.measured.height ?? node.height ?? 0;
  const { x, y } = internal.internals.positionAbsolute;
  const store = useZezazeStore.getState();
  const source = text(node.data.imageUrl) ?? text(node.data.previewImageUrl) ?? '';
  const receipt = node.data.lastLocalExport as LocalExportReceipt | undefined;

  const exported = (result: Awaited<ReturnType<typeof exportMediaToLocalFile>>) => {
    if (result.status === 'succeeded') store.updateNodeData(node.id, { lastLocalExport: result.receipt });
    setPopover(null);
  };
  const saveAs = () => void exportMediaToLocalFile({ source, defaultPath: `node-${node.id}.png` }).then(exported);

  const buttons: Record<ToolbarButton, { icon: LucideIcon; label: string; action: () => void; active?: boolean; disabled?: boolean }> = {
    tools: { icon: Wrench, label: t('nodeToolbar.tools'), action: () => setPopover(popover === 'tools' ? null : 'tools') },
    reupload: { icon: RefreshCw, label: t('nodeToolbar.reupload'), action: () => zezazeEventBus.publish('upload-node/reupload', { nodeId: node.id }) },
    extractFrames: {
      icon: Film,
      label: t('nodeToolbar.extractFrames'),
      action: () => zezazeEventBus.publish('video/extract-frames', { nodeId: node.id, videoUrl: node.data.videoUrl }),
    },
    saveToAsset: {
      icon: Archive,
      label: t('nodeToolbar.saveToAsset'),
      action: () => zezazeEventBus.publish('save-to-asset', { nodeId: node.id, nodeType: node.type, imageUrl: source }),
    },
    save: { icon: Download, label: t('nodeToolbar.save'), action: () => setPopover(popover === 'save' ? null : 'save') },
    ungroup: { icon: Ungroup, label: t('nodeToolbar.ungroup'), action: () => store.ungroupNode(node.id) },
    lock: {
      icon: locked ? Lock : Unlock,
      label: protectedByChild ? t('nodeToolbar.positionProtectedByChild') : locked ? t('nodeToolbar.unlockPosition') : t('nodeToolbar.lockPosition'),
      action: () => store.updateNodeData(node.id, { isPositionLocked: !locked }),
      active: locked,
      disabled: protectedByChild,
    },
    followMode: { icon: Workflow, label: t('zezaze.toolbar.followMode'), action: () => store.toggleFollowMode(), active: followMode },
    delete: { icon: Trash2, label: t('common.delete'), action: () => store.deleteNode(node.id) },
  };

  return (
    <ViewportPortal>
      <div
        ref={bar}
        className="nodrag nopan pointer-events-auto absolute"
        style={{
          transform: below
            ? `translate(${x + width / 2 + shiftX}px, ${y + height + toolbarGap}px) translate(-50%, 0)`
            : `translate(${x + width / 2 + shiftX}px, ${y - toolbarGap}px) translate(-50%, -100%)`,
          transformOrigin: below ? 'top center' : 'bottom center',
          zIndex: toolbarZIndex,
        }}
        data-testid="node-action-toolbar"
        data-side={below ? 'below' : 'above'}
      >
        <div className="flex items-center gap-1 rounded-full border border-[var(--border-soft)] bg-[var(--surface-elevated)] p-1 shadow-[var(--shadow-md)]">
          {toolbarButtons(node, tools.length > 0).map((name) => {
            const b = buttons[name];
            const Icon = b.icon;
            return (
              <div key={name} className="relative">
                <button
                  type="button"
                  className={cx(
                    'flex h-8 w-8 items-center justify-center rounded-full text-[var(--text-secondary)] hover:bg-[var(--bg-secondary)] disabled:opacity-40',
                    b.active && 'bg-[rgb(var(--accent-rgb)/0.15)] text-[var(--accent-primary)]',
                  )}
                  data-tooltip={b.label}
                  aria-label={b.label}
                  aria-pressed={b.active}
                  disabled={b.disabled}
                  data-testid={`node-toolbar-${name}`}
                  onClick={b.action}
                >
                  <Icon size={15} />
                </button>
                {name === 'tools' && popover === 'tools' ? <ToolsPopover nodeId={node.id} tools={tools} onClose={() => setPopover(null)} /> : null}
                {name === 'save' && (popover === 'save' || popover === 'download') ? (
                  <Popover onClose={() => setPopover(null)}>
                    {popover === 'save' ? (
                      <PopoverItem onClick={() => (folders.length > 0 ? setPopover('download') : saveAs())}>{t('nodeToolbar.download')}</PopoverItem>
                    ) : (
                      <>
                        <PopoverItem onClick={saveAs}>{t('nodeToolbar.saveAs')}</PopoverItem>
                        {folders.map((folder) => (
                          <PopoverItem
                            key={folder}
                            tooltip={folder}
                            onClick={() =>
                              void exportMediaToDirectory({ source, targetDirectory: folder, suggestedFileName: `node-${node.id}` }).then(exported)
                            }
                          >
                            {folder}
                          </PopoverItem>
                        ))}
                      </>
                    )}
                  </Popover>
                ) : null}
              </div>
            );
          })}
        </div>
        {receipt && typeof receipt.fileName === 'string' ? (
          <div className="mt-1 text-center text-[10px] text-[var(--text-muted)]">
            {receipt.fileName} · {formatBytes(Number(receipt.byteLength) || 0)}
          </div>
        ) : null}
      </div>
    </ViewportPortal>
  );
});

export function Popover({ children, onClose }: { children: ReactNode; onClose: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  const [leaving, setLeaving] = useState(false);
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    let closing: ReturnType<typeof setTimeout> | undefined;
    const outside = (event: PointerEvent) => {
      if (box.current?.contains(event.target as Node)) return;
      setLeaving(true);
      closing = setTimeout(() => close.current(), popoverCloseMs);
    };
    window.addEventListener('pointerdown', outside, true);
    // A popover that is gone (another one opened) must not close its successor when its fade ends.
    return () => {
      window.removeEventListener('pointerdown', outside, true);
      if (closing !== undefined) clearTimeout(closing);
    };
  }, []);
  return (
    <div
      ref={box}
      className={cx(
        'absolute left-1/2 top-full mt-1 min-w-[160px] -translate-x-1/2 rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] bg-[var(--surface-elevated)] p-1 text-[12px] shadow-[var(--shadow-lg)] transition-opacity duration-[140ms]',
        leaving ? 'opacity-0' : 'opacity-100',
      )}
    >
      {children}
    </div>
  );
}

function PopoverItem({ children, onClick, tooltip, 'data-testid': testId }: { children: ReactNode; onClick: () => void; tooltip?: string; 'data-testid'?: string }) {
  return (
    <button type="button" className="block w-full truncate rounded-[var(--ui-radius-lg)] px-2.5 py-1.5 text-left hover:bg-[var(--bg-secondary)]" data-tooltip={tooltip} onClick={onClick} data-testid={testId}>
      {children}
    </button>
  );
}
