// The storyboard split node's rules apart from its card: the export options and
// their defaults, frame order and sources, the export names, the merge request
// with its text overlay drawn in the page, and the frame-by-frame download.
import { loadImageElement, persistImageLocally, reduceAspectRatio, exportMediaToDirectory, type LocalExportReceipt } from '../generation';
import { imageCommandsGateway, joinPath, pickDirectory, type MergedStoryboardImage } from '../shell/host';
import { defaultStoryboardExportOptions, type StoryboardExportOptions } from '../documents';
import type { Data } from '../shell/records';

export { defaultStoryboardExportOptions, type StoryboardExportOptions } from '../documents';

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const isRecord = (v: unknown): v is Data => !!v && typeof v === 'object' && !Array.isArray(v);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export interface StoryboardFrame {
  id: string;
  order: number;
  imageUrl?: string;
  previewImageUrl?: string;
  aspectRatio?: string;
  note?: string;
  sourceWorkbenchNodeId?: string;
  sourceWorkbenchRevisionId?: string;
  sourceWorkbenchRowId?: string;
  sourceStoryboardFrameIndex?: number;
}

/** Font size is a percentage of the frame height, 1..20. */
export const fontSizeRange = { min: 1, max: 20 } as const;
export const cellGapRange = { min: 0, max: 120 } as const;
/** Longest side of the merged picture. */
const mergeMaxDimension = 4096;
/** Reference height when the first picture cannot be read. */
const unknownReferenceHeight = 1024;
const fontPixelRange = { min: 10, max: 240 } as const;

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** Missing keys take the defaults; a font size above 20 is an older pixel value and is divided by 6. */
export function normalizeStoryboardExportOptions(raw: unknown): StoryboardExportOptions {
  const o = isRecord(raw) ? raw : {};
  const d = defaultStoryboardExportOptions;
  let font = finite(o.fontSize) ? o.fontSize : d.fontSize;
  if (font > fontSizeRange.max) font /= 6;
  return {
    showFrameIndex: typeof o.showFrameIndex === 'boolean' ? o.showFrameIndex : d.showFrameIndex,
    showFrameNote: typeof o.showFrameNote === 'boolean' ? o.showFrameNote : d.showFrameNote,
    notePlacement: o.notePlacement === 'bottom' || o.notePlacement === 'overlay' ? o.notePlacement : d.notePlacement,
    imageFit: o.imageFit === 'contain' || o.imageFit === 'cover' ? o.imageFit : d.imageFit,
    frameIndexPrefix: typeof o.frameIndexPrefix === 'string' ? o.frameIndexPrefix : d.frameIndexPrefix,
    cellGap: finite(o.cellGap) ? o.cellGap : d.cellGap,
    outerPadding: finite(o.outerPadding) ? o.outerPadding : d.outerPadding,
    fontSize: clamp(Math.round(font), fontSizeRange.min, fontSizeRange.max),
    backgroundColor: typeof o.backgroundColor === 'string' ? o.backgroundColor : d.backgroundColor,
    textColor: typeof o.textColor === 'string' ? o.textColor : d.textColor,
  };
}

/** The frames in ascending `order`. */
export function orderedFrames(data: Data): StoryboardFrame[] {
  const frames = Array.isArray(data.frames) ? data.frames.filter((f): f is StoryboardFrame => isRecord(f) && typeof f.id === 'string') : [];
  return [...frames].sort((a, b) => Number(a.order ?? 0) - Number(b.order ?? 0));
}

export const frameSource = (frame: StoryboardFrame) => text(frame.imageUrl) || text(frame.previewImageUrl);

/** "16:9" as the CSS ratio "16 / 9"; a side that is not a positive number gives "1 / 1". */
export function frameAspectRatioCss(ratio: string): string {
  const [w, h] = ratio.split(':').map((p) => Number(p.trim()));
  return w !== undefined && h !== undefined && w > 0 && h > 0 && Number.isFinite(w) && Number.isFinite(h) ? `${w} / ${h}` : '1 / 1';
}

/** The cards' shape: the node's frame ratio, else the first frame's, else square. */
export const cardAspectRatio = (data: Data, frames: readonly StoryboardFrame[]) => text(data.frameAspectRatio) || text(frames[0]?.aspectRatio) || '1:1';

