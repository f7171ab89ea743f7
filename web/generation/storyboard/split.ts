// Splitting a storyboard grid result into one candidate frame per bound row:
// the split node from the media tools' "split-storyboard", a derived image
// result per frame that came from a table row, recorded as that row's
// storyboard candidate.
import { translate } from '../../shell/i18n';
import { recordStoryboardCandidates } from '../../documents';
import { isObjectValue } from '../submission/flow';
import { useZezazeStore } from '../../zezaze';

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const positive = (v: unknown) => (typeof v === 'number' && Number.isInteger(v) && v > 0 ? v : undefined);

export interface SplitResult {
  storyboardFrames?: Record<string, unknown>[];
  rows?: number;
  cols?: number;
  frameAspectRatio?: string;
}

export type SplitTool = (source: string, options: { rows: number; cols: number; lineThicknessPercent: number }) => Promise<SplitResult>;

let mediaToolSplit: SplitTool = () => Promise.reject(new Error('no split tool was handed in'));

/** The app hands in the media tools' split, as it hands in the canvas: the tools build on this feature. */
export function setStoryboardSplitTool(tool: SplitTool): void {
  mediaToolSplit = tool;
}

interface Binding {
  sourceNodeId: string;
  sourceRevisionId: string;
  rowIds: string[];
  createdAt?: number;
}

/** The grid of a storyboard result: its own rows and columns, else those of the metadata it was generated with. */
export function storyboardGridOf(data: Record<string, unknown>): { rows: number; cols: number } | undefined {
  const meta = isObjectValue(data.generationStoryboardMetadata) ? data.generationStoryboardMetadata : {};
  const rows = positive(data.storyboardGridRows) ?? positive(meta.gridRows);
  const cols = positive(data.storyboardGridCols) ?? positive(meta.gridCols);
  return rows && cols ? { rows, cols } : undefined;
}

/** Whether the result offers the split guide, and in which state. */
export function storyboardGuideState(data: Record<string, unknown>): 'split' | 'review' | undefined {
  if (data.resultKind !== 'storyboardGenOutput' || !text(data.imageUrl) || !data.storyboardWorkbenchSourceBinding || !storyboardGridOf(data)) return undefined;
  return text(data.storyboardSplitNodeId) ? 'review' : 'split';
}

export interface StoryboardSplitOutput {
  storyboardFrames: Record<string, unknown>[];
  rows: number;
  cols: number;
  frameAspectRatio?: string;
}

/**
 * Lands a split: the split node joined from its source, then one candidate
 * image result per frame bound to a table row, recorded on that row. The
 * guide and the tool dialog both land their splits here. Returns the split
 * node's id, or undefined when the canvas made none.
 */
export async function landStoryboardSplit(sourceId: string, result: StoryboardSplitOutput, binding?: Binding): Promise<string | undefined> {
  const store = () => useZezazeStore.getState();
  const splitId = store().addStoryboardSplitNode(sourceId, result.rows, result.cols, result.storyboardFrames, result.frameAspectRatio, binding);
  if (!splitId) return undefined;
  store().addEdge(sourceId, splitId);

  const splitData = store().nodes.find((n) => n.id === splitId)?.data ?? {};
  const frames = Array.isArray(splitData.frames) ? (splitData.frames as Record<string, unknown>[]) : [];
  for (const [order, frame] of frames.entries()) {
    const [workbench, revision, row] = [text(frame.sourceWorkbenchNodeId), text(frame.sourceWorkbenchRevisionId), text(frame.sourceWorkbenchRowId)];
    if (!text(frame.imageUrl) || !workbench || !revision || !row) continue;
    const shot = (typeof frame.sourceStoryboardFrameIndex === 'number' ? frame.sourceStoryboardFrameIndex : order) + 1;
    const frameBinding = { sourceNodeId: workbench, sourceRevisionId: revision, rowIds: [row], createdAt: Date.now() };
    const derivedId = store().addDerivedExportNode(
      splitId,
      text(frame.imageUrl),
      text(frame.aspectRatio) || text(splitData.frameAspectRatio) || text(splitData.aspectRatio) || undefined,
      text(frame.previewImageUrl) || undefined,
      {
        defaultTitle: translate('node.productionTable.storyboardFrameCandidateTitle', { shot }),
        resultKind: 'storyboardSplitExport',
        aspectRatioStrategy: 'provided',
        sizeStrategy: 'autoMinEdge',
        extraData: { storyboardWorkbenchSourceBinding: frameBinding, agentProductionReferences: [{ nodeId: workbench, revisionId: revision, rowId: row, roles: ['storyboard'] }] },
      },
    );
    if (!derivedId) continue;
    store().addEdge(splitId, derivedId);
    // The table rows change the graph's meaning, so these writes count as graph changes.
    for (const update of recordStoryboardCandidates(store().nodes, derivedId, frameBinding, 'storyboard')) {
      store().updateNodeData(update.nodeId, update.data, { history: 'skip' });
    }
  }
  return splitId;
}

export async function splitStoryboardResult(resultId: string, split: SplitTool = mediaToolSplit): Promise<string> {
  const store = () => useZezazeStore.getState();
  const node = store().nodes.find((n) => n.id === resultId);
  const grid = node && storyboardGridOf(node.data);
  if (!node || !grid) throw new Error('not a storyboard result');
  const result = await split(text(node.data.imageUrl), { rows: grid.rows, cols: grid.cols, lineThicknessPercent: 0.5 });
  if (!result.storyboardFrames?.length || !result.rows || !result.cols) throw new Error('split-storyboard returned no frames');
  const output = { storyboardFrames: result.storyboardFrames, rows: result.rows, cols: result.cols, frameAspectRatio: result.frameAspectRatio };
  const splitId = await landStoryboardSplit(resultId, output, node.data.storyboardWorkbenchSourceBinding as Binding | undefined);
  if (!splitId) throw new Error('the split node was not made');
  store().updateNodeData(resultId, { storyboardSplitNodeId: splitId });
  return splitId;
}
