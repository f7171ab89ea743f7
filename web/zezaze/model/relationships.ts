// Relationships: the 26 roles and which node types they connect, the relation
// record an edge carries, input slots through which notes feed generation nodes,
// validation, health, and building an edge for a new connection.
import {
  activeRevision,
  bindScriptSource,
  bindTextSource,
  deriveStoryboardDraftFromWorkbench,
  documentKind,
  fillWorkbenchRowsFromScript,
  sealNoteRevision,
  setDocumentMarkdown,
  shotsOf,
  rowsOf,
} from '../../production/model';
import { findGenerationInputSlot, getGenerationInputSlots, getRequiredGenerationInputSlots, hasSourceHandle, hasTargetHandle, type NodeTypeString } from './catalogue';
import { createOperationProposal, validateOperationProposal } from './operations';
import { indexNodes } from './geometry';
import {
  isRecord,
  type EdgeInputSlot,
  type OperationOrigin,
  type RelationAction,
  type RelationContentScope,
  type RelationUpdateStrategy,
  type SlotKind,
  type ZezazeEdge,
  type ZezazeNode,
  type ZezazeRelation,
} from './types';

/** The types the relationship rules join; checked against the installed types' strings. */
export const relationTypes = {
  upload: 'uploadNode',
  uploadVideo: 'uploadVideoNode',
  uploadAudio: 'uploadAudioNode',
  imageEdit: 'imageNode',
  exportImage: 'exportImageNode',
  textAnnotation: 'textNode',
  creativeDocument: 'creativeScriptNode',
  productionTable: 'storyboardWorkbenchNode',
  group: 'groupNode',
  storyboardSplit: 'storyboardNode',
  storyboardGen: 'storyboardGenNode',
  videoGen: 'videoGenNode',
  exportVideo: 'exportVideoNode',
  musicGen: 'musicGenNode',
  exportMusic: 'exportMusicNode',
  ttsGen: 'ttsGenNode',
  exportTts: 'exportTtsNode',
  shotBridge: 'shotBridgeNode',
} as const satisfies Record<string, NodeTypeString>;
const t = relationTypes;
const imageSources = [t.upload, t.imageEdit, t.exportImage];
const videoSources = [t.uploadVideo, t.videoGen];
const musicSources = [t.uploadAudio, t.musicGen];
const speechSources = [t.uploadAudio, t.ttsGen];
/** A media tool's output is exported from the result it was made from as well. */
const videoExportSources = [...videoSources, t.exportVideo];
const musicExportSources = [...musicSources, t.exportMusic];
const generationTargets = [t.imageEdit, t.videoGen, t.musicGen, t.ttsGen, t.storyboardGen];

interface RoleDefaults {
  action: RelationAction;
  purpose: string;
  contentScope: RelationContentScope;
  updateStrategy: RelationUpdateStrategy;
}

interface RoleRule {
  role: string;
  /** Source and target types; "same" roles connect two nodes of one type. */
  sources: readonly string[] | 'same' | 'any-but-group-and-bridge';
  targets: readonly string[] | 'same';
  defaults: RoleDefaults;
  labelKey: string;
}

const d = (action: RelationAction, purpose: string, contentScope: RelationContentScope, updateStrategy: RelationUpdateStrategy) => ({
  action,
  purpose,
  contentScope,
  updateStrategy,
});
const reviewSource = d('transform', 'source-material', 'whole-node', 'review-on-change');
const shotPlan = d('transform', 'shot-plan', 'shot', 'per-shot-review');
const delivery = d('result-writeback', 'delivery', 'media', 'fixed');