export const unnamedProjectFolder = '未命名项目';
// Characters no file system takes in a name, and every control character.
const forbiddenInName = /[<>:"/\\|?*\u0000-\u001f\u007f]/g;

export function sanitizeExportName(name: string, fallback = unnamedProjectFolder): string {
  const cleaned = name.trim().replace(forbiddenInName, '').trim().replace(/\.+$/, '');
  return cleaned || fallback;
}

/** Sanitised, whitespace runs as one blank, at most `max` characters. */
export function shortExportName(name: string, max: number): string {
  return [...sanitizeExportName(name, '').replace(/\s+/g, ' ')].slice(0, max).join('').trim();
}

/** "{prefix}_{nn}_{note}", or without the note part when the note gives none. */
export function frameFileName(prefix: string, position: number, note: string): string {
  const number = String(position).padStart(2, '0');
  const notePart = shortExportName(note, 60);
  return notePart ? `${prefix}_${number}_${notePart}` : `${prefix}_${number}`;
}

/** Characters come off the end, "..." appended, until it fits; "..." alone when nothing does. */
export function fitTextToWidth(measure: (value: string) => number, value: string, maxWidth: number): string {
  if (measure(value) <= maxWidth) return value;
  const chars = [...value];
  for (let n = chars.length - 1; n > 0; n--) {
    const cut = `${chars.slice(0, n).join('')}...`;
    if (measure(cut) <= maxWidth) return cut;
  }
  return '...';
}

/** The merge request for the host: gap clamped, no outer padding, font in pixels of the reference height. */
export function storyboardMergePayload(frames: readonly StoryboardFrame[], options: StoryboardExportOptions, gridRows: number, gridCols: number, referenceHeight: number) {
  const optionFont = finite(options.fontSize) ? clamp(options.fontSize, fontSizeRange.min, fontSizeRange.max) : defaultStoryboardExportOptions.fontSize;
  const fontSize = clamp(Math.round((referenceHeight * optionFont) / 100), fontPixelRange.min, fontPixelRange.max);
  const noteHeight = options.showFrameNote && options.notePlacement === 'bottom' ? Math.max(Math.round(fontSize * 1.7), 24) : 0;
  return {
    frameSources: frames.map(frameSource),
    rows: Math.max(1, gridRows),
    cols: Math.max(1, gridCols),
    cellGap: finite(options.cellGap) ? clamp(Math.round(options.cellGap), cellGapRange.min, cellGapRange.max) : 0,
    outerPadding: 0,
    noteHeight,
    fontSize,
    backgroundColor: options.backgroundColor,
    maxDimension: mergeMaxDimension,
    showFrameIndex: options.showFrameIndex,
    showFrameNote: options.showFrameNote,
    notePlacement: options.notePlacement,
    imageFit: options.imageFit,
    frameIndexPrefix: options.frameIndexPrefix,
    textColor: options.textColor,
    frameNotes: frames.map((f) => text(f.note)),
  };
}

/** Frame indexes and notes drawn over the merged picture; answers a PNG data URL. */
export async function drawStoryboardTextOverlay(
  merged: MergedStoryboardImage,
  frames: readonly StoryboardFrame[],
  options: StoryboardExportOptions,
  gridRows: number,
  gridCols: number,
): Promise<string> {
  const picture = await loadImageElement(merged.imagePath);
  const canvas = document.createElement('canvas');
  canvas.width = merged.zezazeWidth;
  canvas.height = merged.zezazeHeight;
  const g = canvas.getContext('2d');
  if (!g) throw new Error('导出画布初始化失败');
  g.drawImage(picture, 0, 0, canvas.width, canvas.height);
  const font = merged.fontSize;
  g.font = `${Math.max(500, Math.round(1.2 * font))} ${font}px sans-serif`;
  g.textAlign = 'left';
  g.textBaseline = 'middle';
  const rows = Math.max(1, gridRows);
  const cols = Math.max(1, gridCols);
  for (let i = 0; i < frames.length; i++) {
    const row = Math.floor(i / cols);
    if (row >= rows) break;
    const x = merged.padding + (i % cols) * (merged.cellWidth + merged.gap);
    const y = merged.padding + row * (merged.cellHeight + merged.noteHeight + merged.gap);
    if (options.showFrameIndex) {
      const label = `${options.frameIndexPrefix || 'S'}${i + 1}`;
      const margin = Math.max(6, Math.round(font * 0.35));
      const boxHeight = Math.max(18, Math.round(font * 1.15));
      g.fillStyle = 'rgba(0,0,0,0.65)';
      g.fillRect(x + 6, y + 6, Math.round(g.measureText(label).width + 2 * margin), boxHeight);
      g.fillStyle = options.textColor;
      g.fillText(label, x + 6 + margin, y + 6 + boxHeight / 2);
    }
    const note = text(frames[i]!.note).trim();
    if (options.showFrameNote && note) {
      const fitted = fitTextToWidth((v) => g.measureText(v).width, note, Math.max(20, merged.cellWidth - 14));
      if (merged.noteHeight > 0) {
        g.fillStyle = options.textColor;
        g.fillText(fitted, x + 4, y + merged.cellHeight + merged.noteHeight / 2);
      } else {
        const band = Math.max(18, Math.round(font * 1.35));
        g.fillStyle = 'rgba(0, 0, 0, 0.6)';
        g.fillRect(x, y + merged.cellHeight - band, merged.cellWidth, band);
        g.fillStyle = options.textColor;
        g.fillText(fitted, x + 7, y + merged.cellHeight - band / 2);
      }
    }
  }
  return canvas.toDataURL('image/png');
}

/** The merged picture (grid layout and notes inside the PNG) and its aspect ratio. */
export async function exportMergedStoryboard(frames: readonly StoryboardFrame[], options: StoryboardExportOptions, gridRows: number, gridCols: number) {
  const sources = frames.map(frameSource);
  const first = sources.find((s) => s);
  if (!first) throw new Error('没有可导出的图片');
  let referenceHeight = unknownReferenceHeight;
  try {
    referenceHeight = Math.max(64, (await loadImageElement(first)).naturalHeight);
  } catch {
    // The reference height stays the default.
  }
  const merged = await imageCommandsGateway.mergeStoryboardImages(storyboardMergePayload(frames, options, gridRows, gridCols, referenceHeight));
  const aspectRatio = reduceAspectRatio(merged.zezazeWidth, merged.zezazeHeight);
  let image = merged.imagePath;
  if ((options.showFrameIndex || options.showFrameNote) && !merged.textOverlayApplied) {
    image = await persistImageLocally(await drawStoryboardTextOverlay(merged, frames, options, gridRows, gridCols));
  }
  const metadata = { gridRows: Math.max(1, gridRows), gridCols: Math.max(1, gridCols), frameNotes: frames.map((f) => text(f.note)) };
  try {
    image = await imageCommandsGateway.embedStoryboardImageMetadata(image, metadata);
  } catch {
    // A picture without the grid inside is still a merge.
  }
  return { image, aspectRatio };
}

export interface PackOutcome {
  status: 'cancelled' | 'succeeded' | 'failed';
  targetDirectory?: string;
  firstWrittenPath?: string;
  receipts: LocalExportReceipt[];
  issue?: string;
}

/** The preset folder when one is set, else the user's pick; null when the dialog is cancelled. */
export async function chooseStoryboardExportFolder(presetPaths: readonly string[], title: string): Promise<string | null> {
  const preset = presetPaths.map((p) => p.trim()).find((p) => p);
  return preset ?? pickDirectory(title);
}

/** Every frame with a picture into "{folder}/{project}", named by position and note; stops at the first failure. */
export async function packStoryboardFrames(frames: readonly StoryboardFrame[], projectName: string, presetPaths: readonly string[]): Promise<PackOutcome> {
  const items = frames.map((frame, index) => ({ frame, position: index + 1 })).filter(({ frame }) => frameSource(frame));
  if (items.length === 0) throw new Error('该分镜没有可导出的图片');
  const folder = await chooseStoryboardExportFolder(presetPaths, '选择分镜导出文件夹');
  if (!folder) return { status: 'cancelled', receipts: [] };
  const name = sanitizeExportName(projectName);
  const targetDirectory = await joinPath(folder, name);
  const prefix = shortExportName(name, 40);
  const receipts: LocalExportReceipt[] = [];
  let firstWrittenPath: string | undefined;
  for (const { frame, position } of items) {
    const saved = await exportMediaToDirectory({ source: frameSource(frame), targetDirectory, suggestedFileName: frameFileName(prefix, position, text(frame.note)) });
    if (saved.status !== 'succeeded') {
      return { status: 'failed', targetDirectory, firstWrittenPath, receipts, issue: saved.status === 'failed' ? saved.issue : undefined };
    }
    receipts.push(saved.receipt);
    firstWrittenPath ??= saved.writtenPath;
  }
  return { status: 'succeeded', targetDirectory, firstWrittenPath, receipts };
}

/** Images of the nodes connected into this one, once per picture. */
export function connectedInputImages(nodeId: string, nodes: readonly { id: string; type?: string; data: Data }[], edges: readonly { source: string; target: string }[]) {
  const seen = new Set<string>();
  const images: { imageUrl: string; previewImageUrl: string }[] = [];
  for (const edge of edges) {
    if (edge.target !== nodeId) continue;
    const source = nodes.find((n) => n.id === edge.source);
    if (!source || !['uploadNode', 'imageNode', 'exportImageNode'].includes(source.type ?? '')) continue;
    const imageUrl = text(source.data.imageUrl);
    if (!imageUrl || seen.has(imageUrl)) continue;
    seen.add(imageUrl);
    images.push({ imageUrl, previewImageUrl: text(source.data.previewImageUrl) || imageUrl });
  }
  return images;
}
