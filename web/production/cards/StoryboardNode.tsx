// The storyboard split node: the frames of a cut grid in order, each with its
// note, reordered by dragging, replaced from a connected image or opened as an
// editable image node; merged back into one picture that keeps the grid, or
// downloaded frame by frame into a folder named after the project.
import { Handle, NodeResizer, Position, useStore } from '@xyflow/react';
import { memo, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';

import { prepareNodeImage, resolveDisplayUrl } from '../../generation';
import { openPath, revealItemInDir } from '../../shell/host';
import { ColorLabelMenu, UiModal, cx, useNodeColorMenu } from '../../shell/ui';
import { colorLabels, nodeTitle, openNodeImageViewer, useMediaUrl, useProjectStore, useZezazeStore, type ZezazeNode, type NodeCardProps } from '../../zezaze';
import { useSettingsStore } from '../../settings';
import {
  cardAspectRatio,
  cellGapRange,
  connectedInputImages,
  defaultStoryboardExportOptions,
  exportMergedStoryboard,
  fontSizeRange,
  frameAspectRatioCss,
  frameSource,
  normalizeStoryboardExportOptions,
  orderedFrames,
  packStoryboardFrames,
  type StoryboardExportOptions,
  type StoryboardFrame,
} from '../storyboardSplit';
import { EditableTitle } from './EditableTitle';
import { fallback } from '../../shell/errors';

export const storyboardNodeSize = { minWidth: 318, minHeight: 320, maxWidth: 1800, maxHeight: 1600 };
const text = (v: unknown) => (typeof v === 'string' ? v : '');
const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : typeof error === 'string' && error ? error : fallback);

interface FrameCardProps {
  frame: StoryboardFrame;
  index: number;
  ratioCss: string;
  fit: StoryboardExportOptions['imageFit'];
  dragged: boolean;
  dropTarget: boolean;
  onSortStart: () => void;
  onSortHover: () => void;
  onTogglePicker: (at: { x: number; y: number }) => void;
  onEditFrame: () => void;
  onNote: (note: string) => void;
  onView: () => void;
}

function StoryboardFrameCard({ frame, index, ratioCss, fit, dragged, dropTarget, onSortStart, onSortHover, onTogglePicker, onEditFrame, onNote, onView }: FrameCardProps) {
  const { t } = useTranslation();
  const url = useMediaUrl(frameSource(frame));
  return (
    <div className={cx('storyboard-frame', dragged && 'is-dragged', dropTarget && 'is-target')} onPointerEnter={onSortHover} data-testid="storyboard-frame" data-frame-id={frame.id}>
      <div
        className="storyboard-frame__image nodrag"
        style={{ aspectRatio: ratioCss }}
        onPointerDown={(event) => {
          if (event.button !== 0) return;
          event.preventDefault();
          onSortStart();
        }}
        onDoubleClick={onView}
      >
        {text(frame.imageUrl) && url ? (
          <img src={url} alt="" draggable={false} style={{ objectFit: fit === 'contain' ? 'contain' : 'cover' }} />
        ) : (
          <span className="storyboard-frame__empty">{t('node.storyboard.emptyFrame')}</span>
        )}
        <button
          type="button"
          className="storyboard-frame__action is-top"
          onPointerDown={(e) => e.stopPropagation()}
          onClick={onEditFrame}
          data-testid="storyboard-frame-edit"
        >
          {t('node.storyboard.editFrame')}
        </button>
        <button
          type="button"
          className="storyboard-frame__action is-bottom"
          onPointerDown={(e) => e.stopPropagation()}
          onClick={(e) => onTogglePicker({ x: e.clientX, y: e.clientY })}
          data-testid="storyboard-frame-replace"
        >
          {t('node.storyboard.replaceFromInput')}
        </button>
      </div>
      <textarea
        className="storyboard-frame__note nodrag nowheel"
        rows={2}
        value={text(frame.note)}
        placeholder={t('node.storyboard.frameDescriptionPlaceholder', { index: String(index + 1).padStart(2, '0') })}
        onChange={(event) => onNote(event.target.value)}
        data-testid="storyboard-frame-note"
      />
    </div>
  );
}

