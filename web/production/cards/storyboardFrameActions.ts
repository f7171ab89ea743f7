// What a frame of the storyboard split node opens: the image viewer on it
// (with every frame in its list), or a new image node to edit it, which keeps
// the workbench shot the frame came from as its production reference.
import { prepareNodeImage, resolveDisplayUrl } from '../../generation';
import { fallback } from '../../shell/errors';
import { openNodeImageViewer, useZezazeStore } from '../../zezaze';
import { frameSource, type StoryboardFrame } from '../storyboardSplit';
import { messageOf } from './useStoryboardExport';

const store = () => useZezazeStore.getState();
const text = (v: unknown) => (typeof v === 'string' ? v : '');
/** The longest side of the picture a frame's edit node starts from. */
const editImageSize = 512;

export async function viewStoryboardFrame(frames: StoryboardFrame[], frameId: string) {
  const urls = await Promise.all(frames.map((f) => (frameSource(f) ? resolveDisplayUrl(frameSource(f)).catch(fallback('', 'an unresolved frame shows empty')) : Promise.resolve(''))));
  const clicked = urls[frames.findIndex((f) => f.id === frameId)];
  const list = urls.filter(Boolean);
  if (list[0]) openNodeImageViewer(clicked || list[0], list);
}

/** Answers the message to show when no edit node could be made. */
export async function editStoryboardFrame(id: string, frames: StoryboardFrame[], frame: StoryboardFrame): Promise<string | undefined> {
  const source = frameSource(frame);
  if (!source) return '该分镜没有可编辑图片';
  try {
    const prepared = await prepareNodeImage(source, editImageSize);
    const position = frames.findIndex((f) => f.id === frame.id);
    const rowId = text(frame.sourceWorkbenchRowId);
    const index = frame.sourceStoryboardFrameIndex;
    const reference = frame.sourceWorkbenchNodeId
      ? {
          nodeId: frame.sourceWorkbenchNodeId,
          revisionId: text(frame.sourceWorkbenchRevisionId),
          ...(rowId ? { rowId, label: `Storyboard shot ${typeof index === 'number' ? index + 1 : ''}`.trim() } : {}),
        }
      : undefined;
    const created = store().addDerivedExportNode(id, prepared.imageUrl, prepared.aspectRatio, prepared.previewImageUrl, {
      defaultTitle: position >= 0 ? `分镜 ${position + 1}` : '分镜帧',
      resultKind: 'storyboardFrameEdit',
      ...(reference ? { extraData: { agentProductionReferences: [reference] } } : {}),
    });
    store().addEdge(id, created);
    return undefined;
  } catch (failure) {
    return messageOf(failure, '创建编辑节点失败');
  }
}
