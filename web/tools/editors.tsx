// The tool editors other than annotation: crop (a ratio-locked selection),
// storyboard split (grid and line preview), image transforms, video and audio
// (source information above the generic form), and the generic option form.
import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import ReactCrop, { centerCrop, makeAspectCrop, type PixelCrop } from 'react-image-crop';
import 'react-image-crop/dist/ReactCrop.css';

import { UiButton, UiInput } from '../shell/ui';
import { resolveDisplayUrl } from '../generation';
import type { AudioProbeResult, LocalImageInfo, MediaRuntimeStatus, VideoProbeResult } from '../shell/host';
import type { ToolDefinition, ToolField } from './catalogue';
import { isUnregisteredSource } from './failures';
import {
  lineThicknessFromPercent,
  localAudioCapability,
  localImageCapability,
  localVideoCapability,
  resolveMaxAllowedLineThickness,
  splitIntoSegments,
  type ToolOptions,
} from './processor';

export interface EditorProps {
  definition: ToolDefinition;
  source: string;
  options: ToolOptions;
  onChange: (options: ToolOptions) => void;
  joinCount?: number;
}

const windowHeight = () => (typeof window === 'undefined' ? 800 : window.innerHeight);

function useDisplayUrl(source: string): string {
  const [url, setUrl] = useState('');
  useEffect(() => {
    let live = true;
    setUrl('');
    if (!source) return;
    void resolveDisplayUrl(source, { mediaType: 'image' }).then((resolved) => live && setUrl(resolved || source));
    return () => {
      live = false;
    };
  }, [source]);
  return url;
}

// ---- generic form ------------------------------------------------------------------

export function GenericForm({ fields, options, onChange }: { fields: ToolField[]; options: ToolOptions; onChange: (o: ToolOptions) => void }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-3" data-testid="tool-generic-form">
      {fields.map((field) => {
        const set = (value: unknown) => onChange({ ...options, [field.key]: value });
        const textValue = options[field.key] === undefined || options[field.key] === null ? '' : String(options[field.key]);
        const id = `tool-field-${field.key}`;
        return (
          <label key={field.key} className="flex flex-col gap-1 text-[length:var(--text-sm)]" htmlFor={id}>
            <span className="text-[var(--text-secondary)]">{t(field.label)}</span>
            {field.type === 'select' ? (
              <select
                id={id}
                data-testid={id}
                className="h-10 rounded-[var(--ui-radius-lg)] border border-[var(--border-medium)] bg-[var(--ui-surface-field)] px-2 text-[var(--text)]"
                value={textValue}
                onChange={(e) => set(e.target.value)}
              >
                {(field.options ?? []).map((option) => (
                  <option key={option.value} value={option.value}>
                    {t(option.label, { defaultValue: option.label })}
                  </option>
                ))}
              </select>
            ) : field.type === 'number' ? (
              <UiInput
                id={id}
                data-testid={id}
                type="number"
                min={field.min}
                max={field.max}
                step={field.step ?? 1}
                value={typeof options[field.key] === 'number' ? String(options[field.key]) : textValue || '0'}
                onChange={(e) => set(e.target.value === '' ? Number.NaN : Number(e.target.value))}
              />
            ) : (
              <UiInput
                id={id}
                data-testid={id}
                type={field.type === 'color' ? 'color' : 'text'}
                placeholder={field.placeholder}
                value={textValue}
                onChange={(e) => set(e.target.value)}
              />
            )}
          </label>
        );
      })}
    </div>
  );
}

// ---- crop ----------------------------------------------------------------------------

const fallbackRatios = ['free', '1:1', '16:9', '9:16', '4:3', '3:4', '3:2', '2:3', '4:5', '5:4', '2:1', '21:9', 'original'];

/** "a:b" or one positive number as a ratio; undefined when unreadable. */
export function parseCustomRatio(text: string): number | undefined {
  const trimmed = text.trim();
  if (trimmed.includes(':')) {
    const [a, b] = trimmed.split(':').map((p) => Number(p.trim()));
    return a! > 0 && b! > 0 && Number.isFinite(a) && Number.isFinite(b) ? a! / b! : undefined;
  }
  const n = Number(trimmed);
  return trimmed && Number.isFinite(n) && n > 0 ? n : undefined;
}

