// The load normalisation every node list passes when it enters the canvas from
// a project, the undo history or an atomic change: unknown types dropped, data
// completed with the type's defaults, legacy sizes and group headers upgraded.
import { defaultExportOptions, getDefinition, layout, nodeTypes } from './catalogue';
import { givenSize, indexNodes, isGroup, ancestorsOf, positiveNumber } from './geometry';
import { isRecord, type NodeData, type ZezazeNode } from './types';

export const maxTitleLength = 200;
export const maxFileNameLength = 256;
/** Header height groups had before the current header (100 now, 34 then). */
const formerHeaderHeight = 34;
const headerGrowth = layout.groupHeaderHeight - formerHeaderHeight;
/** Storyboard note font sizes above this were stored in pixels of an older scale (six times larger). */
const legacyFontSizeLimit = 20;
const legacyFontScale = 6;

/** Default sizes of earlier releases; a node still at one of them takes today's 480 x 360. */
const formerDefaultSizes: Record<string, readonly [number, number][]> = {
  [nodeTypes.imageEdit]: [
    [520, 400],
    [520, 520],
    [480, 420],
  ],
  [nodeTypes.videoGen]: [
    [640, 380],
    [520, 520],
    [480, 420],
  ],
  [nodeTypes.musicGen]: [
    [520, 400],
    [520, 520],
    [480, 420],
  ],
  [nodeTypes.ttsGen]: [
    [480, 380],
    [520, 520],
    [480, 420],
  ],
};
const currentGenerationSize = { width: 480, height: 360 };

/** Shortens a text to the limit, keeping a file extension when it has one. */
export function shortenText(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const dot = text.lastIndexOf('.');
  if (dot > 0 && dot < text.length - 1) {
    const extension = text.slice(dot);
    const stem = text.slice(0, dot);
    return `${stem.slice(0, Math.max(limit - extension.length - 3, 4))}...${extension}`;
  }
  return `${text.slice(0, limit - 3)}...`;
}

const isText = (v: unknown): v is string => typeof v === 'string';
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function normalizeStoryboardSplit(data: NodeData): NodeData {
  const frames = Array.isArray(data.frames) ? data.frames : [];
  const first = frames[0];
  const frameAspectRatio = isText(data.frameAspectRatio)
    ? data.frameAspectRatio
    : isRecord(first) && isText(first.aspectRatio)
      ? first.aspectRatio
      : '1:1';
  const rebuilt = frames.map((raw, index) => {
    const f = isRecord(raw) ? raw : {};
    const frame: NodeData = {
      id: f.id,
      imageUrl: f.imageUrl ?? null,
      previewImageUrl: f.previewImageUrl ?? null,
      aspectRatio: isText(f.aspectRatio) ? f.aspectRatio : frameAspectRatio,
      note: f.note ?? '',
      order: finite(f.order) ? f.order : index,
    };
    for (const key of ['sourceWorkbenchNodeId', 'sourceWorkbenchRevisionId', 'sourceWorkbenchRowId']) {
      if (isText(f[key])) frame[key] = f[key];
    }
    if (finite(f.sourceStoryboardFrameIndex)) frame.sourceStoryboardFrameIndex = f.sourceStoryboardFrameIndex;
    return frame;
  });
  const stored = isRecord(data.exportOptions) ? data.exportOptions : {};
  let fontSize = finite(stored.fontSize) ? stored.fontSize : 4;
  if (fontSize > legacyFontSizeLimit) fontSize = Math.round(fontSize / legacyFontScale);
  fontSize = Math.min(20, Math.max(1, Math.round(fontSize)));
  return { ...data, frameAspectRatio, frames: rebuilt, exportOptions: { ...defaultExportOptions(), ...stored, fontSize } };
}

function upgradeLegacySize(node: ZezazeNode): ZezazeNode {
  const former = formerDefaultSizes[node.type ?? ''];
  if (!former || node.data.isSizeManuallyAdjusted === true) return node;
  const { width, height } = givenSize(node);
  if (!former.some(([w, h]) => w === width && h === height)) return node;
  const { width: w, height: h } = currentGenerationSize;
  return {
    ...node,
    width: w,
    height: h,
    ...(node.measured ? { measured: { width: w, height: h } } : {}),
    style: { ...(node.style ?? {}), width: w, height: h },
  };
}

function normalizeOne(raw: ZezazeNode): ZezazeNode | undefined {
  const definition = getDefinition(raw.type ?? '');
  if (!definition) return undefined;
  let data: NodeData = { ...definition.createDefaultData(), ...(isRecord(raw.data) ? raw.data : {}) };
  if (definition.type === nodeTypes.storyboardSplit) data = normalizeStoryboardSplit(data);
  if ('aspectRatio' in data && data.aspectRatio === '') data.aspectRatio = '1:1';
  if (data.isGenerating === true && !(isText(data.generationJobId) && data.generationJobId !== '')) {
    data.isGenerating = false;
    if ('generationStartedAt' in data) data.generationStartedAt = null;
  }
  if (isText(data.displayName) && data.displayName.length > maxTitleLength) data.displayName = shortenText(data.displayName, maxTitleLength);
  if (isText(data.sourceFileName) && data.sourceFileName.length > maxFileNameLength) {
    data.sourceFileName = shortenText(data.sourceFileName, maxFileNameLength);
  }
  return upgradeLegacySize({ ...raw, data });
}

export function normalizeStoredNodes(nodes: readonly ZezazeNode[]): ZezazeNode[] {
  if (!Array.isArray(nodes)) return [];
  const upgradeGroups = new Set(
    nodes
      .filter((n) => isRecord(n) && n.type === nodeTypes.group && (n.data as NodeData | undefined)?.headerHeightVersion !== 2)
      .map((n) => n.id),
  );
  let out = nodes.filter(isRecord).flatMap((n) => normalizeOne(n as ZezazeNode) ?? []);

  out = out.map((node) => {
    let next = node;
    if (upgradeGroups.has(node.id)) {
      const style = { ...(node.style ?? {}) } as Record<string, unknown>;
      if (finite(style.height)) style.height += headerGrowth;
      next = {
        ...next,
        ...(finite(node.height) ? { height: node.height + headerGrowth } : {}),
        style,
        data: { ...node.data, headerHeightVersion: 2 },
      };
    }
    // Members of an upgraded group move down with its taller header.
    if (node.parentId && upgradeGroups.has(node.parentId)) {
      next = { ...next, position: { x: node.position.x, y: node.position.y + headerGrowth } };
    }
    return next;
  });

  const index = indexNodes(out);
  return out.map((node) => {
    if (isGroup(node)) {
      const style = (node.style ?? {}) as Record<string, unknown>;
      const width = positiveNumber(node.width) ?? positiveNumber(style.width);
      const height = positiveNumber(node.height) ?? positiveNumber(style.height);
      node = {
        ...node,
        style: { ...style, ...(width !== undefined ? { width } : {}), ...(height !== undefined ? { height } : {}) },
        data: { ...node.data, headerHeightVersion: 2 },
      };
    }
    const parent = node.parentId ? index.get(node.parentId) : undefined;
    if (!parent || !isGroup(parent)) return node.hidden ? { ...node, hidden: false } : node;
    const hidden = [parent, ...ancestorsOf(parent, index)].some((a) => isGroup(a) && a.data.isCollapsed === true);
    return { ...node, extent: 'parent' as const, hidden };
  });
}