function ExportSettings({ options, onPatch }: { options: StoryboardExportOptions; onPatch: (patch: Partial<StoryboardExportOptions>) => void }) {
  const { t } = useTranslation();
  const number = (value: string, empty: number, range: { min: number; max: number }) => {
    const n = Math.round(Number(value));
    return value.trim() === '' || !Number.isFinite(n) ? empty : Math.min(range.max, Math.max(range.min, n));
  };
  return (
    <div className="storyboard-settings nodrag nowheel" data-testid="storyboard-settings">
      <label>
        <input type="checkbox" checked={options.showFrameIndex} onChange={(e) => onPatch({ showFrameIndex: e.target.checked })} />
        {t('node.storyboard.showFrameIndex')}
      </label>
      <label>
        <input type="checkbox" checked={options.showFrameNote} onChange={(e) => onPatch({ showFrameNote: e.target.checked })} />
        {t('node.storyboard.showFrameNote')}
      </label>
      <label>
        {t('node.storyboard.imageFit')}
        <select value={options.imageFit} onChange={(e) => onPatch({ imageFit: e.target.value as StoryboardExportOptions['imageFit'] })}>
          <option value="cover">{t('node.storyboard.imageFitCover')}</option>
          <option value="contain">{t('node.storyboard.imageFitContain')}</option>
        </select>
      </label>
      <label>
        {t('node.storyboard.notePlacement')}
        <select value={options.notePlacement} onChange={(e) => onPatch({ notePlacement: e.target.value as StoryboardExportOptions['notePlacement'] })}>
          <option value="overlay">{t('node.storyboard.notePlacementOverlay')}</option>
          <option value="bottom">{t('node.storyboard.notePlacementBottom')}</option>
        </select>
      </label>
      <label>
        {t('node.storyboard.frameIndexPrefix')}
        <input value={options.frameIndexPrefix} maxLength={4} onChange={(e) => onPatch({ frameIndexPrefix: e.target.value })} />
      </label>
      <label>
        {t('node.storyboard.cellGap')}
        <input type="number" min={cellGapRange.min} max={cellGapRange.max} value={options.cellGap} onChange={(e) => onPatch({ cellGap: number(e.target.value, 0, cellGapRange) })} />
      </label>
      <label>
        {t('node.storyboard.fontSize')}
        <input
          type="number"
          min={fontSizeRange.min}
          max={fontSizeRange.max}
          value={options.fontSize}
          data-testid="storyboard-font-size"
          onChange={(e) => {
            const value = number(e.target.value, defaultStoryboardExportOptions.fontSize, { min: 0, max: fontSizeRange.max });
            onPatch({ fontSize: value === 0 ? defaultStoryboardExportOptions.fontSize : value });
          }}
        />
      </label>
      <label>
        {t('node.storyboard.backgroundColor')}
        <input type="color" value={options.backgroundColor} onChange={(e) => onPatch({ backgroundColor: e.target.value })} />
      </label>
      <label>
        {t('node.storyboard.textColor')}
        <input type="color" value={options.textColor} onChange={(e) => onPatch({ textColor: e.target.value })} />
      </label>
    </div>
  );
}

interface ExportPanelProps {
  exportOptions: StoryboardExportOptions;
  onPatchExportOptions: (patch: Partial<StoryboardExportOptions>) => void;
  isExporting: boolean;
  isPackingSingleImages: boolean;
  onExport: () => void;
  onPackSingleImages: () => void;
  gridRows: number;
  gridCols: number;
  totalFrames: number;
}

/**
 * The bar under the grid and its settings popover. The popover goes into the
 * page above its button (the card clips what leaves it) and is scaled with the
 * canvas, so it keeps the size it would have inside the card.
 */