export interface DisplayRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The initial selection in displayed pixels: the whole image, or the largest of the ratio within 88 % of the width, centred. */
export function initialCropSelection(displayWidth: number, displayHeight: number, ratio: number | undefined): DisplayRect {
  if (!ratio) return { x: 0, y: 0, width: displayWidth, height: displayHeight };
  const crop = centerCrop(makeAspectCrop({ unit: 'px', width: displayWidth * 0.88 }, ratio, displayWidth, displayHeight), displayWidth, displayHeight);
  return { x: crop.x, y: crop.y, width: crop.width, height: crop.height };
}

/** Displayed pixels to source pixels, each value rounded. */
export function toSourcePixels(rect: DisplayRect, natural: { width: number; height: number }, displayed: { width: number; height: number }) {
  const sx = natural.width / displayed.width;
  const sy = natural.height / displayed.height;
  return {
    cropX: Math.round(rect.x * sx),
    cropY: Math.round(rect.y * sy),
    cropWidth: Math.round(rect.width * sx),
    cropHeight: Math.round(rect.height * sy),
  };
}

const hasCompleteCrop = (o: ToolOptions) =>
  [o.cropX, o.cropY, o.cropWidth, o.cropHeight].every((v) => typeof v === 'number' && Number.isFinite(v)) &&
  (o.cropWidth as number) > 0 &&
  (o.cropHeight as number) > 0;

export function CropEditor({ definition, source, options, onChange }: EditorProps) {
  const { t } = useTranslation();
  const url = useDisplayUrl(source);
  const [natural, setNatural] = useState<{ width: number; height: number } | null>(null);
  const [crop, setCrop] = useState<PixelCrop | undefined>();
  const boxHeight = Math.min(0.62 * windowHeight(), 640);
  const boxRef = useRef<HTMLDivElement>(null);
  const aspect = typeof options.aspectRatio === 'string' ? options.aspectRatio : 'free';
  const custom = typeof options.customAspectRatio === 'string' ? options.customAspectRatio : '';
  const ratioField = definition.fields.find((f) => f.key === 'aspectRatio');
  const choices = ratioField?.options ?? fallbackRatios.map((r) => ({ label: r === 'free' ? 'toolEditor.crop.free' : r === 'original' ? 'toolEditor.crop.original' : r, value: r }));

  const customRatio = aspect === 'custom' ? parseCustomRatio(custom) : undefined;
  const customError = aspect !== 'custom' ? '' : !custom.trim() ? t('toolEditor.crop.ratioInvalid') : customRatio === undefined ? t('toolEditor.crop.ratioFormatError') : '';
  const lockedRatio =
    aspect === 'free'
      ? undefined
      : aspect === 'custom'
        ? customRatio
        : aspect === 'original'
          ? natural
            ? natural.width / natural.height
            : undefined
          : parseCustomRatio(aspect);

  const availableWidth = Math.max(220, (boxRef.current?.clientWidth ?? 900) - 40);
  const availableHeight = Math.max(180, boxHeight - 40);
  const scale = natural ? Math.min(availableWidth / natural.width, availableHeight / natural.height, 1) : 1;
  const displayed = natural ? { width: Math.round(natural.width * scale), height: Math.round(natural.height * scale) } : null;

  const store = (rect: DisplayRect) => {
    if (!natural || !displayed) return;
    onChange({ ...options, aspectRatio: aspect, customAspectRatio: custom, ...toSourcePixels(rect, natural, displayed) });
  };

  // A new ratio choice (or the first display without a stored crop) makes a new selection.
  const choiceKey = `${aspect}|${aspect === 'custom' ? custom : ''}`;
  const shownChoice = useRef<string | null>(null);
  useEffect(() => {
    if (!natural || !displayed) return;
    const first = shownChoice.current === null;
    if (shownChoice.current === choiceKey) return;
    shownChoice.current = choiceKey;
    if (first && hasCompleteCrop(options)) {
      const s = displayed.width / natural.width;
      const rect = {
        unit: 'px' as const,
        x: Math.max(0, (options.cropX as number) * s),
        y: Math.max(0, (options.cropY as number) * s),
        width: Math.max(1, (options.cropWidth as number) * s),
        height: Math.max(1, (options.cropHeight as number) * s),
      };
      setCrop(rect);
      return;
    }
    const rect = initialCropSelection(displayed.width, displayed.height, lockedRatio);
    setCrop({ unit: 'px', ...rect });
    store(rect);
  }, [choiceKey, natural?.width, natural?.height, displayed?.width, displayed?.height]);

  useEffect(() => {
    setNatural(null);
    setCrop(undefined);
    shownChoice.current = null;
  }, [source]);

  return (
    <div className="flex flex-col gap-3" data-testid="crop-editor">
      <div className="flex flex-wrap gap-1">
        {choices.map((choice) => (
          <UiButton
            key={choice.value}
            size="sm"
            variant={aspect === choice.value ? 'primary' : 'muted'}
            onClick={() => onChange({ ...options, aspectRatio: choice.value })}
            data-testid={`crop-ratio-${choice.value}`}
          >
            {t(choice.label, { defaultValue: choice.label })}
          </UiButton>
        ))}
        <UiButton size="sm" variant={aspect === 'custom' ? 'primary' : 'muted'} onClick={() => onChange({ ...options, aspectRatio: 'custom' })}>
          {t('toolEditor.crop.custom')}
        </UiButton>
      </div>
      {aspect === 'custom' ? (
        <div className="flex flex-col gap-1">
          <UiInput
            value={custom}
            placeholder={t('toolEditor.crop.ratioPlaceholder')}
            onChange={(e) => onChange({ ...options, customAspectRatio: e.target.value })}
          />
          {customError ? <span className="text-[length:var(--text-sm)] text-[var(--danger,#ef4444)]">{customError}</span> : null}
        </div>
      ) : null}
      <div ref={boxRef} className="flex items-center justify-center rounded-[var(--ui-radius-lg)] bg-[var(--bg-secondary)]" style={{ height: boxHeight }}>
        {url ? (
          <ReactCrop
            crop={crop}
            aspect={lockedRatio}
            minWidth={24}
            minHeight={24}
            keepSelection
            ruleOfThirds
            onChange={(pixel) => setCrop(pixel)}
            onComplete={(pixel) => store(pixel)}
          >
            <img
              src={url}
              alt=""
              data-testid="crop-image"
              style={displayed ? { width: displayed.width, height: displayed.height } : { maxWidth: availableWidth, maxHeight: availableHeight }}
              onLoad={(e) => setNatural({ width: e.currentTarget.naturalWidth, height: e.currentTarget.naturalHeight })}
            />
          </ReactCrop>
        ) : null}
      </div>
    </div>
  );
}

