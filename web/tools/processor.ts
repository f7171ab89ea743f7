// The tool processor: turns one tool run (tool id, source reference, options)
// into an image, a video or audio file with its probe, or storyboard frames.
// Transforms and media work run on the host; crop and split try the host and
// fall back to a 2D canvas in the page; annotations are burned in the page.
import {
  imageCommandsGateway,
  localAudioGateway,
  localVideoGateway,
  splitImageSource,
  type AudioProbeResult,
  type MediaProcessResult,
  type VideoProbeResult,
} from '../shell/host';
import { detectAspectRatio, loadImageElement, persistImageLocally, zezazeToDataUrl } from '../media';
import { parseAspectRatio } from '../zezaze';
import { drawAnnotations, parseAnnotations } from './annotations';
import { MediaToolType, type ToolOptions } from './toolTypes';

export { MediaToolType, type MediaToolTypeId, type ToolOptions } from './toolTypes';

// A type, not an interface: frames are handed on as plain records.
export type StoryboardFrame = {
  id: string;
  imageUrl: string;
  previewImageUrl: string;
  aspectRatio: string;
  note: string;
  order: number;
};

export interface ToolProcessResult {
  outputImageUrl?: string;
  outputVideoUrl?: string;
  videoMetadata?: VideoProbeResult;
  outputAudioUrl?: string;
  audioMetadata?: AudioProbeResult;
  storyboardFrames?: StoryboardFrame[];
  rows?: number;
  cols?: number;
  frameAspectRatio?: string;
}

export interface SplitGateway {
  split: (source: string, rows: number, cols: number, lineThickness: number) => Promise<string[]>;
}
export interface IdGenerator {
  next: () => string;
}
export interface LocalImageCapability {
  inspectLocalImage: typeof imageCommandsGateway.inspectLocalImage;
  transformLocalImage: (payload: unknown) => Promise<{ source: string }>;
  cropImageSource: (payload: unknown) => Promise<string>;
  readStoryboardImageMetadata: typeof imageCommandsGateway.readStoryboardImageMetadata;
}
export interface LocalVideoCapability {
  inspectRuntime: typeof localVideoGateway.inspectRuntime;
  inspect: (source: string) => Promise<VideoProbeResult>;
  process: (payload: unknown) => Promise<MediaProcessResult>;
  cancel: (taskId: string) => Promise<boolean>;
}
export interface LocalAudioCapability {
  inspectRuntime: typeof localAudioGateway.inspectRuntime;
  inspect: (source: string) => Promise<AudioProbeResult>;
  analyze: typeof localAudioGateway.analyzeAudio;
  process: (payload: unknown) => Promise<MediaProcessResult>;
  cancel: (taskId: string) => Promise<boolean>;
}

export const localImageCapability: LocalImageCapability = {
  inspectLocalImage: (source) => imageCommandsGateway.inspectLocalImage(source),
  transformLocalImage: (payload) => imageCommandsGateway.transformLocalImage(payload),
  cropImageSource: (payload) => imageCommandsGateway.cropImageSource(payload),
  readStoryboardImageMetadata: (source) => imageCommandsGateway.readStoryboardImageMetadata(source),
};
export const localVideoCapability: LocalVideoCapability = {
  inspectRuntime: () => localVideoGateway.inspectRuntime(),
  inspect: (source) => localVideoGateway.probeVideo(source),
  process: (payload) => localVideoGateway.processVideo(payload),
  cancel: (taskId) => localVideoGateway.cancelTask(taskId),
};
export const localAudioCapability: LocalAudioCapability = {
  inspectRuntime: () => localAudioGateway.inspectRuntime(),
  inspect: (source) => localAudioGateway.probeAudio(source),
  analyze: (source) => localAudioGateway.analyzeAudio(source),
  process: (payload) => localAudioGateway.processAudio(payload),
  cancel: (taskId) => localAudioGateway.cancelTask(taskId),
};

