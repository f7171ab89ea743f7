// Canvas geometry shared by placement, arrangement and groups: snapping, node
// sizes and absolute positions, rectangles and collisions, aspect ratios and
// the sizing rules of media nodes. All functions are pure.
import { defaultNodeSize, groupNode, layout, traitsOf } from './catalogue';
import { shownMediaKeys } from './mediaFields';
import type { NodeData, Rect, Size, XY, ZezazeNode } from './types';

/** Size of a node that has neither a measured nor a numeric style size. */
export const unmeasuredSize: Size = { width: 240, height: 200 };
/** A media node's frame around its picture: 8 px each side and a 40 px header. */
export const mediaFrame = { width: 16, height: 56 } as const;
/** Box a derived image is fitted into. */
export const derivedImageBox: Size = { width: 480, height: 288 };
export const derivedImageMinimum: Size = { width: 96, height: 96 };
/** Smallest aspect ratio used when sizes are derived, so a thin strip cannot make a node enormous. */
const minimumRatio = 0.1;

export const snap = (v: number) => Math.round(v / layout.grid) * layout.grid;
export const snapPosition = (p: XY): XY => ({ x: snap(p.x), y: snap(p.y) });

export const positiveNumber = (v: unknown): number | undefined => {
  const n = typeof v === 'string' && v.trim() !== '' ? Number(v) : v;
  return typeof n === 'number' && Number.isFinite(n) && n > 0 ? n : undefined;
};

const styleOf = (node: ZezazeNode) => (node.style ?? {}) as { width?: unknown; height?: unknown };

/** Measured size, else the numeric style size, else 240 x 200. */
export function nodeSize(node: ZezazeNode): Size {
  const style = styleOf(node);
  const width = positiveNumber(node.measured?.width) ?? (typeof style.width === 'number' ? positiveNumber(style.width) : undefined);
  const height = positiveNumber(node.measured?.height) ?? (typeof style.height === 'number' ? positiveNumber(style.height) : undefined);
  return { width: width ?? unmeasuredSize.width, height: height ?? unmeasuredSize.height };
}

/** The first positive of `width`, the style size and the measured size (the size a node was given). */
export function givenSize(node: ZezazeNode): Partial<Size> {
  const style = styleOf(node);
  return {
    width: positiveNumber(node.width) ?? positiveNumber(style.width) ?? positiveNumber(node.measured?.width),
    height: positiveNumber(node.height) ?? positiveNumber(style.height) ?? positiveNumber(node.measured?.height),
  };
}

/** The size tidy-up and placement use: the geometric size when positive, else the type's default. */
export function sizeOrDefault(node: ZezazeNode): Size {
  const measured = positiveNumber(node.measured?.width) !== undefined || positiveNumber(styleOf(node).width) !== undefined;
  return measured ? nodeSize(node) : defaultNodeSize(node.type ?? '');
}

export type NodeIndex = ReadonlyMap<string, ZezazeNode>;
export function indexNodes(nodes: readonly ZezazeNode[]): Map<string, ZezazeNode> {
  const index = new Map<string, ZezazeNode>();
  for (const node of nodes) index.set(node.id, node);
  return index;
}

/** Position plus the positions of every ancestor group; stops at a missing parent or a cycle. */
export function absolutePosition(node: ZezazeNode, index: NodeIndex): XY {
  if (!node.parentId) return { x: node.position.x, y: node.position.y };
  return ancestorsOf(node, index).reduce((at, parent) => ({ x: at.x + parent.position.x, y: at.y + parent.position.y }), {
    x: node.position.x,
    y: node.position.y,
  });
}

export function nodeRect(node: ZezazeNode, index: NodeIndex, size: Size = nodeSize(node)): Rect {
  return { ...absolutePosition(node, index), ...size };
}

export const collides = (a: Rect, b: Rect, m: number) =>
  a.x < b.x + b.width + m && a.x + a.width + m > b.x && a.y < b.y + b.height + m && a.y + a.height + m > b.y;
export const overlaps = (a: Rect, b: Rect) => collides(a, b, 0);

/** The ancestors of a node, nearest first (stops at a missing parent or a cycle). */
export function ancestorsOf(node: ZezazeNode, index: NodeIndex): ZezazeNode[] {
  const out: ZezazeNode[] = [];
  const seen = new Set([node.id]);
  let parentId = node.parentId;
  while (parentId && !seen.has(parentId)) {
    const parent = index.get(parentId);
    if (!parent) break;
    seen.add(parentId);
    out.push(parent);
    parentId = parent.parentId;
  }
  return out;
}

export const isGroup = (node: ZezazeNode | undefined): boolean => node?.type === groupNode.type;

/** "w:h" as w / h; anything that is not two positive finite numbers counts as 1. */
export function parseAspectRatio(text: unknown): number {
  if (typeof text !== 'string') return 1;
  const parts = text.split(':');
  if (parts.length !== 2) return 1;
  const w = Number(parts[0]);
  const h = Number(parts[1]);
  return Number.isFinite(w) && Number.isFinite(h) && w > 0 && h > 0 ? w / h : 1;
}