// ---- split ----------------------------------------------------------------------------

const clampGrid = (v: unknown) => {
  const n = Math.round(Number(v));
  return Math.min(8, Math.max(1, Number.isFinite(n) ? n : 3));
};
const round2 = (v: number) => Math.round(v * 100) / 100;

export interface SplitLayout {
  rows: number;
  cols: number;
  maxPercent: number;
  percent: number;
  pixels: number;
  columns: number[];
  rowsHeights: number[];
  error: boolean;
}

/** What the split editor shows for the options and the image's natural size. */
export function splitLayout(options: ToolOptions, natural: { width: number; height: number } | null): SplitLayout {
  const rows = clampGrid(options.rows ?? 3);
  const cols = clampGrid(options.cols ?? 3);
  const short = natural ? Math.min(natural.width, natural.height) : 0;
  const maxAllowed = natural ? resolveMaxAllowedLineThickness(natural.width, natural.height, rows, cols) : 0;
  const maxPercent = natural ? round2(Math.min(20, Math.max(0, (maxAllowed / Math.max(1, short)) * 100))) : 20;
  const option = Number(options.lineThicknessPercent);
  const legacy = Number(options.lineThickness ?? 6);
  const raw =
    options.lineThicknessPercent !== undefined && Number.isFinite(option)
      ? Math.max(0, option)
      : natural
        ? (legacy / Math.max(1, short)) * 100
        : 0.5;
  const percent = round2(Math.min(maxPercent, Math.max(0, raw)));
  const pixels = natural ? lineThicknessFromPercent(natural.width, natural.height, rows, cols, percent) : 0;
  if (!natural) return { rows, cols, maxPercent, percent, pixels, columns: [], rowsHeights: [], error: false };
  const usableWidth = natural.width - (cols - 1) * pixels;
  const usableHeight = natural.height - (rows - 1) * pixels;
  const error = usableWidth < cols || usableHeight < rows;
  return {
    rows,
    cols,
    maxPercent,
    percent,
    pixels,
    columns: error ? [] : splitIntoSegments(usableWidth, cols),
    rowsHeights: error ? [] : splitIntoSegments(usableHeight, rows),
    error,
  };
}

