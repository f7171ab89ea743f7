// The nodes derived from another node's result: an upload copy, an image
// result and a storyboard of split frames, sized and placed beside their
// source. Pure builders; the canvas store appends what they make.
import { createNode, defaultNodeSize, imageResultType, resultKindTitles, uploadTypeOf, type ResultKind } from './catalogue';
import { derivedImageSize, enforceMinimum, fitInBox, givenSize, minEdgeSize, nodeSize, parseAspectRatio, positiveNumber, sourceAspectRatio } from './geometry';
import { placeNewNode } from './placement';
import type { NodeData, Size, XY, ZezazeNode } from './types';

export interface DerivedExportOptions {
  aspectRatioStrategy?: 'provided' | 'derivedFromSource';
  sizeStrategy?: 'generated' | 'autoMinEdge' | 'matchSource';
  matchSourceNodeSize?: boolean;
  defaultTitle?: string;
  resultKind?: ResultKind;
  extraData?: NodeData;
}

export interface WorkbenchSource {
  sourceNodeId: string;
  sourceRevisionId: string;
  rowIds: string[];
}

const mediaMinimum = { width: 168, height: 168 };
const generatedResultBox = { width: 480, height: 288 };
/** Where a result goes when its source is gone. */
const fallbackPosition = { x: 100, y: 100 };

export const sizedNode = (node: ZezazeNode, size: Size): ZezazeNode => ({
  ...node,
  width: size.width,
  height: size.height,
  style: { ...(node.style ?? {}), width: size.width, height: size.height },
});

/** The footprint of a result: the given size when both sides are positive, else an image result's default size. */
export const resultFootprint = (width?: number, height?: number): Size =>
  positiveNumber(width) !== undefined && positiveNumber(height) !== undefined ? { width: width!, height: height! } : defaultNodeSize(imageResultType());

/** A free place beside the source for a result of this footprint (an image result's default size without one). */
export function resultPosition(nodes: ZezazeNode[], sourceId: string, width?: number, height?: number): XY {
  const node = nodes.find((n) => n.id === sourceId);
  if (!node) return fallbackPosition;
  return placeNewNode({ nodeType: imageResultType(), sourceNode: node, existingNodes: nodes, footprint: resultFootprint(width, height) });
}

/** An upload node holding a copy of the source's image, in the source's aspect ratio. */
export function derivedUploadNode(nodes: ZezazeNode[], sourceId: string, imageUrl: string, aspectRatio?: string, previewImageUrl?: string): ZezazeNode {
  const source = nodes.find((n) => n.id === sourceId);
  const ratio = sourceAspectRatio(source, aspectRatio || '1:1');
  const size = derivedImageSize(parseAspectRatio(ratio));
  const position = resultPosition(nodes, sourceId, size.width, size.height);
  return sizedNode(createNode(uploadTypeOf('image'), position, { imageUrl, previewImageUrl: previewImageUrl ?? null, aspectRatio: ratio }), size);
}

function exportSize(source: ZezazeNode | undefined, ratio: string, options: DerivedExportOptions): Size {
  const r = parseAspectRatio(ratio);
  const strategy = options.matchSourceNodeSize ? 'matchSource' : (options.sizeStrategy ?? 'generated');
  if (strategy === 'autoMinEdge') return minEdgeSize(r, mediaMinimum);
  if (strategy === 'matchSource' && source) {
    const given = givenSize(source);
    const geometric = nodeSize(source);
    return {
      width: Math.max(1, Math.round(given.width ?? geometric.width)),
      height: Math.max(1, Math.round(given.height ?? geometric.height)),
    };
  }
  return enforceMinimum(fitInBox(r, generatedResultBox), mediaMinimum);
}

/** An image result of the source, sized by the options' strategy and titled by its result kind. */
export function derivedExportNode(
  nodes: ZezazeNode[],
  sourceId: string,
  imageUrl: string,
  aspectRatio: string | undefined,
  previewImageUrl: string | undefined,
  options: DerivedExportOptions,
): ZezazeNode {
  const source = nodes.find((n) => n.id === sourceId);
  const fromSource = sourceAspectRatio(source, '');
  const ratio = options.aspectRatioStrategy === 'derivedFromSource' ? fromSource || aspectRatio || '1:1' : aspectRatio || fromSource || '1:1';
  const size = exportSize(source, ratio, options);
  const position = resultPosition(nodes, sourceId, size.width, size.height);
  const title = options.defaultTitle ?? (options.resultKind ? resultKindTitles[options.resultKind] : undefined);
  return sizedNode(
    createNode(imageResultType(), position, {
      ...(options.extraData ?? {}),
      imageUrl,
      previewImageUrl: previewImageUrl ?? null,
      aspectRatio: ratio,
      ...(options.resultKind ? { resultKind: options.resultKind } : {}),
      ...(title !== undefined ? { displayName: title } : {}),
    }),
    size,
  );
}

/** The data of a storyboard of split frames (its type's defaults give the rest); frames from a workbench carry where each came from. */
export function storyboardSplitData(
  gridRows: number,
  gridCols: number,
  frames: Record<string, unknown>[],
  aspectRatio?: string,
  workbenchSource?: WorkbenchSource,
): NodeData {
  const first = frames[0];
  const ratio = aspectRatio || (typeof first?.aspectRatio === 'string' ? first.aspectRatio : '') || '1:1';
  const stamped = frames.map((frame, i) =>
    workbenchSource
      ? {
          ...frame,
          sourceWorkbenchNodeId: workbenchSource.sourceNodeId,
          sourceWorkbenchRevisionId: workbenchSource.sourceRevisionId,
          sourceWorkbenchRowId: workbenchSource.rowIds[i],
          sourceStoryboardFrameIndex: i,
        }
      : frame,
  );
  return { gridRows, gridCols, frames: stamped, aspectRatio: ratio, frameAspectRatio: ratio };
}
