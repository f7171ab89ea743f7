// The frame of every generation node: the header with its in-place title
// editing and colour bar, the handles, the resize handle, the context menu,
// the generate button, and wheel scrolling inside node content.
import { Handle, NodeResizer, Position } from '@xyflow/react';
import { Loader2 } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode, type RefObject } from 'react';

import { type ColorLabel, colorLabels, useZezazeStore, zezazeEventBus } from '../../zezaze';
import { cx } from '../../shell/ui';
import { contextMenuPosition } from './contextMenu';
import { NodeContextMenu } from './NodeContextMenu';

/** A wheel step in line mode counts this many pixels. */
const lineStepPixels = 16;

/** A scrollable element keeps the wheel (the canvas does not zoom) while its content overflows, unless Ctrl is held. */
export function useWheelInside(ref: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const onWheel = (e: WheelEvent) => {
      if (e.ctrlKey) return;
      const overflows = element.scrollHeight > element.clientHeight || element.scrollWidth > element.clientWidth;
      if (!overflows) return;
      e.stopPropagation();
      e.preventDefault();
      const step = e.deltaMode === 1 ? lineStepPixels : 1;
      element.scrollTop += e.deltaY * step;
      element.scrollLeft += e.deltaX * step;
    };
    element.addEventListener('wheel', onWheel, { passive: false });
    return () => element.removeEventListener('wheel', onWheel);
  }, [ref]);
}

export interface NodeHeaderProps {
  nodeId: string;
  icon?: ReactNode;
  title: string;
  meta?: ReactNode;
  rightSlot?: ReactNode;
  colorLabel?: string;
  onTitleChange?: (title: string) => void;
}

export function NodeHeader({ nodeId, icon, title, meta, rightSlot, colorLabel, onTitleChange }: NodeHeaderProps) {
  const [editing, setEditing] = useState(false);
  useEffect(
    () => (onTitleChange ? zezazeEventBus.subscribe('node/rename', (p) => p.nodeId === nodeId && setEditing(true)) : undefined),
    [nodeId, onTitleChange],
  );
  const label = colorLabel && colorLabel in colorLabels ? colorLabels[colorLabel as ColorLabel] : undefined;
  const commit = (value: string) => {
    setEditing(false);
    const next = value.trim();
    if (next && next !== title) onTitleChange?.(next);
  };
  return (
    <div className="vz-node__header">
      {label ? <span className="vz-node__bar" style={{ background: label.hex }} /> : null}
      {icon ? <span className="vz-node__icon">{icon}</span> : null}
      {editing ? (
        <input
          className="vz-node__title-input nodrag"
          autoFocus
          defaultValue={title}
          data-testid="node-title-input"
          onBlur={(e) => commit(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') commit(e.currentTarget.value);
            if (e.key === 'Escape') setEditing(false);
          }}
        />
      ) : (
        <span className="vz-node__title" data-testid="node-title" data-cut-tooltip={title} onDoubleClick={() => onTitleChange && setEditing(true)}>
          {title}
        </span>
      )}
      {meta}
      {rightSlot ? <span className="vz-node__right">{rightSlot}</span> : null}
    </div>
  );
}

export interface ResizeLimits {
  minWidth: number;
  minHeight: number;
  maxWidth?: number;
  maxHeight?: number;
}

export interface GenerationNodeShellProps {
  nodeId: string;
  nodeType: string;
  selected: boolean;
  icon?: ReactNode;
  title: string;
  onTitleChange?: (title: string) => void;
  colorLabel?: string;
  headerActions?: ReactNode;
  onContextMenu?: (e: React.MouseEvent) => void;
  children: ReactNode;
  footerSlot?: ReactNode;
  resizeHandle: ResizeLimits;
}

export function GenerationNodeShell(props: GenerationNodeShellProps) {
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const body = useRef<HTMLDivElement>(null);
  useWheelInside(body);
  const openMenu = (e: React.MouseEvent) => {
    e.preventDefault();
    useZezazeStore.getState().setSelectedNode(props.nodeId);
    if (props.onContextMenu) return props.onContextMenu(e);
    setMenu(contextMenuPosition(e.clientX, e.clientY, { width: window.innerWidth, height: window.innerHeight }));
  };
  return (
    <div
      className={cx('vz-node', props.selected && 'is-selected')}
      data-testid="generation-node"
      data-node-type={props.nodeType}
      onClick={() => useZezazeStore.getState().setSelectedNode(props.nodeId)}
      onContextMenu={openMenu}
    >
      <NodeResizer
        isVisible={props.selected}
        minWidth={props.resizeHandle.minWidth}
        minHeight={props.resizeHandle.minHeight}
        maxWidth={props.resizeHandle.maxWidth ?? 1400}
        maxHeight={props.resizeHandle.maxHeight ?? 1400}
      />
      <Handle type="target" id="target" position={Position.Left} />
      <NodeHeader nodeId={props.nodeId} icon={props.icon} title={props.title} colorLabel={props.colorLabel} onTitleChange={props.onTitleChange} rightSlot={props.headerActions} />
      <div className="vz-node__body nodrag" ref={body}>
        {props.children}
      </div>
      {props.footerSlot ? <div className="vz-node__footer">{props.footerSlot}</div> : null}
      <Handle type="source" id="source" position={Position.Right} />
      {menu ? (
        <NodeContextMenu
          nodeId={props.nodeId}
          position={menu}
          currentColorLabel={props.colorLabel}
          onColorChange={(label) => useZezazeStore.getState().updateNodeData(props.nodeId, { colorLabel: label })}
          onClose={() => setMenu(null)}
        />
      ) : null}
    </div>
  );
}

export function GenerateButton({ label, onGenerate, disabled, isGenerating }: { label: string; onGenerate: () => void; disabled?: boolean; isGenerating?: boolean }) {
  return (
    <button type="button" className="vz-node__generate nodrag" disabled={disabled || isGenerating} onClick={onGenerate} data-testid="generate-button">
      {isGenerating ? <Loader2 size={14} className="animate-spin" /> : null}
      {label}
    </button>
  );
}