const sizeRange = (values: number[]) => {
  if (values.length === 0) return '-';
  const lo = Math.min(...values);
  const hi = Math.max(...values);
  return lo === hi ? `${lo}` : `${lo} - ${hi}`;
};

export function SplitEditor({ source, options, onChange }: EditorProps) {
  const { t } = useTranslation();
  const url = useDisplayUrl(source);
  const [natural, setNatural] = useState<{ width: number; height: number } | null>(null);
  const layout = splitLayout(options, natural);
  const boxHeight = Math.min(560, 0.6 * windowHeight());
  const update = (patch: { rows?: number; cols?: number; percent?: number }) => {
    const rows = clampGrid(patch.rows ?? layout.rows);
    const cols = clampGrid(patch.cols ?? layout.cols);
    const max = splitLayout({ ...options, rows, cols, lineThicknessPercent: 0 }, natural).maxPercent;
    const percent = round2(Math.min(max, Math.max(0, patch.percent ?? layout.percent)));
    onChange({ ...options, rows, cols, lineThicknessPercent: percent });
  };
  const percentLabel = Number.isInteger(layout.percent) ? `${layout.percent}%` : `${layout.percent.toFixed(1)}%`;
  const band = (offset: number, total: number) => `${(offset / total) * 100}%`;
  const lines: CSSProperties[] = [];
  if (natural && !layout.error && layout.pixels > 0) {
    let left = 0;
    layout.columns.slice(0, -1).forEach((w) => {
      left += w;
      lines.push({ left: band(left, natural.width), top: 0, width: band(layout.pixels, natural.width), height: '100%' });
      left += layout.pixels;
    });
    let top = 0;
    layout.rowsHeights.slice(0, -1).forEach((h) => {
      top += h;
      lines.push({ top: band(top, natural.height), left: 0, height: band(layout.pixels, natural.height), width: '100%' });
      top += layout.pixels;
    });
  }
  const stepper = (key: 'rows' | 'cols', value: number) => (
    <div className="flex items-center gap-2">
      <span className="w-16 text-[var(--text-secondary)]">{t(`toolEditor.split.${key}`)}</span>
      <UiButton size="sm" disabled={value <= 1} onClick={() => update({ [key]: value - 1 })} data-testid={`split-${key}-minus`}>
        -
      </UiButton>
      <span className="w-6 text-center" data-testid={`split-${key}`}>
        {value}
      </span>
      <UiButton size="sm" disabled={value >= 8} onClick={() => update({ [key]: value + 1 })} data-testid={`split-${key}-plus`}>
        +
      </UiButton>
    </div>
  );
  return (
    <div className="flex flex-col gap-3 md:flex-row" data-testid="split-editor">
      <div className="flex flex-1 flex-col items-center gap-2">
        <div className="relative flex items-center justify-center" style={{ height: boxHeight }}>
          {url ? (
            <div className="relative">
              <img
                src={url}
                alt=""
                style={{ maxHeight: boxHeight, maxWidth: '100%' }}
                onLoad={(e) => setNatural({ width: e.currentTarget.naturalWidth, height: e.currentTarget.naturalHeight })}
                data-testid="split-image"
              />
              {lines.map((style, i) => (
                <div key={i} className="absolute bg-[rgba(239,68,68,0.45)]" style={style} />
              ))}
            </div>
          ) : null}
        </div>
        {natural ? <span className="text-[length:var(--text-sm)] text-[var(--text-secondary)]">{`${natural.width} x ${natural.height}px`}</span> : null}
        <span className="text-[length:var(--text-sm)] text-[var(--text-muted)]">{t('toolEditor.split.discardHint')}</span>
      </div>
      <div className="flex w-64 flex-col gap-3 text-[length:var(--text-sm)]">
        <span className="font-medium">{t('toolEditor.split.paramsTitle')}</span>
        {stepper('rows', layout.rows)}
        {stepper('cols', layout.cols)}
        <label className="flex flex-col gap-1">
          <span>
            {t('toolEditor.split.lineThickness')} {percentLabel}
            {natural ? ` (${layout.pixels}px)` : ''}
          </span>
          <input type="range" min={0} max={layout.maxPercent} step={0.1} value={layout.percent} onChange={(e) => update({ percent: Number(e.target.value) })} />
          <UiInput type="number" min={0} max={layout.maxPercent} step={0.1} value={String(layout.percent)} onChange={(e) => update({ percent: Number(e.target.value) })} />
        </label>
        <span data-testid="split-output-count">
          {t('toolEditor.split.outputCount')}: {layout.rows * layout.cols}
        </span>
        <span>
          {t('toolEditor.split.cellWidth')}: {sizeRange(layout.columns)}
        </span>
        <span>
          {t('toolEditor.split.cellHeight')}: {sizeRange(layout.rowsHeights)}
        </span>
        {layout.error ? <span className="text-[var(--danger,#ef4444)]">{t('toolEditor.split.layoutError')}</span> : null}
      </div>
    </div>
  );
}