const usableRatio = (ratio: number) => Math.max(minimumRatio, Number.isFinite(ratio) && ratio > 0 ? ratio : 1);
const whole = (size: Size): Size => ({ width: Math.max(1, Math.round(size.width)), height: Math.max(1, Math.round(size.height)) });

/** The shorter side reaches the minimum. */
export function minEdgeSize(ratio: number, minimum: Size): Size {
  const r = usableRatio(ratio);
  return whole(
    r >= minimum.width / minimum.height
      ? { width: minimum.height * r, height: minimum.height }
      : { width: minimum.width, height: minimum.width / r },
  );
}

export function fitInBox(ratio: number, box: Size): Size {
  const r = usableRatio(ratio);
  return whole(r >= box.width / box.height ? { width: box.width, height: box.width / r } : { width: box.height * r, height: box.height });
}

export function enforceMinimum(size: Size, minimum: Size): Size {
  if (size.width >= minimum.width && size.height >= minimum.height) return whole(size);
  return minEdgeSize(size.width / size.height, minimum);
}

export function mediaNodeFrameSize(ratio: number, minimum: Size = layout.mediaMinimum): Size {
  const picture = minEdgeSize(ratio, minimum);
  return { width: picture.width + mediaFrame.width, height: picture.height + mediaFrame.height };
}

export const derivedImageSize = (ratio: number, minimum: Size = derivedImageMinimum) =>
  enforceMinimum(fitInBox(ratio, derivedImageBox), minimum);

const mediaPatchKeys = [...shownMediaKeys, 'aspectRatio'];
const nonBlank = (v: unknown) => typeof v === 'string' && v.trim() !== '';

/** The size a media node takes from its media after a data patch, or undefined when it keeps its size. */
export function autoMediaSize(node: ZezazeNode, patch: NodeData): Size | undefined {
  const fits = traitsOf(node.type).sizing?.fitsMedia;
  if (!fits) return undefined;
  if (!mediaPatchKeys.some((key) => key in patch)) return undefined;
  const manual = 'isSizeManuallyAdjusted' in patch ? patch.isSizeManuallyAdjusted : node.data.isSizeManuallyAdjusted;
  if (manual === true) return undefined;
  const data = { ...node.data, ...patch };
  if (!nonBlank(data.imageUrl) && !nonBlank(data.videoUrl)) return undefined;
  const ratio = parseAspectRatio(typeof data.aspectRatio === 'string' && data.aspectRatio ? data.aspectRatio : '1:1');
  return fits === 'picture' ? minEdgeSize(ratio, layout.mediaMinimum) : mediaNodeFrameSize(ratio);
}

/**
 * The size a node is made with, for types that say: a fixed size, so a node placed before it is measured does not
 * go over it, or the frame of the ratio its picture will arrive at, so the picture does not resize it. Undefined
 * for other types, which the view draws at their type's default.
 */
export function createdNodeSize(nodeType: string, data: NodeData): Size | undefined {
  const created = traitsOf(nodeType).sizing?.created;
  if (created === 'default') return defaultNodeSize(nodeType);
  if (created !== 'mediaFrame') return undefined;
  const ratio = typeof data.aspectRatio === 'string' && data.aspectRatio && data.aspectRatio !== 'auto' ? data.aspectRatio : layout.defaultAspectRatio;
  return mediaNodeFrameSize(parseAspectRatio(ratio));
}

/** A type's ratio fitted in this box, when the type names no reset size. */
const plainResetBox = { box: { width: 240, height: 240 }, minimum: layout.mediaMinimum };

/** The size a reset gives a node of this type, or undefined when it already has it (within 1 px). */
export function defaultSizeForType(args: {
  nodeType: string;
  aspectRatio?: unknown;
  currentWidth?: number;
  currentHeight?: number;
}): Size | undefined {
  const ratio = parseAspectRatio(args.aspectRatio);
  const reset = traitsOf(args.nodeType).sizing?.reset ?? plainResetBox;
  let size: Size;
  if (reset === 'default') size = defaultNodeSize(args.nodeType);
  else if (reset === 'mediaFrame') size = mediaNodeFrameSize(ratio);
  else size = enforceMinimum(fitInBox(ratio, reset.box), reset.minimum);
  const close = (a: number | undefined, b: number) => a !== undefined && Math.abs(a - b) <= 1;
  if (close(args.currentWidth, size.width) && close(args.currentHeight, size.height)) return undefined;
  return size;
}

/** The aspect ratio a node derived from this one should take. */
export function sourceAspectRatio(node: ZezazeNode | undefined, fallback: string): string {
  if (!node) return fallback;
  const own = traitsOf(node.type).derivedAspectRatio;
  const ratio = own ? own(node.data) : node.data.aspectRatio;
  return typeof ratio === 'string' && ratio ? ratio : fallback;
}
