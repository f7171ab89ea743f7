// The export bar of the storyboard split node: the settings popover, the grid
// format, merging the frames into one picture and downloading them one by one;
// and the dialog that tells where a download went.
import { useStore } from '@xyflow/react';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';

import { UiModal } from '../../shell/ui';
import { cellGapRange, defaultStoryboardExportOptions, fontSizeRange, type StoryboardExportOptions } from '../storyboardSplit';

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
export function StoryboardExportPanel(props: ExportPanelProps) {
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

/** Where the frames were downloaded, with a button that opens the folder. */
export function PackedFramesDialog({ directory, onOpenFolder, onClose }: { directory: string | undefined; onOpenFolder: () => void; onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <UiModal
      isOpen={directory !== undefined}
      title={t('node.storyboard.exportComplete')}
      onClose={onClose}
      footer={
        <>
          <button type="button" onClick={onOpenFolder} data-testid="storyboard-open-folder">
            {t('node.storyboard.openFolder')}
          </button>
          <button type="button" onClick={onClose}>
            {t('common.confirm')}
          </button>
        </>
      }
    >
      <p data-testid="storyboard-pack-path">
        {t('node.storyboard.exportPathLabel')}
        {directory}
      </p>
    </UiModal>
  );
}
