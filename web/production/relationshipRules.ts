// Production's relationship roles: a note written into a document, a document
// converted into another, a shot script planned into a workbench, a workbench's
// shots drafted as stills, videos and storyboard grids, review notes, the
// split of a storyboard result and its candidates, and a note feeding a
// generation's text slot. Connecting by some of them writes into the documents.
import {
  activeRevision,
  bindScriptSource,
  bindTextSource,
  deriveStoryboardDraftFromWorkbench,
  documentKind,
  fillWorkbenchRowsFromScript,
  rowsOf,
  sealNoteRevision,
  setDocumentMarkdown,
  shotsOf,
} from '../documents';
import { exportImageNode, imageEditNode, musicGenNode, storyboardGenNode, ttsGenNode, videoGenNode } from '../generation/nodeTypes';
import { isRecord, relationDefaults as d, type RelationshipRole, type ScopeIds, type ZezazeNode } from '../zezaze/defineNode';
import { creativeDocumentNode } from './cards/creativeScriptNodeType';
import { storyboardSplitNode } from './cards/storyboardNodeType';
import { textAnnotationNode } from './cards/textNodeType';
import { productionTableNode } from './cards/workbenchNodeType';

const note = textAnnotationNode.type;
const document = creativeDocumentNode.type;
const workbench = productionTableNode.type;
const generationTargets = [imageEditNode.type, videoGenNode.type, musicGenNode.type, ttsGenNode.type, storyboardGenNode.type];
const reviewSource = d('transform', 'source-material', 'whole-node', 'review-on-change');
const shotPlan = d('transform', 'shot-plan', 'shot', 'per-shot-review');

const idsOf = (list: readonly Record<string, unknown>[]) => list.map((x) => x.id).filter((id): id is string => typeof id === 'string');
const textList = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
const binding = (node: ZezazeNode, key: string) => {
  const value = node.data[key];
  return isRecord(value) ? value : {};
};
/** The one shot row a draft was made for, on both ends. */
const sameRow = (id: unknown): ScopeIds => (typeof id === 'string' && id ? { source: [id], target: [id] } : { source: [], target: [] });

/** The script revision a workbench is planned from: the approved one, else the active one, of a shot script. */
function scriptRevisionOf(source: ZezazeNode) {
  if (source.type !== document || documentKind(source.data) !== 'shot-script') return undefined;
  const revisions = Array.isArray(source.data.revisions) ? source.data.revisions.filter(isRecord) : [];
  return revisions.find((r) => r.id === source.data.approvedRevisionId) ?? activeRevision(source.data);
}

export const textToScript: RelationshipRole = {
  role: 'text-to-script',
  sources: [note],
  targets: [document],
  defaults: reviewSource,
  labelKey: 'textToScript',
  // The note's revision is sealed, and an empty document takes its text.
  connect(source, target, now) {
    const sealed = { ...source, data: sealNoteRevision(source.data, now) };
    const revision = activeRevision(sealed.data);
    let data = bindTextSource(target.data, { sourceNodeId: sealed.id, sourceRevisionId: revision?.id }, now);
    data = setDocumentMarkdown(data, typeof revision?.markdown === 'string' ? revision.markdown : '', 'fill-empty', now);
    return { source: sealed, target: { ...target, data } };
  },
};

export const documentToDocumentConversion: RelationshipRole = {
  role: 'document-to-document-conversion',
  sources: [document],
  targets: [document],
  defaults: reviewSource,
  labelKey: 'documentToDocumentConversion',
};

export const scriptToWorkbench: RelationshipRole = {
  role: 'script-to-workbench',
  sources: [document],
  targets: [workbench],
  defaults: shotPlan,
  labelKey: 'scriptToWorkbench',
  asksWithoutApproval: true,
  // Only a shot script plans a workbench; rows are planned from it unless a row already holds content.
  connect(source, target, now) {
    const scriptRevision = scriptRevisionOf(source);
    if (!scriptRevision) return undefined;
    const sourceRevisionId = String(scriptRevision.id);
    const sourceMode = scriptRevision.id === source.data.approvedRevisionId ? 'approved' : 'draft';
    let data = bindScriptSource(target.data, { sourceNodeId: source.id, sourceRevisionId, sourceMode }, now);
    data = fillWorkbenchRowsFromScript(data, scriptRevision, 'fill-empty', now);
    const planned = { ...target, data };
    return { source, target: planned, sourceRevisionId, scopeIds: { source: idsOf(shotsOf(scriptRevision)), target: idsOf(rowsOf(activeRevision(data))) } };
  },
};

export const workbenchToStoryboardDraft: RelationshipRole = {
  role: 'workbench-to-storyboard-draft',
  sources: [workbench],
  targets: [storyboardGenNode.type],
  defaults: d('transform', 'storyboard-plan', 'shot', 'per-shot-review'),
  labelKey: 'workbenchToStoryboardDraft',
  // The grid's frames are drafted from the workbench's rows where it has none.
  connect(source, target, now) {
    const drafted = { ...target, data: deriveStoryboardDraftFromWorkbench(target.data, source.id, activeRevision(source.data), 'fill-empty', now) };
    const ids = textList(binding(drafted, 'workbenchSourceBinding').rowIds);
    return { source, target: drafted, scopeIds: { source: ids, target: [...ids] } };
  },
};

export const workbenchShotToKeyframeDraft: RelationshipRole = {
  role: 'workbench-shot-to-keyframe-draft',
  sources: [workbench],
  targets: [imageEditNode.type],
  defaults: d('transform', 'keyframe-draft', 'shot', 'per-shot-review'),
  labelKey: 'workbenchShotToKeyframeDraft',
  connect: (source, target) => ({ source, target, scopeIds: sameRow(binding(target, 'keyframeWorkbenchSourceBinding').rowId) }),
};

export const workbenchShotToVideoDraft: RelationshipRole = {
  role: 'workbench-shot-to-video-draft',
  sources: [workbench],
  targets: [videoGenNode.type],
  defaults: d('transform', 'video-draft', 'shot', 'per-shot-review'),
  labelKey: 'workbenchShotToVideoDraft',
  connect: (source, target) => ({ source, target, scopeIds: sameRow(binding(target, 'videoWorkbenchSourceBinding').rowId) }),
};

export const nodeToReviewNote: RelationshipRole = {
  role: 'node-to-review-note',
  // A group holds no content to review, and a shot bridge's notes are its prompts.
  sources: { anyBut: ['groupNode', 'shotBridgeNode'] },
  targets: [note],
  defaults: d('result-writeback', 'review', 'whole-node', 'review-on-change'),
  labelKey: 'nodeToReviewNote',
};

export const storyboardResultToSplit: RelationshipRole = {
  role: 'storyboard-result-to-split',
  sources: [exportImageNode.type],
  targets: [storyboardSplitNode.type],
  defaults: d('transform', 'source-material', 'frame', 'per-shot-review'),
  labelKey: 'storyboardResultToSplit',
};

export const storyboardSplitToCandidate: RelationshipRole = {
  role: 'storyboard-split-to-candidate',
  sources: [storyboardSplitNode.type],
  targets: [exportImageNode.type],
  defaults: d('result-writeback', 'delivery', 'frame', 'per-shot-review'),
  labelKey: 'storyboardSplitToCandidate',
};

export const generationTextSlot: RelationshipRole = {
  role: 'generation-text-slot',
  sources: [note],
  targets: generationTargets,
  defaults: reviewSource,
  labelKey: 'generationTextSlot',
  feedsInputSlot: true,
};