/** A plain numeric conversion: missing or unreadable values become NaN (sent as null). */
const num = (value: unknown): number => (value === undefined || value === null || value === '' ? Number.NaN : Number(value));
const imageFormats = new Set(['png', 'jpg', 'webp']);
const imageFormat = (value: unknown) => (typeof value === 'string' && imageFormats.has(value) ? { format: value } : {});

export const unsupportedToolText = '不支持的工具类型';
export const noCanvasText = '无法初始化画布';
export const linesTooThickText = '分割线过粗，无法完成切割';

// ---- pure geometry ----------------------------------------------------------------

/** Segment sizes: floor(total / count) each, the first (total mod count) one pixel more. */
export function splitIntoSegments(total: number, count: number): number[] {
  const base = Math.floor(total / count);
  const extra = total % count;
  return Array.from({ length: count }, (_, i) => base + (i < extra ? 1 : 0));
}

/** The thickest lines that leave every cell at least one pixel wide and high. */
export function resolveMaxAllowedLineThickness(width: number, height: number, rows: number, cols: number): number {
  const byCols = cols > 1 ? Math.floor((width - cols) / (cols - 1)) : Number.POSITIVE_INFINITY;
  const byRows = rows > 1 ? Math.floor((height - rows) / (rows - 1)) : Number.POSITIVE_INFINITY;
  return Math.max(0, Math.min(byCols, byRows));
}

/** Lines in pixels from a percent of the short side (capped), else the pixel option. */
export function lineThicknessFromPercent(width: number, height: number, rows: number, cols: number, percent: number): number {
  const p = Math.max(0, percent);
  if (p === 0) return 0;
  const w = Math.max(1, width);
  const h = Math.max(1, height);
  const px = Math.max(1, Math.round((Math.min(w, h) * p) / 100));
  return Math.max(0, Math.min(px, resolveMaxAllowedLineThickness(w, h, rows, cols)));
}

/** The caption box's centre line. */
export function resolveAnnotateY(position: string, canvasHeight: number, boxHeight: number): number {
  if (position === 'top') return boxHeight / 2 + 24;
  if (position === 'center') return canvasHeight / 2;
  return canvasHeight - boxHeight / 2 - 24;
}

export interface CropRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The page's crop region of a W x H image for the crop options. */
export function resolvePageCropRect(width: number, height: number, options: ToolOptions): CropRect {
  const aspect = typeof options.aspectRatio === 'string' ? options.aspectRatio : String(options.aspectRatio ?? '1:1');
  const [cx, cy, cw, ch] = [num(options.cropX), num(options.cropY), num(options.cropWidth), num(options.cropHeight)];
  if ([cx, cy, cw, ch].every(Number.isFinite) && cw > 0 && ch > 0) {
    const x = Math.min(Math.max(Math.floor(cx), 0), width - 1);
    const y = Math.min(Math.max(Math.floor(cy), 0), height - 1);
    return {
      x,
      y,
      width: Math.max(1, Math.min(Math.floor(cw), width - x)),
      height: Math.max(1, Math.min(Math.floor(ch), height - y)),
    };
  }
  if (aspect === 'free') return { x: 0, y: 0, width, height };
  const r = parseAspectRatio(aspect);
  const [w, h] = width / height > r ? [height * r, height] : [width, width / r];
  return { x: (width - w) / 2, y: (height - h) / 2, width: w, height: h };
}

// ---- page canvas -------------------------------------------------------------------

function canvasOf(width: number, height: number): { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D } {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (!context) throw new Error(noCanvasText);
  return { canvas, context };
}

export interface ProcessorCollaborators {
  splitGateway: SplitGateway;
  idGenerator: IdGenerator;
  localImageCapability: LocalImageCapability;
  localVideoCapability: LocalVideoCapability;
  localAudioCapability: LocalAudioCapability;
}

export class MediaToolProcessor {
  readonly splitGateway: SplitGateway;
  readonly idGenerator: IdGenerator;
  readonly localImageCapability: LocalImageCapability;
  readonly localVideoCapability: LocalVideoCapability;
  readonly localAudioCapability: LocalAudioCapability;