export const relationshipRoles: readonly RoleRule[] = [
  { role: 'text-to-script', sources: [t.textAnnotation], targets: [t.creativeDocument], defaults: reviewSource, labelKey: 'textToScript' },
  { role: 'document-to-document-conversion', sources: [t.creativeDocument], targets: [t.creativeDocument], defaults: reviewSource, labelKey: 'documentToDocumentConversion' },
  { role: 'script-to-workbench', sources: [t.creativeDocument], targets: [t.productionTable], defaults: shotPlan, labelKey: 'scriptToWorkbench' },
  { role: 'workbench-shot-to-bridge', sources: [t.productionTable], targets: [t.shotBridge], defaults: shotPlan, labelKey: 'workbenchShotToBridge' },
  { role: 'workbench-to-storyboard-draft', sources: [t.productionTable], targets: [t.storyboardGen], defaults: d('transform', 'storyboard-plan', 'shot', 'per-shot-review'), labelKey: 'workbenchToStoryboardDraft' },
  { role: 'workbench-shot-to-keyframe-draft', sources: [t.productionTable], targets: [t.imageEdit], defaults: d('transform', 'keyframe-draft', 'shot', 'per-shot-review'), labelKey: 'workbenchShotToKeyframeDraft' },
  { role: 'workbench-shot-to-video-draft', sources: [t.productionTable], targets: [t.videoGen], defaults: d('transform', 'video-draft', 'shot', 'per-shot-review'), labelKey: 'workbenchShotToVideoDraft' },
  { role: 'image-to-image-reference', sources: imageSources, targets: [t.imageEdit], defaults: d('reference', 'image-reference', 'media', 'fixed'), labelKey: 'imageToImageReference' },
  { role: 'image-to-video-first-frame', sources: imageSources, targets: [t.videoGen], defaults: d('reference', 'first-frame', 'media', 'fixed'), labelKey: 'imageToVideoFirstFrame' },
  { role: 'image-to-video-last-frame', sources: imageSources, targets: [t.videoGen], defaults: d('reference', 'last-frame', 'media', 'fixed'), labelKey: 'imageToVideoLastFrame' },
  { role: 'image-to-video-reference', sources: imageSources, targets: [t.videoGen], defaults: d('reference', 'video-reference', 'media', 'fixed'), labelKey: 'imageToVideoReference' },
  { role: 'node-to-revision', sources: 'same', targets: 'same', defaults: d('transform', 'revision', 'whole-node', 'review-on-change'), labelKey: 'nodeToRevision' },
  { role: 'node-to-alternative', sources: 'same', targets: 'same', defaults: d('transform', 'alternative', 'whole-node', 'fixed'), labelKey: 'nodeToAlternative' },
  { role: 'node-to-review-note', sources: 'any-but-group-and-bridge', targets: [t.textAnnotation], defaults: d('result-writeback', 'review', 'whole-node', 'review-on-change'), labelKey: 'nodeToReviewNote' },
  { role: 'image-to-tts-context', sources: imageSources, targets: [t.ttsGen], defaults: d('reference', 'visual-context', 'media', 'fixed'), labelKey: 'imageToTtsContext' },
  { role: 'image-to-export', sources: imageSources, targets: [t.exportImage], defaults: delivery, labelKey: 'imageToExport' },
  { role: 'storyboard-result-to-split', sources: [t.exportImage], targets: [t.storyboardSplit], defaults: d('transform', 'source-material', 'frame', 'per-shot-review'), labelKey: 'storyboardResultToSplit' },
  { role: 'storyboard-split-to-candidate', sources: [t.storyboardSplit], targets: [t.exportImage], defaults: d('result-writeback', 'delivery', 'frame', 'per-shot-review'), labelKey: 'storyboardSplitToCandidate' },
  { role: 'video-to-export', sources: videoExportSources, targets: [t.exportVideo], defaults: delivery, labelKey: 'videoToExport' },
  { role: 'music-to-export', sources: musicExportSources, targets: [t.exportMusic], defaults: delivery, labelKey: 'musicToExport' },
  { role: 'tts-to-export', sources: speechSources, targets: [t.exportTts], defaults: delivery, labelKey: 'ttsToExport' },
  { role: 'generation-text-slot', sources: [t.textAnnotation], targets: generationTargets, defaults: reviewSource, labelKey: 'generationTextSlot' },
  { role: 'shot-bridge-to-image-prompt', sources: [t.shotBridge], targets: [t.textAnnotation, t.imageEdit], defaults: reviewSource, labelKey: 'shotBridgeToImagePrompt' },
  { role: 'shot-bridge-to-video-prompt', sources: [t.shotBridge], targets: [t.textAnnotation, t.videoGen], defaults: reviewSource, labelKey: 'shotBridgeToVideoPrompt' },
  { role: 'shot-bridge-to-storyboard-prompt', sources: [t.shotBridge], targets: [t.storyboardGen], defaults: reviewSource, labelKey: 'shotBridgeToStoryboardPrompt' },
  { role: 'export-to-video-input', sources: [t.exportVideo, t.exportMusic, t.exportTts], targets: [t.videoGen], defaults: d('reference', 'video-reference', 'media', 'fixed'), labelKey: 'exportToVideoInput' },
];