function StoryboardExportPanel(props: ExportPanelProps) {
  const { t } = useTranslation();
  const button = useRef<HTMLButtonElement>(null);
  const popover = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  // Follows the canvas while open: a pan or zoom moves the button.
  const transform = useStore((s) => (open ? s.transform : null));
  const [anchor, setAnchor] = useState<{ left: number; bottom: number } | null>(null);
  useLayoutEffect(() => {
    const rect = open ? button.current?.getBoundingClientRect() : undefined;
    setAnchor(rect ? { left: rect.left, bottom: window.innerHeight - rect.top + 6 } : null);
  }, [open, transform]);
  useEffect(() => {
    if (!open) return;
    const press = (event: PointerEvent) => {
      const target = event.target as Node;
      if (!button.current?.contains(target) && !popover.current?.contains(target)) setOpen(false);
    };
    window.addEventListener('pointerdown', press, true);
    return () => window.removeEventListener('pointerdown', press, true);
  }, [open]);
  const busy = props.isExporting || props.isPackingSingleImages;
  const zoom = transform?.[2] ?? 1;
  return (
    <div className="storyboard-node__bar nodrag">
      <button ref={button} type="button" onClick={() => setOpen((o) => !o)} data-testid="storyboard-export-settings">
        {t('node.storyboard.exportSettings')}
      </button>
      {open && anchor
        ? createPortal(
            <div ref={popover} className="storyboard-settings-layer" style={{ left: anchor.left, bottom: anchor.bottom, transform: `scale(${zoom})` }}>
              <ExportSettings options={props.exportOptions} onPatch={props.onPatchExportOptions} />
            </div>,
            document.body,
          )
        : null}
      <span className="storyboard-node__format">{t('node.storyboard.gridFormat', { rows: props.gridRows, cols: props.gridCols, total: props.totalFrames })}</span>
      <button type="button" disabled={busy} onClick={props.onExport} data-testid="storyboard-merge">
        {props.isExporting ? t('node.storyboard.exporting') : t('node.storyboard.mergeFrames')}
      </button>
      <button type="button" disabled={busy} onClick={props.onPackSingleImages} data-testid="storyboard-pack">
        {props.isPackingSingleImages ? t('node.storyboard.packing') : t('node.storyboard.packDownload')}
      </button>
    </div>
  );
}

