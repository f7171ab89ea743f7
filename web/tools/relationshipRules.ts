// The shot bridge's relationship roles: a workbench owning a bridge per shot,
// and a bridge's prompts feeding a note, a still, a video or a storyboard grid;
// and the restorers of the notes and drafts a bridge made, as a project loads.
import { productionTableNode, textAnnotationNode } from '../production/nodeTypes';
import { imageEditNode, storyboardGenNode, videoGenNode } from '../generation/nodeTypes';
import { isRecord, relationDefaults as d, type BindingRestorer, type BindingScan, type RelationshipRole } from '../zezaze/defineNode';
import { shotBridgeNode } from './shot-bridge/shotBridgeNodeType';

const bridge = shotBridgeNode.type;
const reviewSource = d('transform', 'source-material', 'whole-node', 'review-on-change');

export const workbenchShotToBridge: RelationshipRole = {
  role: 'workbench-shot-to-bridge',
  sources: [productionTableNode.type],
  targets: [bridge],
  defaults: d('transform', 'shot-plan', 'shot', 'per-shot-review'),
  labelKey: 'workbenchShotToBridge',
  ownership: true,
  connect(source, target) {
    const row = target.data.shotRowId;
    return { source, target, scopeIds: typeof row === 'string' && row ? { source: [row], target: [row] } : { source: [], target: [] } };
  },
};

export const shotBridgeToImagePrompt: RelationshipRole = {
  role: 'shot-bridge-to-image-prompt',
  sources: [bridge],
  targets: [textAnnotationNode.type, imageEditNode.type],
  defaults: reviewSource,
  labelKey: 'shotBridgeToImagePrompt',
  feedsInputSlot: [imageEditNode.type],
};

export const shotBridgeToVideoPrompt: RelationshipRole = {
  role: 'shot-bridge-to-video-prompt',
  sources: [bridge],
  targets: [textAnnotationNode.type, videoGenNode.type],
  defaults: reviewSource,
  labelKey: 'shotBridgeToVideoPrompt',
  feedsInputSlot: [videoGenNode.type],
};

export const shotBridgeToStoryboardPrompt: RelationshipRole = {
  role: 'shot-bridge-to-storyboard-prompt',
  sources: [bridge],
  targets: [storyboardGenNode.type],
  defaults: reviewSource,
  labelKey: 'shotBridgeToStoryboardPrompt',
};

type Data = Record<string, unknown>;
const text = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);
const time = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** A note written from a shot bridge, by the prompt role it names. */
export const bridgeNotes: BindingRestorer = {
  type: textAnnotationNode.type,
  roles: [shotBridgeToImagePrompt.role, shotBridgeToVideoPrompt.role],
  restore(note, { ofType }) {
    const stored = note.data.shotBridgeSourceBinding;
    const b = isRecord(stored) ? stored : undefined;
    const source = b ? ofType(b.bridgeNodeId ?? b.sourceNodeId, bridge) : undefined;
    if (!b || !source || typeof b.role !== 'string') return [];
    return [{ source: source.id, target: note.id, role: b.role, createdAt: time(b.createdAt), operationId: `restore-shot-bridge-${source.id}-${note.id}` }];
  },
};

/** The bridge a draft's binding names, else the current bridge of the shot row and workbench revision it was made from. */
function bridgeFor(b: Data, { nodes, ofType }: BindingScan) {
  const named = ofType(b.bridgeNodeId, bridge);
  if (named) return named;
  const workbenchId = b.workbenchNodeId ?? b.sourceNodeId;
  const revisionId = b.workbenchRevisionId ?? b.sourceRevisionId;
  return nodes.find(
    (n) =>
      n.type === bridge &&
      n.data.isStoryboardBridge !== true &&
      n.data.workbenchNodeId === workbenchId &&
      n.data.workbenchRevisionId === revisionId &&
      n.data.shotRowId === b.rowId,
  );
}

/** A draft a bridge feeds: its prompt into the draft's main prompt slot. */
const bridgeDrafts = (type: string, key: string, role: string, prefix: string): BindingRestorer => ({
  type,
  roles: [role],
  restore(node, scan) {
    const stored = node.data[key];
    const b = isRecord(stored) ? stored : undefined;
    const source = b ? bridgeFor(b, scan) : undefined;
    if (!b || !source) return [];
    const rowId = text(b.rowId) ?? '';
    return [
      {
        source: source.id,
        target: node.id,
        role,
        sourceRevisionId: text(b.sourceRevisionId) ?? text(b.workbenchRevisionId),
        sourceScopeIds: [rowId],
        targetScopeIds: [rowId],
        inputSlot: { kind: 'main-prompt', index: 0, transmit: true },
        createdAt: time(b.createdAt),
        operationId: `${prefix}-${source.id}-${node.id}`,
      },
    ];
  },
});

export const bridgeKeyframes = bridgeDrafts(imageEditNode.type, 'keyframeWorkbenchSourceBinding', shotBridgeToImagePrompt.role, 'restore-bridge-to-keyframe');
export const bridgeVideos = bridgeDrafts(videoGenNode.type, 'videoWorkbenchSourceBinding', shotBridgeToVideoPrompt.role, 'restore-bridge-to-video');