// ---- image transform, video, audio -------------------------------------------------------

/** Bytes as "N B", "N.N KB" or "N.N MB". */
export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}

type InfoState<T> = { status: 'reading' } | { status: 'failed'; unregistered: boolean } | { status: 'ready'; value: T };

function useSourceInfo<T>(source: string, read: (source: string) => Promise<T>): InfoState<T> {
  const [state, setState] = useState<InfoState<T>>({ status: 'reading' });
  useEffect(() => {
    let live = true;
    setState({ status: 'reading' });
    read(source).then(
      (value) => live && setState({ status: 'ready', value }),
      (failure: unknown) => live && setState({ status: 'failed', unregistered: isUnregisteredSource(failure) }),
    );
    return () => {
      live = false;
    };
  }, [source]);
  return state;
}

function InfoSection({ title, rows, state, reading, unavailable }: { title: string; rows: [string, string][]; state: InfoState<unknown>; reading: string; unavailable: string }) {
  const { t } = useTranslation();
  return (
    <div className="rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] p-3 text-[length:var(--text-sm)]" data-testid="tool-source-info">
      <div className="mb-1 font-medium">{title}</div>
      {state.status === 'reading' ? <div className="text-[var(--text-muted)]">{reading}</div> : null}
      {state.status === 'failed' ? (
        <div className="text-[var(--text-muted)]" data-testid="tool-info-unavailable">
          {state.unregistered ? t('toolDialog.unregisteredSource') : unavailable}
        </div>
      ) : null}
      {state.status === 'ready'
        ? rows.map(([label, value]) => (
            <div key={label} className="flex justify-between gap-2">
              <span className="text-[var(--text-secondary)]">{label}</span>
              <span data-testid={`tool-info-${label}`}>{value}</span>
            </div>
          ))
        : null}
    </div>
  );
}

export function ImageTransformEditor({ definition, source, options, onChange }: EditorProps) {
  const { t } = useTranslation();
  const info = useSourceInfo<LocalImageInfo>(source, (s) => localImageCapability.inspectLocalImage(s));
  const value = info.status === 'ready' ? info.value : null;
  const size = value ? value.byteSize : 0;
  return (
    <div className="flex flex-col gap-3">
      <InfoSection
        title={t('toolEditor.imageTransform.sourceInfo')}
        state={info}
        reading={t('toolEditor.imageTransform.readingInfo')}
        unavailable={t('toolEditor.imageTransform.infoUnavailable')}
        rows={
          value
            ? [
                [t('toolEditor.imageTransform.dimensions'), `${value.width} × ${value.height}`],
                [t('toolEditor.imageTransform.format'), String(value.format ?? '').toUpperCase()],
                [t('toolEditor.imageTransform.fileSize'), formatFileSize(size)],
              ]
            : []
        }
      />
      <GenericForm fields={definition.fields} options={options} onChange={onChange} />
    </div>
  );
}