const ruleByRole = new Map(relationshipRoles.map((r) => [r.role, r]));
export const roleDefaults = (role: string): RoleDefaults | undefined => ruleByRole.get(role)?.defaults;
export const roleLabelKey = (role: string) => `zezaze.relationship.roles.${ruleByRole.get(role)?.labelKey ?? role}`;

const relationActions = new Set(['reference', 'transform', 'update-proposal', 'result-writeback']);
const slotKinds = new Set<SlotKind>(['main-prompt', 'sub-prompt', 'lyrics', 'shot-prompt']);

export function roleAllowed(role: string, sourceType: string, targetType: string): boolean {
  const rule = ruleByRole.get(role);
  if (!rule) return false;
  if (rule.sources === 'same') return sourceType === targetType && sourceType !== t.group;
  if (rule.sources === 'any-but-group-and-bridge') {
    return sourceType !== t.group && sourceType !== t.shotBridge && (rule.targets as readonly string[]).includes(targetType);
  }
  return rule.sources.includes(sourceType) && (rule.targets as readonly string[]).includes(targetType);
}

export const allowedRoles = (sourceType: string, targetType: string): string[] =>
  relationshipRoles.filter((r) => roleAllowed(r.role, sourceType, targetType)).map((r) => r.role);

const exportRoleOf: Partial<Record<string, string>> = {
  [t.exportImage]: 'image-to-export',
  [t.exportVideo]: 'video-to-export',
  [t.exportMusic]: 'music-to-export',
  [t.exportTts]: 'tts-to-export',
};

/**
 * The role that joins a media tool's output to its source: the export role of the output's kind when the two may
 * take it, else the only role they allow; none when neither (a plain edge).
 */
export function toolResultRole(sourceType: string, resultType: string): string | undefined {
  const exported = exportRoleOf[resultType];
  if (exported && roleAllowed(exported, sourceType, resultType)) return exported;
  const roles = allowedRoles(sourceType, resultType);
  return roles.length === 1 ? roles[0] : undefined;
}

const textList = (v: unknown): string[] | undefined => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : undefined);

export function normalizeRelation(relation: ZezazeRelation): ZezazeRelation {
  const defaults = roleDefaults(relation.role);
  const out: ZezazeRelation = {
    ...relation,
    schemaVersion: 2,
    health: relation.health ?? 'healthy',
    operationOrigin: relation.operationOrigin ?? 'manual',
  };
  if (defaults) {
    out.action = relation.action ?? defaults.action;
    out.purpose = relation.purpose ?? defaults.purpose;
    out.contentScope = relation.contentScope ?? defaults.contentScope;
    out.updateStrategy = relation.updateStrategy ?? defaults.updateStrategy;
  }
  const sourceIds = textList(relation.sourceScopeIds);
  const targetIds = textList(relation.targetScopeIds);
  if (sourceIds) out.sourceScopeIds = [...sourceIds];
  if (targetIds) out.targetScopeIds = [...targetIds];
  return out;
}

export function normalizeInputSlot(slot: unknown): EdgeInputSlot | undefined {
  if (!isRecord(slot) || !slotKinds.has(slot.kind as SlotKind)) return undefined;
  const index = typeof slot.index === 'number' && Number.isFinite(slot.index) && slot.index >= 0 ? Math.floor(slot.index) : 0;
  const out: EdgeInputSlot = { kind: slot.kind as SlotKind, index, transmit: typeof slot.transmit === 'boolean' ? slot.transmit : true };
  if (typeof slot.label === 'string' && slot.label !== '') out.label = slot.label;
  return out;
}

export const relationsOf = (edge: ZezazeEdge): ZezazeRelation[] =>
  Array.isArray(edge.data?.relations) ? (edge.data.relations as ZezazeRelation[]) : [];

export const isTextSlotEdge = (edge: ZezazeEdge) =>
  (edge.data?.inputSlot !== undefined && edge.data?.inputSlot !== null) || relationsOf(edge).some((r) => r.role === 'generation-text-slot');

export function incomingTextSlotEdges(nodeId: string, edges: readonly ZezazeEdge[]): ZezazeEdge[] {
  const index = (e: ZezazeEdge) => (typeof e.data?.inputSlot?.index === 'number' ? e.data.inputSlot.index : 0);
  return edges.filter((e) => e.target === nodeId && isTextSlotEdge(e)).sort((a, b) => index(a) - index(b));
}

