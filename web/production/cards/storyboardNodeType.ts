// The storyboardNode node ("分镜单图"): its menu entry, connections, agent references, default data and the
// repair of its stored frames and export options.
import { defaultStoryboardExportOptions } from '../../documents';
import { defineNode, kStructure, isRecord, isText, isFiniteNumber, text, list, record, nonEmpty, numeric, frameScopes, type DataOfNode, type NodeData } from '../../zezaze/defineNode';

/** Storyboard note font sizes above this were stored in pixels of an older scale (six times larger). */
const legacyFontSizeLimit = 20;
const legacyFontScale = 6;

/** Frames rebuilt in their stored form; note font sizes of the older scale brought to the current one. */
function repairStoryboardData<D extends NodeData>(data: D): D {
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
      order: isFiniteNumber(f.order) ? f.order : index,
    };
    for (const key of ['sourceWorkbenchNodeId', 'sourceWorkbenchRevisionId', 'sourceWorkbenchRowId']) {
      if (isText(f[key])) frame[key] = f[key];
    }
    if (isFiniteNumber(f.sourceStoryboardFrameIndex)) frame.sourceStoryboardFrameIndex = f.sourceStoryboardFrameIndex;
    return frame;
  });
  const stored = isRecord(data.exportOptions) ? data.exportOptions : {};
  let fontSize = isFiniteNumber(stored.fontSize) ? stored.fontSize : 4;
  if (fontSize > legacyFontSizeLimit) fontSize = Math.round(fontSize / legacyFontScale);
  fontSize = Math.min(20, Math.max(1, Math.round(fontSize)));
  return { ...data, frameAspectRatio, frames: rebuilt, exportOptions: { ...defaultStoryboardExportOptions, ...stored, fontSize } };
}



export const storyboardSplitNode = defineNode({
  key: 'storyboardSplit',
  type: 'storyboardNode',
  title: '分镜单图',
  size: { width: 720, height: 480 },
  menuLabelKey: 'node.menu.storyboard',
  menuIcon: 'layout',
  visibleInMenu: false,
  capabilities: { toolbar: false },
  connectivity: { sourceHandle: true, targetHandle: true },
  semanticReferences: { knowledgeReferences: [kStructure], professionalSkillIds: ['storyboard-director', 'quality-review'] },
  schema: { aspectRatio: text, frameAspectRatio: text, gridRows: numeric, gridCols: numeric, frames: list, exportOptions: record },
  traits: {
    frameSheet: true,
    derivedAspectRatio: (data) => nonEmpty(data.frameAspectRatio) ?? nonEmpty(data.aspectRatio),
    passport: { category: 'asset-collection', scopes: frameScopes },
  },
  createDefaultData: () => ({
    aspectRatio: '1:1',
    frameAspectRatio: '1:1',
    gridRows: 2,
    gridCols: 2,
    frames: [],
    exportOptions: { ...defaultStoryboardExportOptions },
  }),
  repairData: repairStoryboardData,
});

declare module '../../zezaze/defineNode' {
  interface NodeDataByType {
    storyboardNode: DataOfNode<typeof storyboardSplitNode>;
  }
}