interface MediaInfo<P> {
  runtime: MediaRuntimeStatus;
  probe: P;
}

type Translate = (key: string) => string;

/** The video and audio editors: runtime and probe of the source, a join note, then the generic form. */

/** A video probe's frame size; a probe without one gives none. */
function frameSizeOf(probe: unknown): { width: number; height: number } | null {
  if (!probe || typeof probe !== 'object' || !('width' in probe) || !('height' in probe)) return null;
  const { width, height } = probe;
  return typeof width === 'number' && typeof height === 'number' ? { width, height } : null;
}

function MediaToolEditor<P>({
  kind,
  probe,
  describe,
  definition,
  source,
  options,
  onChange,
  joinCount = 0,
}: EditorProps & { kind: 'video' | 'audio'; probe: (source: string) => Promise<P>; describe: (probe: P, t: Translate) => [string, string][] }) {
  const { t } = useTranslation();
  const capability = kind === 'video' ? localVideoCapability : localAudioCapability;
  const info = useSourceInfo<MediaInfo<P>>(source, async (s) => {
    const [runtime, probed] = await Promise.all([capability.inspectRuntime(), probe(s)]);
    return { runtime, probe: probed };
  });
  const probed = info.status === 'ready' ? info.value.probe : null;
  useEffect(() => {
    const frame = definition.type === 'crop-video' ? frameSizeOf(probed) : null;
    if (frame) onChange({ ...options, cropWidth: frame.width, cropHeight: frame.height });
  }, [probed, definition.type]);
  const ready = info.status === 'ready' && info.value.runtime.available;
  return (
    <div className="flex flex-col gap-3" data-testid={`${kind}-editor`}>
      <InfoSection
        title={t(`toolEditor.${kind}.sourceInfo`)}
        state={info}
        reading={t(`toolEditor.${kind}.readingInfo`)}
        unavailable={t(`toolEditor.${kind}.infoUnavailable`)}
        rows={
          probed
            ? [
                ...describe(probed, (key) => t(key)),
                [t(`toolEditor.${kind}.runtime`), ready ? t(`toolEditor.${kind}.runtimeReady`) : t(`toolEditor.${kind}.runtimeUnavailable`)],
              ]
            : []
        }
      />
      {definition.type === `concat-${kind}` ? <div className="text-[length:var(--text-sm)]">{t(`toolEditor.${kind}.concatSelection`, { count: joinCount })}</div> : null}
      <GenericForm fields={definition.fields} options={options} onChange={onChange} />
    </div>
  );
}

const seconds = (value: number | null) => `${(value ?? 0).toFixed(2)} s`;

export function VideoEditor(props: EditorProps) {
  return (
    <MediaToolEditor<VideoProbeResult>
      {...props}
      kind="video"
      probe={(s) => localVideoCapability.inspect(s)}
      describe={(p, t) => [
        [t('toolEditor.video.duration'), seconds(p.duration)],
        [t('toolEditor.video.dimensions'), `${p.width} × ${p.height}`],
        [t('toolEditor.video.codec'), p.videoCodec.toUpperCase()],
      ]}
    />
  );
}

export function AudioEditor(props: EditorProps) {
  return (
    <MediaToolEditor<AudioProbeResult>
      {...props}
      kind="audio"
      probe={(s) => localAudioCapability.inspect(s)}
      describe={(p, t) => [
        [t('toolEditor.audio.duration'), seconds(p.duration)],
        [t('toolEditor.audio.codec'), p.audioCodec.toUpperCase()],
        [t('toolEditor.audio.sampleRate'), `${p.sampleRate} Hz`],
        [t('toolEditor.audio.channels'), String(p.channels)],
      ]}
    />
  );
}

/** The tool dialog's own width by editor, 40 px narrower than the window at most: the crop, annotation and split editors need room. */
export const editorWidthClass = (editor: string | undefined) =>
  editor === 'crop'
    ? 'w-[min(980px,calc(100vw-40px))]'
    : editor === 'annotate' || editor === 'split'
      ? 'w-[min(1120px,calc(100vw-40px))]'
      : 'w-[min(460px,calc(100vw-40px))]';