/** A node's text-slot edges in slot order (a missing index counts as 0). */
export const listTextSlotEdges = incomingTextSlotEdges;

export type ValidationState = 'valid' | 'invalid-no-input';

export function computeValidationState(type: string, edges: readonly ZezazeEdge[], nodeId: string): ValidationState {
  if (getGenerationInputSlots(type).length === 0) return 'valid';
  const feeding = incomingTextSlotEdges(nodeId, edges).filter((e) => e.data?.inputSlot?.transmit === true);
  if (feeding.length === 0) return 'invalid-no-input';
  const required = getRequiredGenerationInputSlots(type);
  if (required.length === 0) return 'valid';
  return required.every((slot) => feeding.some((e) => e.data?.inputSlot?.kind === slot.kind)) ? 'valid' : 'invalid-no-input';
}

export function nextInputSlot(
  targetType: string,
  edges: readonly ZezazeEdge[],
  targetId: string,
  kind: SlotKind,
  transmit = true,
): EdgeInputSlot {
  const definition = findGenerationInputSlot(targetType, kind);
  if (!definition) return { kind, index: 0, transmit };
  const used = new Set(
    incomingTextSlotEdges(targetId, edges)
      .filter((e) => e.data?.inputSlot?.kind === kind)
      .map((e) => e.data!.inputSlot!.index),
  );
  let index = 0;
  while (used.has(index)) index++;
  if (definition.max !== undefined && index >= definition.max) index = Math.max(0, definition.max - 1);
  return { kind, index, transmit };
}

export interface EdgeValidation {
  valid: boolean;
  errors: string[];
}

/** The canvas's nodes, as a list or indexed by id (a caller building many edges indexes once). */
export type NodeLookup = readonly ZezazeNode[] | ReadonlyMap<string, ZezazeNode>;
const lookUp = (nodes: NodeLookup, id: string) => ('get' in nodes ? nodes.get(id) : nodes.find((n) => n.id === id));

export function validateRelationshipEdge(edge: ZezazeEdge, nodes: NodeLookup): EdgeValidation {
  const relations = relationsOf(edge);
  if (relations.length === 0) return { valid: false, errors: ['missing_relationship_contract'] };
  const source = lookUp(nodes, edge.source);
  const target = lookUp(nodes, edge.target);
  if (!source || !target) return { valid: false, errors: ['missing_edge_endpoint'] };
  const errors: string[] = [];
  for (const relation of relations) {
    if (relation.schemaVersion !== 2 && relation.schemaVersion !== 1) {
      errors.push('unsupported_relationship_schema');
      continue;
    }
    if (!relation.relationId || !relation.operationId) errors.push('missing_relationship_identity');
    if (relation.sourceNodeId !== edge.source || relation.targetNodeId !== edge.target) errors.push('relationship_endpoint_mismatch');
    if (relation.scope === 'revision' && !(relation.sourceRevisionId && relation.targetRevisionId)) errors.push('missing_revision_scope');
    const normalized = normalizeRelation(relation);
    if (!relationActions.has(String(normalized.action))) errors.push('relationship_action_not_allowed');
    if (!normalized.purpose || !normalized.contentScope || !normalized.updateStrategy) errors.push('missing_relationship_semantics');
    if (!roleAllowed(relation.role, source.type ?? '', target.type ?? '')) errors.push('relationship_role_not_allowed');
  }
  return { valid: errors.length === 0, errors };
}

/** Stroke of relationship edges. */
export const relationshipEdgeStyle = { stroke: 'rgb(45 212 191)', strokeWidth: 2 } as const;

export function buildRelationshipEdge(
  args: { edgeId: string; source: string; target: string; relation: ZezazeRelation; inputSlot?: EdgeInputSlot; targetHandle?: string },
  nodes: NodeLookup,
): ZezazeEdge {
  const edge: ZezazeEdge = {
    id: args.edgeId,
    source: args.source,
    target: args.target,
    sourceHandle: 'source',
    targetHandle: args.targetHandle ?? 'target',
    type: 'disconnectableEdge',
    style: { ...relationshipEdgeStyle },
    data: { relations: [normalizeRelation(args.relation)], ...(args.inputSlot ? { inputSlot: args.inputSlot } : {}) },
  };
  const validation = validateRelationshipEdge(edge, nodes);
  if (!validation.valid) throw new Error(`Invalid relationship edge: ${validation.errors.join(', ')}`);
  return edge;
}

