// The storyboard grid's presets, ratios and sizes: the ratio it asks for, the
// cell ratio, the node's base size and the frame cells at its current size,
// the frame list kept as long as the grid, and the texts shot slots give frames.
import type { ImageModelDefinition } from '../../catalogue';
import { parseAspectRatio, pickClosestAspectRatio } from '../../media';
import { sizeRatio } from '../imageGen/parameterBar';
import { parseReferenceTokens } from '../submission/referenceTokens';

export const gridPresets = [
  { id: 'h4', rows: 2, cols: 2, ratio: '16:9' },
  { id: 'v4', rows: 2, cols: 2, ratio: '9:16' },
  { id: 'h6', rows: 2, cols: 3, ratio: '16:9' },
  { id: 'v6', rows: 3, cols: 2, ratio: '9:16' },
  { id: 'h3', rows: 1, cols: 3, ratio: '16:9' },
  { id: 'sq9', rows: 3, cols: 3, ratio: '1:1' },
] as const;

const text = (v: unknown) => (typeof v === 'string' ? v : '');
export const gridSize = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? Math.min(9, Math.max(1, Math.round(v))) : 2);

export interface StoryboardRatios {
  /** The model's ratio equal to the stored one, else "auto". */
  selected: string;
  /** The overall ratio the grid asks for. */
  overall: string;
  supported: string[];
  /** The supported ratio nearest to the overall one. */
  mapped: string;
}

export function storyboardRatios(model: ImageModelDefinition, data: Record<string, unknown>, size: string): StoryboardRatios {
  const listed = model.aspectRatios.map((o) => o.value);
  const stored = text(data.requestAspectRatio);
  const selected = listed.includes(stored) ? stored : 'auto';
  const nonAuto = listed.filter((v) => v !== 'auto');
  let overall: string;
  if (selected !== 'auto') overall = selected;
  else if (nonAuto.length > 0) overall = text(data.aspectRatio) || '1:1';
  else if (stored && stored !== 'auto') overall = stored;
  else overall = sizeRatio(size) ?? (text(data.aspectRatio) || '1:1');
  const supported = nonAuto.length > 0 ? nonAuto : [...new Set(model.resolutions.map((o) => sizeRatio(o.value)).filter((r): r is string => !!r))];
  return { selected, overall, supported, mapped: supported.length ? pickClosestAspectRatio(parseAspectRatio(overall), supported) : '1:1' };
}

// Pixel sizes of the node's parts.
const fixedParts = 38 + 20 + 10 + 28 + 8 + 6 + 80 + 12;
const slotParts = (slots: number) => (slots > 0 ? 6 + 24 + 30 * slots + 20 : 0);
const gap = 2;

/** The node's smallest size for the grid: cells 78 px wide per unit of cell ratio, the grid at most 320 px wide. */
export function baseLayout(cellRatio: number, rows: number, cols: number, slots: number): { width: number; height: number } {
  const r = Math.max(0.1, cellRatio);
  let cell = 78 * r;
  if (cols * cell + (cols - 1) * gap > 320) cell = (320 - (cols - 1) * gap) / cols;
  const cellWidth = Math.max(24, Math.round(cell));
  const cellHeight = Math.max(16, Math.round(cellWidth / r));
  const gridWidth = cols * cellWidth + (cols - 1) * gap;
  const gridHeight = rows * cellHeight + (rows - 1) * gap;
  return { width: Math.max(200, Math.round(Math.max(274, 320, gridWidth) + 24)), height: Math.max(400, fixedParts + slotParts(slots) + gridHeight) };
}

/** The cells at the node's current size, keeping the cell ratio. */
export function frameLayout(width: number, height: number, cellRatio: number, rows: number, cols: number, slots: number) {
  const r = Math.max(0.1, cellRatio);
  const usableWidth = Math.max(120, width - 24);
  const usableHeight = Math.max(72, height - fixedParts - slotParts(slots));
  const cellWidth = Math.max(24, Math.floor(Math.min((usableWidth - (cols - 1) * gap) / cols, ((usableHeight - (rows - 1) * gap) / rows) * r)));
  return { cellWidth, cellHeight: Math.round(cellWidth / r), gridWidth: cols * cellWidth + (cols - 1) * gap };
}

export interface StoryboardFrame {
  id: string;
  description: string;
  referenceIndex: number | null;
}

export const newFrameId = (now = Date.now()) => `frame-${now}-${Math.random().toString(36).slice(2, 11).padEnd(9, '0')}`;

export function framesOf(data: Record<string, unknown>): StoryboardFrame[] {
  if (!Array.isArray(data.frames)) return [];
  return data.frames
    .filter((f): f is Record<string, unknown> => !!f && typeof f === 'object')
    .map((f) => ({ id: text(f.id), description: text(f.description), referenceIndex: typeof f.referenceIndex === 'number' ? f.referenceIndex : null }));
}

/** The first rows × columns frames, completed by empty ones; undefined when the count already fits. */
export function syncFrames(frames: readonly StoryboardFrame[], count: number, makeId: () => string = newFrameId): StoryboardFrame[] | undefined {
  if (frames.length === count) return undefined;
  const kept = frames.slice(0, count);
  while (kept.length < count) kept.push({ id: makeId(), description: '', referenceIndex: null });
  return kept;
}

/** The 0-based index of the first image token's image, read against the connected images. */
export function frameReferenceIndex(description: string, imageCount: number): number | null {
  const token = parseReferenceTokens(description, { image: imageCount }).find((t) => t.kind === 'image');
  return token ? token.number - 1 : null;
}

/** A frame's note for the stored image: image tokens removed when the setting asks for it. */
export const frameNote = (description: string, ignoreAtTags: boolean) =>
  ignoreAtTags
    ? description
        .replace(/@\s*图\d+/g, '')
        .replace(/[ \t]+/g, ' ')
        .trim()
    : description.trim();

export interface SlotEdge {
  id: string;
  source: string;
  index: number;
  text: string;
}

/**
 * Which slot edge feeds which frame: frames bound to a text node take that
 * node's first unmatched edge, then the remaining edges fill the remaining
 * frames in order. Edges left over are logged and ignored.
 */
export function matchShotSlots(
  frames: readonly StoryboardFrame[],
  slotEdges: readonly SlotEdge[],
  bindings: readonly { shotId: string; textNodeId: string | null }[],
): Map<string, string> {
  const unmatched = [...slotEdges].sort((a, b) => a.index - b.index);
  const out = new Map<string, string>();
  for (const frame of frames) {
    const bound = bindings.find((b) => b.shotId === frame.id)?.textNodeId;
    const at = bound ? unmatched.findIndex((e) => e.source === bound) : -1;
    if (at >= 0) out.set(frame.id, unmatched.splice(at, 1)[0]!.text);
  }
  for (const frame of frames) {
    if (!out.has(frame.id) && unmatched.length > 0) out.set(frame.id, unmatched.shift()!.text);
  }
  if (unmatched.length > 0) console.warn(`[storyboard-text] ${unmatched.length} transmit shot-prompt edge(s) not aligned to any frame; ignored`);
  return out;
}
