// After a storyboard split: every frame bound to a storyboard workbench row
// lands as an image result beside the split node, joined to it, and becomes
// that row's storyboard candidate in the workbench.
import { recordStoryboardCandidates } from '../library';
import { useZezazeStore } from '../zezaze';

const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** The ids of the candidate nodes made; `title` names the one of shot n (from 1). */
export function landStoryboardFrameCandidates(splitId: string, title: (shot: number) => string): string[] {
  const split = useZezazeStore.getState().nodes.find((n) => n.id === splitId);
  const frames = Array.isArray(split?.data.frames) ? (split.data.frames as Record<string, unknown>[]) : [];
  const ratio = text(split?.data.frameAspectRatio) || undefined;
  const made: string[] = [];
  frames.forEach((frame, index) => {
    const image = text(frame.imageUrl);
    const tableId = text(frame.sourceWorkbenchNodeId);
    const revisionId = text(frame.sourceWorkbenchRevisionId);
    const rowId = text(frame.sourceWorkbenchRowId);
    if (!image || !tableId || !revisionId || !rowId) return;
    const binding = { sourceNodeId: tableId, sourceRevisionId: revisionId, rowIds: [rowId] };
    const store = useZezazeStore.getState();
    const id = store.addDerivedExportNode(splitId, image, ratio, text(frame.previewImageUrl) || image, {
      defaultTitle: title(index + 1),
      resultKind: 'storyboardSplitExport',
      aspectRatioStrategy: 'provided',
      sizeStrategy: 'autoMinEdge',
      extraData: {
        storyboardWorkbenchSourceBinding: binding,
        agentProductionReferences: [{ nodeId: tableId, revisionId, rowId, roles: ['storyboard'] }],
      },
    });
    if (!id) return;
    store.addEdge(splitId, id);
    for (const update of recordStoryboardCandidates(useZezazeStore.getState().nodes, id, binding)) {
      useZezazeStore.getState().updateNodeData(update.nodeId, update.data, { history: 'skip' });
    }
    made.push(id);
  });
  return made;
}