export const edgeIdFor = (source: string, target: string) => `e-${source}-${target}`;
export const relationIdFor = (source: string, target: string, role: string) => `relation-${source}-${target}-${role}`;

const text = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);
const activeRevisionId = (node: ZezazeNode) => text(node.data.activeRevisionId);
const idsOf = (list: readonly Record<string, unknown>[]) => list.map((x) => x.id).filter((id): id is string => typeof id === 'string');

/** The script revision a workbench is planned from: the approved one, else the active one, of a shot script. */
function scriptRevisionOf(document: ZezazeNode) {
  if (document.type !== t.creativeDocument || documentKind(document.data) !== 'shot-script') return undefined;
  const revisions = Array.isArray(document.data.revisions) ? (document.data.revisions as Record<string, unknown>[]) : [];
  return revisions.find((r) => r.id === document.data.approvedRevisionId) ?? activeRevision(document.data);
}

export interface ConnectionOptions {
  selectedRole?: string;
  selectedSlotKind?: SlotKind;
  existingEdges: readonly ZezazeEdge[];
  operationId?: string;
  operationOrigin?: OperationOrigin;
}

export interface Connection {
  sourceNode: ZezazeNode;
  targetNode: ZezazeNode;
  edge: ZezazeEdge;
}

export function createRelationshipConnection(sourceNode: ZezazeNode, targetNode: ZezazeNode, options: ConnectionOptions): Connection | undefined {
  const sourceType = sourceNode.type ?? '';
  const targetType = targetNode.type ?? '';
  if (!hasSourceHandle(sourceType) || !hasTargetHandle(targetType)) return undefined;
  const allowed = allowedRoles(sourceType, targetType);
  const role =
    options.selectedRole && allowed.includes(options.selectedRole) ? options.selectedRole : allowed.length === 1 ? allowed[0] : undefined;
  const edgeId = edgeIdFor(sourceNode.id, targetNode.id);
  if (!role) {
    if (allowed.length > 1) return undefined;
    return {
      sourceNode,
      targetNode,
      edge: {
        id: edgeId,
        source: sourceNode.id,
        target: targetNode.id,
        sourceHandle: 'source',
        targetHandle: 'target',
        type: targetType === t.textAnnotation ? 'annotationEdge' : 'disconnectableEdge',
      },
    };
  }
  const origin = options.operationOrigin ?? 'manual';
  const proposal = createOperationProposal({
    operationId: options.operationId,
    kind: 'relationship',
    origin: origin === 'agent' ? 'agent' : 'manual',
    risk: 'reversible',
    title: `Create ${role} relationship`,
    affectedNodeIds: [sourceNode.id, targetNode.id],
    affectedRevisionIds: [],
    confirmedByUser: false,
  });
  if (!validateOperationProposal(proposal, [sourceNode, targetNode]).valid) return undefined;
  const scriptRevision = role === 'script-to-workbench' ? scriptRevisionOf(sourceNode) : undefined;
  if (role === 'script-to-workbench' && !scriptRevision) return undefined;

  let source = sourceNode;
  let target = targetNode;
  const now = Date.now();
  if (role === 'text-to-script') {
    source = { ...source, data: sealNoteRevision(source.data, now) };
    const note = activeRevision(source.data);
    let data = bindTextSource(target.data, { sourceNodeId: source.id, sourceRevisionId: note?.id }, now);
    data = setDocumentMarkdown(data, typeof note?.markdown === 'string' ? note.markdown : '', 'fill-empty', now);
    target = { ...target, data };
  } else if (role === 'script-to-workbench' && scriptRevision) {
    const sourceMode = scriptRevision.id === sourceNode.data.approvedRevisionId ? 'approved' : 'draft';
    let data = bindScriptSource(target.data, { sourceNodeId: source.id, sourceRevisionId: String(scriptRevision.id), sourceMode }, now);
    data = fillWorkbenchRowsFromScript(data, scriptRevision, 'fill-empty', now);
    target = { ...target, data };
  } else if (role === 'workbench-to-storyboard-draft') {
    target = { ...target, data: deriveStoryboardDraftFromWorkbench(target.data, source.id, activeRevision(source.data), 'fill-empty', now) };
  }

  const sourceRevisionId = scriptRevision ? String(scriptRevision.id) : activeRevisionId(source);
  const targetRevisionId = activeRevisionId(target);
  const scoped = !!sourceRevisionId && !!targetRevisionId;
  const scope = scopeIdsFor(role, source, target, scriptRevision);
  const relation: ZezazeRelation = {
    schemaVersion: 2,
    relationId: relationIdFor(source.id, target.id, role),
    role,
    sourceNodeId: source.id,
    targetNodeId: target.id,
    scope: scoped ? 'revision' : 'node',
    ...(scoped ? { sourceRevisionId, targetRevisionId } : {}),
    ...(scope.source.length > 0 ? { sourceScopeIds: scope.source } : {}),
    ...(scope.target.length > 0 ? { targetScopeIds: scope.target } : {}),
    lifecycle: 'active',
    operationId: proposal.operationId,
    operationOrigin: origin,
    createdAt: now,
  };

  let inputSlot: EdgeInputSlot | undefined;
  const slotted =
    role === 'generation-text-slot' ||
    (role === 'shot-bridge-to-image-prompt' && targetType === t.imageEdit) ||
    (role === 'shot-bridge-to-video-prompt' && targetType === t.videoGen);
  if (slotted) {
    const firstSlot = getGenerationInputSlots(targetType).find((s) => s.defaultCount > 0);
    const kind: SlotKind =
      options.selectedSlotKind ?? (targetType === t.storyboardGen ? 'shot-prompt' : (firstSlot?.kind ?? 'main-prompt'));
    const transmit = sourceType === t.textAnnotation ? source.data.transmitDefault !== false : true;
    inputSlot = nextInputSlot(targetType, options.existingEdges, target.id, kind, transmit);
  }
  const edge = buildRelationshipEdge({ edgeId, source: source.id, target: target.id, relation, inputSlot }, [source, target]);
  return { sourceNode: source, targetNode: target, edge };
}