  constructor(parts: ProcessorCollaborators) {
    this.splitGateway = parts.splitGateway;
    this.idGenerator = parts.idGenerator;
    this.localImageCapability = parts.localImageCapability;
    this.localVideoCapability = parts.localVideoCapability;
    this.localAudioCapability = parts.localAudioCapability;
  }

  async process(toolType: string, source: string, options: ToolOptions): Promise<ToolProcessResult> {
    const o = options;
    switch (toolType) {
      case MediaToolType.splitStoryboard:
        return this.splitStoryboard(source, o.rows, o.cols, o.lineThicknessPercent, o.lineThickness);
      case MediaToolType.crop:
        return { outputImageUrl: await persistImageLocally(await this.cropImage(source, o)) };
      case MediaToolType.annotate: {
        const stored = await persistImageLocally(source);
        return { outputImageUrl: await persistImageLocally(await this.annotateImage(stored, o)) };
      }
      case MediaToolType.rotateImage:
        return this.transformLocalImage(source, { rotation: num(o.angle), ...imageFormat(o.format) });
      case MediaToolType.flipImage:
        return this.transformLocalImage(source, {
          flipHorizontal: o.direction === 'horizontal',
          flipVertical: o.direction === 'vertical',
          ...imageFormat(o.format),
        });
      case MediaToolType.resizeImage: {
        const width = num(o.width);
        const height = num(o.height);
        return this.transformLocalImage(source, {
          ...(Number.isFinite(width) && width > 0 ? { width } : {}),
          ...(Number.isFinite(height) && height > 0 ? { height } : {}),
          preserveAspectRatio: o.preserveAspectRatio !== 'false',
          ...imageFormat(o.format),
        });
      }
      case MediaToolType.compressImage:
        return this.transformLocalImage(source, { maxDimension: num(o.maxDimension), quality: num(o.quality), format: 'jpg' });
      case MediaToolType.convertImage:
        return this.transformLocalImage(source, { ...imageFormat(o.format ?? 'webp'), quality: num(o.quality) });
      case MediaToolType.extractVideoFrame:
        return this.processLocalVideo(source, 'extract-frame', o, { timestampSeconds: num(o.timestampSeconds) });
      case MediaToolType.trimVideo:
        return this.processLocalVideo(source, 'trim', o, { startSeconds: num(o.startSeconds), endSeconds: num(o.endSeconds) });
      case MediaToolType.muteVideo:
        return this.processLocalVideo(source, 'mute', o, {});
      case MediaToolType.speedVideo:
        return this.processLocalVideo(source, 'speed', o, { speed: num(o.speed) });
      case MediaToolType.convertVideo:
        return this.processLocalVideo(source, 'convert', o, { format: o.format === 'webm' ? 'webm' : 'mp4' });
      case MediaToolType.cropVideo:
        return this.processLocalVideo(source, 'crop', o, {
          cropX: num(o.cropX),
          cropY: num(o.cropY),
          cropWidth: num(o.cropWidth),
          cropHeight: num(o.cropHeight),
        });
      case MediaToolType.concatVideo:
        return this.processLocalVideo(source, 'concat', o, { sources: sourceList(o.sources) });
      case MediaToolType.trimAudio:
        return this.processLocalAudio(source, 'trim', o, { startSeconds: num(o.startSeconds), endSeconds: num(o.endSeconds) });
      case MediaToolType.concatAudio:
        return this.processLocalAudio(source, 'concat', o, { sources: sourceList(o.sources) });
      case MediaToolType.normalizeAudio:
        return this.processLocalAudio(source, 'normalize', o, {});
      case MediaToolType.fadeAudio:
        return this.processLocalAudio(source, 'fade', o, { fadeInSeconds: num(o.fadeInSeconds), fadeOutSeconds: num(o.fadeOutSeconds) });
      case MediaToolType.volumeAudio:
        return this.processLocalAudio(source, 'volume', o, { volume: num(o.volume) });
      case MediaToolType.convertAudio:
        return this.processLocalAudio(source, 'convert', o, { format: String(o.format ?? '') });
      default:
        throw new Error(unsupportedToolText);
    }
  }

