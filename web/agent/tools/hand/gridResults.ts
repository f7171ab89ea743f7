// What the hand checks before it splits a finished storyboard grid into shot
// candidates or applies an accepted still, and the video fields a still lands
// in. Pure reads of one graph; the hand makes the change.
import { storyboardGridOf } from '../../../generation';
import { activeOf, workbenchNodeType } from '../../../production';
import { allowedRoles, findNodeOfType, type ZezazeEdge, type ZezazeNode } from '../../../zezaze';
import { normalizedReviewDecisions } from '../../contracts/zezazeHelpers';
import { isObject, nonBlank, type Data } from '../validators/shared';
import type { Graph } from './storyboardDrafts';

const fail = (code: string): never => {
  throw new Error(code);
};
export const imageOfNode = (node: ZezazeNode) => [node.data.imageUrl, node.data.previewImageUrl].find(nonBlank);

export interface GridSplitSource {
  node: ZezazeNode;
  image: string;
  rows: number;
  cols: number;
  binding: { sourceNodeId: string; sourceRevisionId: string; rowIds: string[]; createdAt?: number };
}

/** A completed, ordinary, bound and unsplit storyboard grid result. */
export function gridSplitSource(node: ZezazeNode): GridSplitSource {
  const ineligible = 'main-brain-storyboard-grid-split-ineligible-result';
  const data = node.data;
  const grid = storyboardGridOf(data);
  const image = imageOfNode(node);
  const binding = data.storyboardWorkbenchSourceBinding;
  if (data.isGenerating === true || !image || !grid || nonBlank(data.storyboardSplitNodeId) || !isObject(binding)) return fail(ineligible);
  const { rows, cols } = grid;
  const { sourceNodeId, sourceRevisionId } = binding;
  const rowIds = Array.isArray(binding.rowIds) ? binding.rowIds : [];
  const ordinary = binding.artifactKind === undefined && nonBlank(sourceNodeId) && nonBlank(sourceRevisionId);
  if (!ordinary || rowIds.length !== rows * cols || !rowIds.every(nonBlank)) return fail(ineligible);
  return {
    node,
    image,
    rows,
    cols,
    binding: { sourceNodeId, sourceRevisionId, rowIds, ...(typeof binding.createdAt === 'number' ? { createdAt: binding.createdAt } : {}) },
  };
}

export type StaticFrameUse = 'standalone' | 'video-reference' | 'video-first-frame' | 'video-last-frame';
export const staticFrameUses: readonly StaticFrameUse[] = ['standalone', 'video-reference', 'video-first-frame', 'video-last-frame'];

const roleOfUse: Record<Exclude<StaticFrameUse, 'standalone'>, string> = {
  'video-reference': 'image-to-video-reference',
  'video-first-frame': 'image-to-video-first-frame',
  'video-last-frame': 'image-to-video-last-frame',
};
const fieldOfUse: Record<Exclude<StaticFrameUse, 'standalone'>, string> = {
  'video-reference': 'referenceImageUrl',
  'video-first-frame': 'firstFrameImageUrl',
  'video-last-frame': 'lastFrameImageUrl',
};

export interface StaticFrameSource {
  result: ZezazeNode;
  image: string;
  workbenchId: string;
  rowId: string;
}

/** The accepted still with its image and shot; the latest decision on that image must keep it. */
export function staticFrameSource(graph: Graph, result: ZezazeNode): StaticFrameSource {
  const ineligible = 'main-brain-storyboard-static-frame-use-ineligible-result';
  const image = imageOfNode(result);
  const binding = result.data.keyframeWorkbenchSourceBinding;
  const workbenchId = isObject(binding) ? binding.sourceNodeId : undefined;
  const rowId = isObject(binding) ? binding.rowId : undefined;
  if (result.data.isGenerating === true || !image || !nonBlank(workbenchId) || !nonBlank(rowId)) return fail(ineligible);
  const decisions = normalizedReviewDecisions(result.data.reviewDecisions).filter((d) => d.nodeId === result.id && d.sourceVersionId === `media:image:${image}`);
  if (decisions.at(-1)?.disposition !== 'keep') fail(ineligible);
  const workbench = findNodeOfType(graph.nodes, workbenchId, workbenchNodeType);
  const revision = workbench ? activeOf(workbench.data) : undefined;
  if (!revision?.rows.some((r) => r.id === rowId)) fail('main-brain-storyboard-static-frame-use-binding-invalid');
  return { result, image, workbenchId, rowId };
}

/** The role a video use takes and the video data it writes, after the same-shot, role and conflict checks. */
export function videoUsePlan(graph: Graph, source: StaticFrameSource, video: ZezazeNode, use: Exclude<StaticFrameUse, 'standalone'>): { role: string; patch: Data; hasEdge: boolean } {
  const binding = video.data.videoWorkbenchSourceBinding;
  if (!isObject(binding) || binding.sourceNodeId !== source.workbenchId || binding.rowId !== source.rowId) fail('main-brain-storyboard-static-frame-use-cross-shot-video');
  const role = roleOfUse[use];
  if (!allowedRoles(source.result.type ?? '', video.type ?? '').includes(role)) fail('main-brain-storyboard-static-frame-use-role-unavailable');
  const feeding = (e: ZezazeEdge) => e.target === video.id && (e.data?.relations ?? []).some((r) => r.role === role);
  if (graph.edges.some((e) => feeding(e) && e.source !== source.result.id)) fail('main-brain-storyboard-static-frame-use-conflicting-video-input');
  const held = video.data[fieldOfUse[use]];
  if (nonBlank(held) && held !== source.image) fail('main-brain-storyboard-static-frame-use-conflicting-video-input');
  const image = source.image;
  const patch: Data =
    use === 'video-reference'
      ? { referenceImageUrl: image, ...(video.data.imageMode === 'none' || video.data.imageMode === undefined ? { imageMode: 'first_frame' } : {}) }
      : use === 'video-first-frame'
        ? { imageUrl: image, previewImageUrl: image, firstFrameImageUrl: image, imageMode: 'first_frame' }
        : { lastFrameImageUrl: image, imageMode: 'first_last_frame' };
  return { role, patch, hasEdge: graph.edges.some((e) => feeding(e) && e.source === source.result.id) };
}

/** Every field of the patch reads back on the node. */
export const patchReadsBack = (node: ZezazeNode | undefined, patch: Data) => !!node && Object.entries(patch).every(([k, v]) => node.data[k] === v);