const store = () => useZezazeStore.getState();
export const StoryboardNode = memo(function StoryboardNode({ id, data, selected, width, height }: NodeCardProps<'storyboardNode'>) {
  const { t } = useTranslation();
  const frames = orderedFrames(data);
  const options = normalizeStoryboardExportOptions(data.exportOptions);
  const rows = Math.max(1, Number(data.gridRows) || 1);
  const cols = Math.max(1, Number(data.gridCols) || 1);
  const ratioCss = frameAspectRatioCss(cardAspectRatio(data, frames));
  const label = typeof data.colorLabel === 'string' ? colorLabels[data.colorLabel as keyof typeof colorLabels] : undefined;
  const colorMenu = useNodeColorMenu(
    () => store().setSelectedNode(id),
    (colorLabel) => store().updateNodeData(id, { colorLabel }),
  );
  const root = useRef<HTMLDivElement>(null);
  const pickerPanel = useRef<HTMLDivElement>(null);
  const [drag, setDrag] = useState<{ dragged: string; target?: string } | null>(null);
  const [picker, setPicker] = useState<{ frameId: string; x: number; y: number } | null>(null);
  const [busy, setBusy] = useState<'merge' | 'pack' | null>(null);
  const [error, setError] = useState('');
  const [packed, setPacked] = useState<{ directory: string; firstWrittenPath?: string } | null>(null);
  // The picker follows the canvas while open (a new list every time, so it is derived here, not in the selector).
  const pickerNodes = useZezazeStore((s) => (picker ? s.nodes : null));
  const pickerEdges = useZezazeStore((s) => (picker ? s.edges : null));
  const inputs = pickerNodes && pickerEdges ? connectedInputImages(id, pickerNodes, pickerEdges) : undefined;

  // A drag ends wherever the pointer is released; the page shows the grabbing cursor meanwhile.
  const dragging = drag !== null;
  const dragRef = useRef(drag);
  dragRef.current = drag;
  useEffect(() => {
    if (!dragging) return;
    const body = document.body.style;
    const before = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = 'grabbing';
    body.userSelect = 'none';
    const end = () => {
      const current = dragRef.current;
      if (current?.target && current.target !== current.dragged) store().reorderStoryboardFrame(id, current.dragged, current.target);
      setDrag(null);
    };
    window.addEventListener('pointerup', end);
    window.addEventListener('pointercancel', end);
    return () => {
      window.removeEventListener('pointerup', end);
      window.removeEventListener('pointercancel', end);
      body.cursor = before.cursor;
      body.userSelect = before.userSelect;
    };
  }, [dragging]);

  // A press outside the node and the picker closes the picker.
  useEffect(() => {
    if (!picker) return;
    const press = (event: PointerEvent) => {
      const target = event.target as Node;
      if (!root.current?.contains(target) && !pickerPanel.current?.contains(target)) setPicker(null);
    };
    window.addEventListener('pointerdown', press, true);
    return () => window.removeEventListener('pointerdown', press, true);
  }, [picker]);

  const patchOptions = (patch: Partial<StoryboardExportOptions>) => store().updateNodeData(id, { exportOptions: { ...options, ...patch } });

  // The viewer opens on the double-clicked frame, with every frame in its list.
  const viewFrame = async (frameId: string) => {
    const urls = await Promise.all(frames.map((f) => (frameSource(f) ? resolveDisplayUrl(frameSource(f)).catch(fallback('', 'an unresolved frame shows empty')) : Promise.resolve(''))));
    const clicked = urls[frames.findIndex((f) => f.id === frameId)];
    const list = urls.filter(Boolean);
    if (list[0]) openNodeImageViewer(clicked || list[0], list);
  };

  const editFrame = async (frame: StoryboardFrame) => {
    const source = frameSource(frame);
    if (!source) return setError('该分镜没有可编辑图片');
    try {
      const prepared = await prepareNodeImage(source, 512);
      const position = frames.findIndex((f) => f.id === frame.id);
      const rowId = text(frame.sourceWorkbenchRowId);
      const index = frame.sourceStoryboardFrameIndex;
      const reference = frame.sourceWorkbenchNodeId
        ? {
            nodeId: frame.sourceWorkbenchNodeId,
            revisionId: text(frame.sourceWorkbenchRevisionId),
            ...(rowId ? { rowId, label: `Storyboard shot ${typeof index === 'number' ? index + 1 : ''}`.trim() } : {}),
          }
        : undefined;
      const created = store().addDerivedExportNode(id, prepared.imageUrl, prepared.aspectRatio, prepared.previewImageUrl, {
        defaultTitle: position >= 0 ? `分镜 ${position + 1}` : '分镜帧',
        resultKind: 'storyboardFrameEdit',
        ...(reference ? { extraData: { agentProductionReferences: [reference] } } : {}),
      });
      store().addEdge(id, created);
    } catch (failure) {
      setError(messageOf(failure, '创建编辑节点失败'));
    }
  };

  const merge = async () => {
    setBusy('merge');
    setError('');
    try {
      const { image, aspectRatio } = await exportMergedStoryboard(frames, options, rows, cols);
      const created = store().addDerivedExportNode(id, image, aspectRatio, image, { defaultTitle: '切割导出', resultKind: 'storyboardSplitExport' });
      store().addEdge(id, created);
    } catch (failure) {
      setError(messageOf(failure, '导出失败'));
    } finally {
      setBusy(null);
    }
  };

  const pack = async () => {
    setBusy('pack');
    setError('');
    try {
      const outcome = await packStoryboardFrames(frames, useProjectStore.getState().currentProject?.name ?? '', useSettingsStore.getState().downloadPresetPaths);
      if (outcome.receipts.length > 0) store().updateNodeData(id, { lastLocalExports: outcome.receipts });
      if (outcome.status === 'failed') setError(outcome.issue ?? '打包下载失败');
      else if (outcome.status === 'succeeded' && outcome.targetDirectory) setPacked({ directory: outcome.targetDirectory, firstWrittenPath: outcome.firstWrittenPath });
    } catch (failure) {
      setError(messageOf(failure, '打包下载失败'));
    } finally {
      setBusy(null);
    }
  };

  const openFolder = async () => {
    if (!packed) return;
    try {
      if (!packed.firstWrittenPath) throw new Error('no file');
      await revealItemInDir(packed.firstWrittenPath);
    } catch {
      try {
        await openPath(packed.directory);
      } catch (failure) {
        setError(messageOf(failure, '打开文件夹失败'));
      }
    }
  };

  const shownWidth = Math.max(storyboardNodeSize.minWidth, Math.round(width ?? storyboardNodeSize.minWidth));
  const shownHeight = Math.max(storyboardNodeSize.minHeight, Math.round(height ?? storyboardNodeSize.minHeight));
  const startDrag = (frameId: string) => setDrag({ dragged: frameId });
  return (
    <div
      ref={root}
      className={cx('zezaze-note storyboard-node', selected && 'node-shadow-selected')}
      style={{ width: shownWidth, height: shownHeight, borderColor: label?.hex }}
      data-testid="zezaze-node"
      data-node-type="storyboardNode"
      onClick={() => store().setSelectedNode(id)}
      onContextMenu={colorMenu.open}
    >
      <NodeResizer isVisible={selected === true} {...storyboardNodeSize} />
      <Handle type="target" id="target" position={Position.Left} />
      <div className="zezaze-note__title">
        {label ? <span className="zezaze-card__label" style={{ background: label.hex }} /> : null}
        <EditableTitle value={nodeTitle('storyboardNode', data)} onCommit={(title) => store().updateNodeData(id, { displayName: title.trim() })} testId="storyboard-title" />
      </div>
      <div className="storyboard-node__grid nowheel" style={{ gridTemplateColumns: `repeat(${cols}, minmax(0, 1fr))` }}>
        {frames.map((frame, index) => (
          <StoryboardFrameCard
            key={frame.id}
            frame={frame}
            index={index}
            ratioCss={ratioCss}
            fit={options.imageFit}
            dragged={drag?.dragged === frame.id}
            dropTarget={!!drag && drag.target === frame.id && drag.dragged !== frame.id}
            onSortStart={() => startDrag(frame.id)}
            onSortHover={() => setDrag((d) => (d ? { ...d, target: frame.id } : d))}
            onTogglePicker={(at) => setPicker((p) => (p?.frameId === frame.id ? null : { frameId: frame.id, ...at }))}
            onEditFrame={() => void editFrame(frame)}
            onNote={(note) => store().updateStoryboardFrame(id, frame.id, { note })}
            onView={() => void viewFrame(frame.id)}
          />
        ))}
      </div>
      <StoryboardExportPanel
        exportOptions={options}
        onPatchExportOptions={patchOptions}
        isExporting={busy === 'merge'}
        isPackingSingleImages={busy === 'pack'}
        onExport={() => void merge()}
        onPackSingleImages={() => void pack()}
        gridRows={rows}
        gridCols={cols}
        totalFrames={frames.length}
      />
      {error ? (
        <div className="storyboard-node__error" data-testid="storyboard-error">
          {error}
        </div>
      ) : null}
      <Handle type="source" id="source" position={Position.Right} />
      {picker
        ? createPortal(
            <div ref={pickerPanel} className="storyboard-picker" style={{ left: picker.x, top: picker.y }} data-testid="storyboard-picker">
              {inputs && inputs.length > 0 ? (
                inputs.map((image, index) => (
                  <button
                    key={image.imageUrl}
                    type="button"
                    onClick={() => {
                      store().updateStoryboardFrame(id, picker.frameId, image);
                      setPicker(null);
                    }}
                  >
                    {t('node.storyboard.imageLabel', { index: index + 1 })}
                  </button>
                ))
              ) : (
                <span>{t('node.storyboard.noInputImages')}</span>
              )}
            </div>,
            document.body,
          )
        : null}
      <UiModal
        isOpen={packed !== null}
        title={t('node.storyboard.exportComplete')}
        onClose={() => setPacked(null)}
        footer={
          <>
            <button type="button" onClick={() => void openFolder()} data-testid="storyboard-open-folder">
              {t('node.storyboard.openFolder')}
            </button>
            <button type="button" onClick={() => setPacked(null)}>
              {t('common.confirm')}
            </button>
          </>
        }
      >
        <p data-testid="storyboard-pack-path">
          {t('node.storyboard.exportPathLabel')}
          {packed?.directory}
        </p>
      </UiModal>
      {colorMenu.at ? (
        <ColorLabelMenu position={colorMenu.at} labels={colorLabels} current={typeof data.colorLabel === 'string' ? data.colorLabel : undefined} onChoose={colorMenu.choose} onClose={colorMenu.close} />
      ) : null}
    </div>
  );
});