function scopeIdsFor(role: string, source: ZezazeNode, target: ZezazeNode, scriptRevision: Record<string, unknown> | undefined) {
  const none = { source: [] as string[], target: [] as string[] };
  const both = (id: unknown) => (typeof id === 'string' && id ? { source: [id], target: [id] } : none);
  const binding = (node: ZezazeNode, key: string) => (isRecord(node.data[key]) ? (node.data[key] as Record<string, unknown>) : {});
  switch (role) {
    case 'script-to-workbench':
      return { source: idsOf(shotsOf(scriptRevision)), target: idsOf(rowsOf(activeRevision(target.data))) };
    case 'workbench-to-storyboard-draft': {
      const ids = textList(binding(target, 'workbenchSourceBinding').rowIds) ?? [];
      return { source: ids, target: [...ids] };
    }
    case 'workbench-shot-to-bridge':
      return both(target.data.shotRowId);
    case 'workbench-shot-to-keyframe-draft':
      return both(binding(target, 'keyframeWorkbenchSourceBinding').rowId);
    case 'workbench-shot-to-video-draft':
      return both(binding(target, 'videoWorkbenchSourceBinding').rowId);
    default:
      return none;
  }
}

export type ShownHealth = 'healthy' | 'stale' | 'needs-review' | 'broken';

// Every relationship edge in view asks on every canvas change; the index is built once per node list.
const nodeIndexes = new WeakMap<readonly ZezazeNode[], ReadonlyMap<string, ZezazeNode>>();

export function relationshipHealth(relation: ZezazeRelation, nodes: readonly ZezazeNode[]): ShownHealth {
  let index = nodeIndexes.get(nodes);
  if (!index) nodeIndexes.set(nodes, (index = indexNodes(nodes)));
  const source = index.get(relation.sourceNodeId);
  const target = index.get(relation.targetNodeId);
  if (!source || !target) return 'broken';
  const sourceActive = activeRevisionId(source);
  if (relation.scope === 'revision' && relation.sourceRevisionId && sourceActive && sourceActive !== relation.sourceRevisionId) {
    return normalizeRelation(relation).updateStrategy === 'fixed' ? 'stale' : 'needs-review';
  }
  if (relation.health === 'broken') return 'broken';
  return 'healthy';
}

/** The name the production documents use. */
export const buildRelationEdge = buildRelationshipEdge;