  private taskIdOf(options: ToolOptions): string {
    return typeof options.taskId === 'string' ? options.taskId : this.idGenerator.next();
  }

  async processLocalVideo(source: string, operation: string, options: ToolOptions, fields: ToolOptions): Promise<ToolProcessResult> {
    const result = await this.localVideoCapability.process({ taskId: this.taskIdOf(options), source, operation, ...fields });
    if (result.mediaType === 'image') return { outputImageUrl: result.source };
    return { outputVideoUrl: result.source, ...(result.metadata ? { videoMetadata: result.metadata as VideoProbeResult } : {}) };
  }

  async processLocalAudio(source: string, operation: string, options: ToolOptions, fields: ToolOptions): Promise<ToolProcessResult> {
    const result = await this.localAudioCapability.process({ taskId: this.taskIdOf(options), source, operation, ...fields });
    return { outputAudioUrl: result.source, ...(result.metadata ? { audioMetadata: result.metadata as AudioProbeResult } : {}) };
  }

  async transformLocalImage(source: string, fields: ToolOptions): Promise<ToolProcessResult> {
    const result = await this.localImageCapability.transformLocalImage({ source, ...fields });
    return { outputImageUrl: result.source };
  }

  async cropImage(source: string, options: ToolOptions): Promise<string> {
    const aspectRatio = options.aspectRatio === undefined || options.aspectRatio === null ? '1:1' : String(options.aspectRatio);
    try {
      return await this.localImageCapability.cropImageSource({
        source,
        aspectRatio,
        cropX: num(options.cropX),
        cropY: num(options.cropY),
        cropWidth: num(options.cropWidth),
        cropHeight: num(options.cropHeight),
      });
    } catch {
      // the host cannot crop it: cropped on the page
      const image = await loadImageElement(source);
      const rect = resolvePageCropRect(image.naturalWidth, image.naturalHeight, { ...options, aspectRatio });
      const { canvas, context } = canvasOf(Math.max(1, Math.floor(rect.width)), Math.max(1, Math.floor(rect.height)));
      context.drawImage(image, rect.x, rect.y, rect.width, rect.height, 0, 0, canvas.width, canvas.height);
      return zezazeToDataUrl(canvas);
    }
  }

  async annotateImage(source: string, options: ToolOptions): Promise<string> {
    const image = await loadImageElement(source);
    const { canvas, context } = canvasOf(image.naturalWidth, image.naturalHeight);
    context.drawImage(image, 0, 0);
    const shapes = parseAnnotations(options.annotations);
    if (shapes.length > 0) {
      drawAnnotations(context, shapes);
      return zezazeToDataUrl(canvas);
    }
    const text = typeof options.text === 'string' ? options.text.trim() : '';
    if (!text) return zezazeToDataUrl(canvas);
    const position = typeof options.position === 'string' ? options.position : 'bottom';
    const color = typeof options.color === 'string' ? options.color : '#FFFFFF';
    const size = Math.max(24, Math.round(0.04 * canvas.width));
    context.font = `600 ${size}px sans-serif`;
    context.textAlign = 'center';
    context.textBaseline = 'middle';
    const padX = Math.round(0.8 * size);
    const padY = Math.round(0.6 * size);
    const boxWidth = context.measureText(text).width + 2 * padX;
    const boxHeight = size + 2 * padY;
    const centreY = resolveAnnotateY(position, canvas.height, boxHeight);
    context.fillStyle = 'rgba(0, 0, 0, 0.45)';
    context.fillRect((canvas.width - boxWidth) / 2, centreY - boxHeight / 2, boxWidth, boxHeight);
    context.fillStyle = color;
    context.fillText(text, canvas.width / 2, centreY);
    return zezazeToDataUrl(canvas);
  }

  async readStoryboardMetadata(source: string): Promise<{ gridRows: number; gridCols: number; frameNotes: unknown[] } | null> {
    try {
      const metadata = await this.localImageCapability.readStoryboardImageMetadata(source);
      if (!metadata) return null;
      return { gridRows: metadata.gridRows, gridCols: metadata.gridCols, frameNotes: Array.isArray(metadata.frameNotes) ? metadata.frameNotes : [] };
    } catch {
      // no metadata is the answer
      return null;
    }
  }

  async resolveSplitLineThicknessPx(source: string, rows: number, cols: number, percent: unknown, pixels: unknown): Promise<number> {
    const p = num(percent);
    if (!Number.isFinite(p)) {
      const px = num(pixels);
      return Math.max(0, Math.floor(Number.isFinite(px) ? px : 0));
    }
    if (Math.max(0, p) === 0) return 0;
    const image = await loadImageElement(source);
    return lineThicknessFromPercent(image.naturalWidth, image.naturalHeight, rows, cols, p);
  }

  async splitStoryboard(
    source: string,
    rowsOption: unknown,
    colsOption: unknown,
    percent: unknown,
    pixels: unknown,
  ): Promise<ToolProcessResult> {
    const metadata = await this.readStoryboardMetadata(source);
    const pick = (option: unknown, fromMetadata: number | undefined) => {
      const value = option !== undefined && option !== null && option !== '' ? Number(option) : (fromMetadata ?? 3);
      return Math.max(1, Math.floor(Number.isFinite(value) ? value : 3));
    };
    const rows = pick(rowsOption, metadata?.gridRows);
    const cols = pick(colsOption, metadata?.gridCols);
    const thickness = await this.resolveSplitLineThicknessPx(source, rows, cols, percent, pixels);
    let frames: string[];
    try {
      frames = await this.splitGateway.split(source, rows, cols, thickness);
    } catch {
      // the host cannot split it: split on the page
      frames = await this.localSplit(source, rows, cols, thickness);
    }
    const stored = await Promise.all(frames.map((frame) => persistImageLocally(frame)));
    let frameAspectRatio = `${cols}:${rows}`;
    if (stored.length > 0) {
      try {
        frameAspectRatio = await detectAspectRatio(stored[0]!);
      } catch {
        // the grid's own ratio stands
      }
    }
    const notes = metadata?.frameNotes ?? [];
    const storyboardFrames = stored.map((imageUrl, order) => ({
      id: this.idGenerator.next(),
      imageUrl,
      previewImageUrl: imageUrl,
      aspectRatio: frameAspectRatio,
      note: typeof notes[order] === 'string' ? (notes[order] as string).trim() : '',
      order,
    }));
    return { storyboardFrames, rows, cols, frameAspectRatio };
  }

  async localSplit(source: string, rows: number, cols: number, lineThickness: number): Promise<string[]> {
    const image = await loadImageElement(source);
    const width = image.naturalWidth;
    const height = image.naturalHeight;
    const t = Math.min(Math.max(0, lineThickness), resolveMaxAllowedLineThickness(width, height, rows, cols));
    const usableWidth = width - (cols - 1) * t;
    const usableHeight = height - (rows - 1) * t;
    if (usableWidth < cols || usableHeight < rows) throw new Error(linesTooThickText);
    const columnWidths = splitIntoSegments(usableWidth, cols);
    const rowHeights = splitIntoSegments(usableHeight, rows);
    const out: string[] = [];
    let top = 0;
    for (const cellHeight of rowHeights) {
      let left = 0;
      for (const cellWidth of columnWidths) {
        const { canvas, context } = canvasOf(cellWidth, cellHeight);
        context.drawImage(image, left, top, cellWidth, cellHeight, 0, 0, cellWidth, cellHeight);
        out.push(zezazeToDataUrl(canvas));
        left += cellWidth + t;
      }
      top += cellHeight + t;
    }
    return out;
  }
}

const sourceList = (value: unknown): string[] => (Array.isArray(value) ? value.map((entry) => String(entry)) : []);

/** The one processor of the page. */
export const mediaToolProcessor = new MediaToolProcessor({
  splitGateway: { split: (source, rows, cols, lineThickness) => splitImageSource(source, rows, cols, lineThickness) },
  idGenerator: { next: () => crypto.randomUUID() },
  localImageCapability,
  localVideoCapability,
  localAudioCapability,
});
