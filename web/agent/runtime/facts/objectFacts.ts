// Each canvas node as the agent sees it: role, title, version, asset ids and
// revisions, locked fields, generation task status and a content record shaped
// by its type. Pure: malformed data leaves a fact out, nothing throws.
import { parseAssetReference } from '../../../generation';
import { buildNodePassport, type NodePassport, type ZezazeEdge, type ZezazeNode } from '../../../zezaze';
import { getStaleStages, type ProductionRow, type ProductionTable } from '../../../production';
import {
  edgesFrom,
  edgesInto,
  generationEvidenceOf,
  nodeIndexOf,
  promptComposition,
  resultNodeEvidence,
  transmitGenerationBindings,
} from '../../contracts/zezazeHelpers';
import { buildWorkbenchStructureReport, typeLabelOf } from './canvasFacts';
import type { Data } from '../../../shell/records';

const isObject = (v: unknown): v is Data => v !== null && typeof v === 'object' && !Array.isArray(v);
const nonBlank = (v: unknown): string | undefined => (typeof v === 'string' && v.trim() !== '' ? v.trim() : undefined);
const dataOf = (node: ZezazeNode): Data => (isObject(node.data) ? node.data : {});
const copyRecords = (v: unknown): Data[] => (Array.isArray(v) ? v.filter(isObject).map((r) => ({ ...r })) : []);
const copyWithRoles = (v: unknown): Data[] =>
  copyRecords(v).map((r) => (Array.isArray(r.roles) ? { ...r, roles: [...(r.roles as unknown[])] } : r));
const copyOf = (v: unknown): unknown => (Array.isArray(v) ? [...v] : isObject(v) ? { ...v } : v);

export type ObjectRole = 'source-media' | 'generation-draft' | 'generated-result' | 'versioned-content' | 'asset-collection';

const roles: Record<string, ObjectRole> = {
  uploadNode: 'source-media',
  uploadVideoNode: 'source-media',
  uploadAudioNode: 'source-media',
  imageNode: 'generation-draft',
  storyboardGenNode: 'generation-draft',
  videoGenNode: 'generation-draft',
  musicGenNode: 'generation-draft',
  ttsGenNode: 'generation-draft',
  exportImageNode: 'generated-result',
  exportVideoNode: 'generated-result',
  exportMusicNode: 'generated-result',
  exportTtsNode: 'generated-result',
  textNode: 'versioned-content',
  creativeScriptNode: 'versioned-content',
  storyboardWorkbenchNode: 'versioned-content',
  storyboardNode: 'asset-collection',
};

export const generationRelatedTypes: ReadonlySet<string> = new Set([
  'imageNode',
  'storyboardGenNode',
  'videoGenNode',
  'musicGenNode',
  'ttsGenNode',
  'exportImageNode',
  'exportVideoNode',
  'exportMusicNode',
  'exportTtsNode',
]);
const resultEvidenceTypes = new Set(['imageNode', 'videoGenNode', 'musicGenNode', 'ttsGenNode']);
const materialDispositions = new Set(['candidate', 'adopted', 'standby', 'discarded']);

export const objectRoleOf = (node: ZezazeNode): ObjectRole | undefined => roles[node.type ?? ''];

const assetCandidateKeys = [
  'imageUrl',
  'previewImageUrl',
  'videoUrl',
  'previewVideoUrl',
  'audioUrl',
  'thumbnailUrl',
  'firstFrameImageUrl',
  'lastFrameImageUrl',
  'referenceImageUrl',
];

/** An asset reference's id, or a bare id: a text with no ":" and, since a local path is no id, no slash. */
function assetIdOf(candidate: unknown): string | undefined {
  const text = nonBlank(candidate);
  if (!text) return undefined;
  const reference = parseAssetReference(text);
  if (reference) return reference;
  return /[:/\\]/.test(text) ? undefined : text;
}

export function assetIdsOf(node: ZezazeNode): string[] {
  const data = dataOf(node);
  const ids: string[] = [];
  const add = (candidate: unknown) => {
    const id = assetIdOf(candidate);
    if (id !== undefined && !ids.includes(id)) ids.push(id);
  };
  for (const key of assetCandidateKeys) add(data[key]);
  if (Array.isArray(data.audioUrls)) for (const url of data.audioUrls as unknown[]) add(url);
  if (Array.isArray(data.frames)) for (const frame of data.frames as unknown[]) if (isObject(frame)) add(frame.imageUrl);
  if (Array.isArray(data.agentProductionReferences)) for (const ref of data.agentProductionReferences as unknown[]) if (isObject(ref)) add(ref.assetId);
  return ids;
}

export interface RevisionFact {
  revisionId: string;
  status?: string;
  active: boolean;
  approved: boolean;
  parentRevisionId?: string;
  createdAt?: number;
  updatedAt?: number;
  sealedAt?: number;
  approvedAt?: number;
}

export function revisionFactsOf(node: ZezazeNode): RevisionFact[] {
  const data = dataOf(node);
  if (!Array.isArray(data.revisions)) return [];
  const activeId = nonBlank(data.activeRevisionId);
  const approvedId = nonBlank(data.approvedRevisionId);
  const facts: RevisionFact[] = [];
  for (const revision of data.revisions) {
    if (!isObject(revision)) continue;
    const id = nonBlank(revision.id);
    if (!id) continue;
    const fact: RevisionFact = { revisionId: id, active: id === activeId, approved: id === approvedId };
    if (nonBlank(revision.status)) fact.status = nonBlank(revision.status);
    if (nonBlank(revision.parentRevisionId)) fact.parentRevisionId = nonBlank(revision.parentRevisionId);
    for (const key of ['createdAt', 'updatedAt', 'sealedAt', 'approvedAt'] as const) {
      if (typeof revision[key] === 'number') fact[key] = revision[key];
    }
    facts.push(fact);
  }
  return facts;
}

export interface AssetVersionFacts {
  objectRole: ObjectRole;
  assetIds: string[];
  activeRevisionId?: string;
  approvedRevisionId?: string;
  revisionCount: number;
  historicalRevisionCount: number;
  workflowMaterialDisposition?: string;
  latestReviewDecision?: Data;
}

const dispositionOf = (data: Data): string | undefined =>
  materialDispositions.has(data.workflowMaterialDisposition as string) ? (data.workflowMaterialDisposition as string) : undefined;
const latestReviewOf = (data: Data): Data | undefined => {
  const decisions = Array.isArray(data.reviewDecisions) ? data.reviewDecisions.filter(isObject) : [];
  return decisions.length > 0 ? { ...decisions[decisions.length - 1]! } : undefined;
};

/** A node's asset version with the revision list it counts, worked out together for whoever needs both. */
export interface AssetVersionReading {
  facts?: AssetVersionFacts;
  revisions: RevisionFact[];
}

export function assetVersionReadingOf(node: ZezazeNode): AssetVersionReading {
  const role = objectRoleOf(node);
  if (!role) return { revisions: [] };
  const data = dataOf(node);
  const assetIds = assetIdsOf(node);
  const revisions = revisionFactsOf(node);
  const disposition = dispositionOf(data);
  const latest = latestReviewOf(data);
  const approved = nonBlank(data.approvedRevisionId);
  if (assetIds.length === 0 && !latest && !disposition && revisions.length <= 1 && !approved) return { revisions };
  const facts: AssetVersionFacts = {
    objectRole: role,
    assetIds,
    revisionCount: revisions.length,
    historicalRevisionCount: revisions.filter((r) => !r.active).length,
  };
  if (nonBlank(data.activeRevisionId)) facts.activeRevisionId = nonBlank(data.activeRevisionId);
  if (approved) facts.approvedRevisionId = approved;
  if (disposition) facts.workflowMaterialDisposition = disposition;
  if (latest) facts.latestReviewDecision = latest;
  return { facts, revisions };
}

export const assetVersionOf = (node: ZezazeNode): AssetVersionFacts | undefined => assetVersionReadingOf(node).facts;

export function assetVersionBlockOf(
  node: ZezazeNode,
  reading: AssetVersionReading = assetVersionReadingOf(node),
): { assetVersion?: AssetVersionFacts & { revisions: RevisionFact[] } } {
  const { facts, revisions } = reading;
  if (!facts) return {};
  if (revisions.length === 0 && facts.assetIds.length === 0 && !facts.workflowMaterialDisposition && !facts.latestReviewDecision) return {};
  return { assetVersion: { ...facts, revisions } };
}

export function objectTitleOf(node: ZezazeNode): string {
  const data = dataOf(node);
  return nonBlank(data.displayName) ?? nonBlank(data.title) ?? nonBlank(data.label) ?? typeLabelOf(node.type ?? '', data);
}

/** The active revision of a revision list that is an array, by `activeRevisionId` or else the first. */
function activeRevisionIn(data: Data): Data | undefined {
  if (!Array.isArray(data.revisions)) return undefined;
  const revisions = data.revisions.filter((r): r is Data => isObject(r) && nonBlank(r.id) !== undefined);
  return revisions.find((r) => r.id === data.activeRevisionId) ?? revisions[0];
}

/**
 * The version the agent compares: a note's text revision, a document's or
 * table's active revision, a node's source version, else its passport's
 * content fingerprint.
 */
export function objectVersionOf(node: ZezazeNode, edges: readonly ZezazeEdge[], nodes: readonly ZezazeNode[]): string {
  const data = dataOf(node);
  const active = activeRevisionIn(data);
  if (node.type === 'textNode' && active) return `text:${String(active.id)}:${String(active.updatedAt)}`;
  if ((node.type === 'creativeScriptNode' || node.type === 'storyboardWorkbenchNode') && active) return String(active.id);
  const source = nonBlank(data.sourceVersionId) ?? nonBlank(data.activeRevisionId) ?? nonBlank(data.shotRevisionId);
  return source ?? `zezaze:${passportFor(node, edges, nodes).contentFingerprint}`;
}

// Passports of one graph, kept while the store's node and edge lists stay the same
// lists (every change replaces them), so one read builds each passport once.
const passportCache = new WeakMap<readonly ZezazeNode[], WeakMap<readonly ZezazeEdge[], Map<ZezazeNode, NodePassport>>>();

export function passportFor(node: ZezazeNode, edges: readonly ZezazeEdge[], nodes: readonly ZezazeNode[]): NodePassport {
  let byEdges = passportCache.get(nodes);
  if (!byEdges) passportCache.set(nodes, (byEdges = new WeakMap()));
  let byNode = byEdges.get(edges);
  if (!byNode) byEdges.set(edges, (byNode = new Map()));
  let passport = byNode.get(node);
  if (!passport) {
    // A passport reads only the node's own edges and the sources feeding it.
    const incoming = edgesInto(edges, node.id);
    const outgoing = edgesFrom(edges, node.id);
    const own = outgoing.length === 0 ? incoming : [...incoming, ...outgoing.filter((e) => e.target !== node.id)];
    const index = nodeIndexOf(nodes);
    const feeding = [node];
    for (const edge of incoming) {
      const source = index.get(edge.source);
      if (source !== undefined) feeding.push(source);
    }
    byNode.set(node, (passport = buildNodePassport(node, own, feeding)));
  }
  return passport;
}

export function lockedFieldsOf(node: ZezazeNode): string[] {
  const data = dataOf(node);
  const fields: string[] = [];
  for (const field of Array.isArray(data.lockedFields) ? data.lockedFields : []) {
    const name = nonBlank(field);
    if (name && !fields.includes(name)) fields.push(name);
  }
  if (data.isPositionLocked === true && !fields.includes('position')) fields.push('position');
  return fields;
}

export function workflowMetadataOf(data: Data, out: Data = {}): Data {
  if (data.isPositionManuallyAdjusted === true) out.isPositionManuallyAdjusted = true;
  if (typeof data.workflowTemplateId === 'string') out.workflowTemplateId = data.workflowTemplateId;
  if (typeof data.workflowInstanceId === 'string') out.workflowInstanceId = data.workflowInstanceId;
  const disposition = dispositionOf(data);
  if (disposition) out.workflowMaterialDisposition = disposition;
  if (Array.isArray(data.creativeSemanticTags)) out.creativeSemanticTags = copyRecords(data.creativeSemanticTags);
  if (Array.isArray(data.agentProductionReferences)) out.agentProductionReferences = copyWithRoles(data.agentProductionReferences);
  if (Array.isArray(data.agentReferenceNodeIds)) out.agentReferenceNodeIds = [...data.agentReferenceNodeIds];
  if (Array.isArray(data.continuityStandards)) out.continuityStandards = copyRecords(data.continuityStandards);
  if (Array.isArray(data.reviewDecisions)) out.reviewDecisions = copyRecords(data.reviewDecisions);
  return out;
}

export type GenerationStatus = 'not-started' | 'running' | 'succeeded' | 'failed' | 'unknown';

export interface GenerationTaskStatus {
  status: GenerationStatus;
  evidence: string;
  cancellationVerifiable: false;
  failureReason?: string;
  displayStatus: { zh: string; en: string };
}

const displayStatuses: Record<GenerationStatus, { zh: string; en: string }> = {
  'not-started': { zh: '尚未提交生成', en: 'Not submitted for generation' },
  running: { zh: '正在生成', en: 'Generating' },
  succeeded: { zh: '已生成完成', en: 'Generation completed' },
  failed: { zh: '生成失败', en: 'Generation failed' },
  unknown: { zh: '生成状态未知', en: 'Generation status unknown' },
};

export const generationDisplayStatus = (status: GenerationStatus) => ({ ...displayStatuses[status] });

function taskStatus(status: GenerationStatus, evidence: string, failureReason?: string): GenerationTaskStatus {
  const out: GenerationTaskStatus = { status, evidence, cancellationVerifiable: false, displayStatus: generationDisplayStatus(status) };
  if (failureReason !== undefined) out.failureReason = failureReason;
  return out;
}

export function generationTaskStatusOf(data: Data): GenerationTaskStatus {
  const e = generationEvidenceOf(isObject(data) ? data : {});
  if (e.isRunning) return taskStatus('running', 'isGenerating=true');
  if (e.receiptStatus === 'failed') return taskStatus('failed', 'external-receipt=failed', e.receiptIssue ?? e.error);
  if (e.error !== undefined) return taskStatus('failed', 'generation-error', e.error);
  if (e.receiptStatus === 'succeeded') return taskStatus('succeeded', 'external-receipt=succeeded');
  if (e.hasResult) return taskStatus('succeeded', 'result-media-present');
  if (e.receiptStatus === 'uncertain') return taskStatus('unknown', 'external-receipt=uncertain');
  if (e.hasTaskIdentity) return taskStatus('unknown', 'task-id-without-terminal-receipt');
  return taskStatus('not-started', 'no-task-evidence');
}

export function nodeGenerationTaskStatus(node: ZezazeNode, nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[]): GenerationTaskStatus | undefined {
  const type = node.type ?? '';
  if (!generationRelatedTypes.has(type)) return undefined;
  const own = generationTaskStatusOf(dataOf(node));
  if (own.status !== 'not-started' || !resultEvidenceTypes.has(type)) return own;
  const results = resultNodeEvidence(node.id, nodes, edges);
  if (!results) return own;
  if (results.isRunning) return taskStatus('running', 'result-nodes=running');
  if (results.receiptStatus === 'failed') return taskStatus('failed', 'result-nodes=failed', results.error ?? results.receiptIssue);
  if (results.receiptStatus === 'succeeded') return taskStatus('succeeded', 'result-nodes=succeeded');
  return taskStatus('unknown', 'result-nodes=unknown');
}

export function generationBindingsOf(textNode: ZezazeNode, nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[]) {
  return transmitGenerationBindings(textNode.id, nodes, edges).map((binding) => {
    const target = nodes.find((n) => n.id === binding.nodeId);
    const status = target ? nodeGenerationTaskStatus(target, nodes, edges) : undefined;
    return {
      nodeId: binding.nodeId,
      nodeTitle: target ? objectTitleOf(target) : '',
      generationNodeType: binding.type,
      hasRunEvidence: binding.hasRunEvidence,
      runStatus: target ? (status?.status ?? 'unknown') : 'unknown',
      runEvidence: target ? (status?.evidence ?? 'target-node-missing') : 'target-node-missing',
    };
  });
}

export function promptCompositionOf(node: ZezazeNode, edges: readonly ZezazeEdge[], nodes: readonly ZezazeNode[]) {
  const data = dataOf(node);
  const localPrompt = typeof data.prompt === 'string' ? data.prompt : '';
  const composition = promptComposition(node.id, nodes, edges);
  const transmitted = composition.orderedTransmitPrompts;
  return {
    prompt: transmitted !== '' ? transmitted : localPrompt,
    localPrompt,
    transmitKinds: Object.keys(composition.transmitByKind),
    hasTransmitInput: transmitted !== '',
  };
}

const isNum = (v: unknown): v is number => typeof v === 'number';

export function generationFieldsOf(data: Data, out: Data = {}): Data {
  out.generationTask = generationTaskStatusOf(data);
  if (typeof data.isGenerating === 'boolean') out.isGenerating = data.isGenerating;
  if (isNum(data.generationStartedAt) || data.generationStartedAt === null) out.generationStartedAt = data.generationStartedAt;
  if (isNum(data.generationDurationMs)) out.generationDurationMs = data.generationDurationMs;
  for (const key of ['generationJobId', 'generationExternalTaskId', 'generationProviderId', 'generationModelId', 'generationModelDisplayName']) {
    if (nonBlank(data[key])) out[key] = nonBlank(data[key]);
  }
  if (isNum(data.generationActualCost) || data.generationActualCost === null) out.generationActualCost = data.generationActualCost;
  for (const key of ['generationCostStatus', 'generationChannelGroup']) if (nonBlank(data[key])) out[key] = nonBlank(data[key]);
  if (isNum(data.generationProviderDurationSeconds)) out.generationProviderDurationSeconds = data.generationProviderDurationSeconds;
  if (typeof data.generationRefunded === 'boolean') out.generationRefunded = data.generationRefunded;
  if (isNum(data.generationRefundedAmount)) out.generationRefundedAmount = data.generationRefundedAmount;
  for (const key of ['generationError', 'generationErrorDetails']) if (nonBlank(data[key])) out[key] = nonBlank(data[key]);
  return out;
}

// Field lists of the content records: a bare key is taken as stored, "?key"
// falls back to null, "+key" is copied and only when set. Each list is read once.
type FieldList = readonly { key: string; mode: '' | '?' | '+' }[];
const fieldList = (...specs: string[]): FieldList =>
  specs.map((spec) => (spec[0] === '?' || spec[0] === '+' ? { key: spec.slice(1), mode: spec[0] } : { key: spec, mode: '' }));

function pickInto(out: Data, data: Data, list: FieldList): Data {
  for (const { key, mode } of list) {
    const value = data[key];
    if (mode === '?') out[key] = value ?? null;
    else if (mode === '+') {
      if (value !== undefined && value !== null) out[key] = copyOf(value);
    } else if (value !== undefined) out[key] = value;
  }
  return out;
}

const withRowIds = (binding: unknown) =>
  isObject(binding) ? { ...binding, ...(Array.isArray(binding.rowIds) ? { rowIds: [...binding.rowIds] } : {}) } : undefined;

function productionTableRows(rows: unknown): Data[] {
  return copyRecords(rows).map((row) => {
    const copy: Data = { ...row };
    for (const key of ['characterRefs', 'sceneRefs', 'propRefs']) if (Array.isArray(row[key])) copy[key] = [...(row[key] as unknown[])];
    if (isObject(row.fieldMetadata)) copy.fieldMetadata = { ...row.fieldMetadata };
    return copy;
  });
}

const withSkillIds = (provenance: unknown) =>
  isObject(provenance) ? { ...provenance, ...(Array.isArray(provenance.skillIds) ? { skillIds: [...provenance.skillIds] } : {}) } : undefined;

export function productionTableFactsOf(node: ZezazeNode, edges: readonly ZezazeEdge[], nodes: readonly ZezazeNode[]): Data | undefined {
  if (node.type !== 'storyboardWorkbenchNode') return undefined;
  const data = dataOf(node);
  if (!Array.isArray(data.revisions) || data.revisions.length === 0) return undefined;
  const active = activeRevisionIn(data);
  if (!active) return undefined;
  const facts: Data = {};
  if (data.creativeProjectKind !== undefined) facts.creativeProjectKind = data.creativeProjectKind;
  facts.activeRevisionId = active.id;
  facts.status = active.status;
  facts.rows = productionTableRows(active.rows);
  facts.references = copyWithRoles(active.references);
  facts.scriptSourceBindings = copyRecords(active.scriptSourceBindings);
  facts.createdAt = active.createdAt;
  facts.updatedAt = active.updatedAt;
  if (active.approvedAt !== undefined) facts.approvedAt = active.approvedAt;
  if (active.approvalDecisionId !== undefined) facts.approvalDecisionId = active.approvalDecisionId;
  facts.approvedRevisionId = data.approvedRevisionId;
  if (Array.isArray(data.sourceReviewDecisions)) facts.sourceReviewDecisions = copyRecords(data.sourceReviewDecisions);
  if (isObject(active.provenance)) facts.provenance = withSkillIds(active.provenance);
  if (facts.creativeProjectKind === 'storyboard') facts.storyboardWorkbenchIntegrity = buildWorkbenchStructureReport({ nodes, edges, workbenchId: node.id });
  return facts;
}

/** The stages of a row whose results were planned for an older shot revision. */
export function outdatedRowStages(data: Data, row: Data): string[] {
  try {
    return [...getStaleStages(data as ProductionTable, row as ProductionRow)];
  } catch {
    // an unreadable table has no stale stages
    return [];
  }
}

const promptTypes = new Set(['imageNode', 'storyboardGenNode', 'videoGenNode', 'musicGenNode', 'ttsGenNode']);

const contentKinds: Record<string, { kind: string; generation: boolean }> = {
  uploadNode: { kind: 'uploaded-media', generation: false },
  uploadVideoNode: { kind: 'uploaded-media', generation: false },
  uploadAudioNode: { kind: 'uploaded-media', generation: false },
  exportImageNode: { kind: 'image-result', generation: true },
  textNode: { kind: 'text', generation: false },
  creativeScriptNode: { kind: 'creative-document', generation: false },
  storyboardWorkbenchNode: { kind: 'production-table', generation: false },
  storyboardGenNode: { kind: 'storyboard-draft', generation: true },
  storyboardNode: { kind: 'storyboard-frame-sheet', generation: false },
  imageNode: { kind: 'image-draft', generation: true },
  videoGenNode: { kind: 'video-draft', generation: true },
  musicGenNode: { kind: 'music-draft', generation: true },
  ttsGenNode: { kind: 'tts-draft', generation: true },
  exportVideoNode: { kind: 'video-result', generation: true },
  exportMusicNode: { kind: 'music-result', generation: true },
  exportTtsNode: { kind: 'tts-result', generation: true },
  groupNode: { kind: 'group', generation: false },
  director3dNode: { kind: 'director-3d', generation: false },
  shotBridgeNode: { kind: 'shot-bridge', generation: false },
};

const fieldLists = {
  uploaded: fieldList('imageUrl', '?previewImageUrl', '?videoUrl', '?previewVideoUrl', '?audioUrl', '?duration', '?fileSize', 'aspectRatio'),
  imageResult: fieldList('imageUrl', '?previewImageUrl', 'aspectRatio'),
  imageResultGeneration: fieldList('?pixelSize', '?generationPrompt', '?generationResolution', '?generationMode'),
  storyboardGrid: fieldList('gridRows', 'gridCols'),
  storyboardDraft: fieldList('model', 'size', 'requestAspectRatio', 'aspectRatio', 'imageUrl', '?previewImageUrl'),
  storyboardDraftExtras: fieldList('+promptTemplateId', '+extraParams'),
  frameSheet: fieldList('aspectRatio', '?frameAspectRatio', 'gridRows', 'gridCols'),
  frameSheetExport: fieldList('+exportOptions'),
  imageDraft: fieldList('model', 'size', 'aspectRatio', '?requestAspectRatio', 'imageUrl', '?previewImageUrl', '+keyframeWorkbenchSourceBinding', '+extraParams'),
  videoDraft: fieldList('model', 'duration', 'aspectRatio', 'fps', 'size', 'requestAspectRatio', 'imageUrl', '?previewImageUrl', '?referenceImageUrl', '?firstFrameImageUrl', '?lastFrameImageUrl'),
  videoDraftExtras: fieldList('+videoWorkbenchSourceBinding', '+extraParams'),
  musicDraft: fieldList('style', 'model', 'mode', 'vocalGender', 'sampleRate', 'bitrate', '+extraParams'),
  ttsDraft: fieldList('model', 'mode', 'voiceId', 'voice2Id', '?speed', '+extraParams'),
  videoResult: fieldList('videoUrl', 'thumbnailUrl', 'duration', 'resolution', 'fps', '?aspectRatio', '?generationPrompt'),
  musicResultAudio: fieldList('audioUrl'),
  musicResult: fieldList('duration', '?sampleRate', '?bitrate', '?generationPrompt'),
  ttsResult: fieldList('audioUrl', 'duration', '?sampleRate', '?generationPrompt'),
  group: fieldList('label', '?workflowStage', '?workflowGroupRole', '?workflowDisposition', '?workflowTemplateId', '?workflowInstanceId'),
  groupSize: fieldList('?expandedWidth', '?expandedHeight', '?headerHeightVersion'),
  bridgeWorkbench: fieldList('workbenchNodeId', 'workbenchRevisionId'),
  bridgeRow: fieldList('shotRowId'),
  bridgeShot: fieldList('shotNumber', 'scene', 'visualDescription', 'imagePrompt', 'videoPrompt'),
};

function compositionInto(out: Data, composition: ReturnType<typeof promptCompositionOf>): void {
  out.prompt = composition.prompt;
  out.localPrompt = composition.localPrompt;
  out.transmitKinds = composition.transmitKinds;
  out.hasTransmitInput = composition.hasTransmitInput;
}

/** A creative document's active revision: sections, shots, references and bindings copied, approval kept. */
function creativeDocumentInto(out: Data, data: Data): boolean {
  const active = activeRevisionIn(data);
  if (!active) return false;
  out.activeRevisionId = active.id;
  out.documentKind = data.documentKind ?? data.templateId;
  out.title = active.title;
  out.status = active.status;
  out.approvedRevisionId = data.approvedRevisionId;
  if (data.creationReason !== undefined) out.creationReason = data.creationReason;
  if (isObject(data.agentProjectDeliveryManifest)) out.agentProjectDeliveryManifest = structuredClone(data.agentProjectDeliveryManifest);
  if (isObject(active.provenance)) out.provenance = withSkillIds(active.provenance);
  out.sections = copyRecords(active.sections);
  if (Array.isArray(active.shots)) out.shots = copyRecords(active.shots);
  out.references = copyWithRoles(active.references);
  out.sourceBindings = copyRecords(active.sourceBindings);
  if (Array.isArray(active.documentSourceBindings)) out.documentSourceBindings = copyRecords(active.documentSourceBindings);
  out.createdAt = active.createdAt;
  out.updatedAt = active.updatedAt;
  for (const key of ['parentRevisionId', 'approvedAt', 'approvalDecisionId']) if (active[key] !== undefined) out[key] = active[key];
  return true;
}

/** A 3D scene's actors with their vectors copied, its preview and its camera. */
function director3dInto(out: Data, data: Data): void {
  out.actors = (Array.isArray(data.actors) ? data.actors.filter(isObject) : []).map((actor) => {
    const copy: Data = { ...actor };
    for (const key of ['position', 'rotation', 'scale']) if (Array.isArray(actor[key])) copy[key] = [...(actor[key] as unknown[])];
    if (isObject(actor.jointRotations)) {
      copy.jointRotations = Object.fromEntries(Object.entries(actor.jointRotations).map(([k, v]) => [k, Array.isArray(v) ? [...v] : v]));
    }
    if (isObject(actor.shapeParams)) copy.shapeParams = { ...actor.shapeParams };
    return copy;
  });
  out.previewSnapshot = data.previewSnapshot ?? null;
  out.cameraPosition = data.cameraPosition === undefined ? null : copyOf(data.cameraPosition);
  out.cameraQuaternion = data.cameraQuaternion === undefined ? null : copyOf(data.cameraQuaternion);
  out.cameraFov = data.cameraFov ?? null;
}

/** Writes the node type's own content fields into `out`; false when the node has none to give. */
function contentFieldsInto(out: Data, node: ZezazeNode, edges: readonly ZezazeEdge[], nodes: readonly ZezazeNode[], table?: Data): boolean {
  const data = dataOf(node);
  const composition = promptTypes.has(node.type ?? '') ? promptCompositionOf(node, edges, nodes) : undefined;
  switch (node.type) {
    case 'uploadNode':
    case 'uploadVideoNode':
    case 'uploadAudioNode': {
      const mediaType = data.mediaType ?? 'image';
      const url = mediaType === 'video' ? data.videoUrl : mediaType === 'audio' ? data.audioUrl : data.imageUrl;
      out.mediaType = mediaType;
      out.sourceFileName = data.sourceFileName ?? null;
      pickInto(out, data, fieldLists.uploaded);
      out.availability = nonBlank(url)
        ? { status: 'unverified', evidence: 'media-reference-present-not-decoded' }
        : { status: 'missing', evidence: 'media-source-missing' };
      return true;
    }
    case 'exportImageNode': {
      pickInto(out, data, fieldLists.imageResult);
      out.resultKind = data.resultKind ?? 'generic';
      pickInto(out, data, fieldLists.imageResultGeneration);
      const binding = withRowIds(data.storyboardWorkbenchSourceBinding);
      if (binding) out.storyboardWorkbenchSourceBinding = binding;
      if (isNum(data.storyboardGridRows)) out.storyboardGridRows = data.storyboardGridRows;
      if (isNum(data.storyboardGridCols)) out.storyboardGridCols = data.storyboardGridCols;
      if (data.storyboardSplitNodeId !== undefined && data.storyboardSplitNodeId !== null) out.storyboardSplitNodeId = data.storyboardSplitNodeId;
      return true;
    }
    case 'textNode': {
      const active = activeRevisionIn(data);
      if (!active) return false;
      out.activeRevisionId = active.id;
      out.markdown = active.markdown;
      out.status = active.status;
      out.createdAt = active.createdAt;
      out.updatedAt = active.updatedAt;
      if (active.parentRevisionId !== undefined) out.parentRevisionId = active.parentRevisionId;
      if (active.sealedAt !== undefined) out.sealedAt = active.sealedAt;
      const bindings = generationBindingsOf(node, nodes, edges);
      if (bindings.length > 0) out.generationBindings = bindings;
      return true;
    }
    case 'creativeScriptNode':
      return creativeDocumentInto(out, data);
    case 'storyboardWorkbenchNode': {
      const facts = table ?? productionTableFactsOf(node, edges, nodes);
      if (!facts) return false;
      for (const key of Object.keys(facts)) out[key] = facts[key];
      return true;
    }
    case 'storyboardGenNode': {
      pickInto(out, data, fieldLists.storyboardGrid);
      out.frames = copyRecords(data.frames);
      pickInto(out, data, fieldLists.storyboardDraft);
      out.transmitKinds = composition!.transmitKinds;
      out.hasTransmitInput = composition!.hasTransmitInput;
      if (Array.isArray(data.shotBindings)) out.shotBindings = copyRecords(data.shotBindings);
      const binding = withRowIds(data.workbenchSourceBinding);
      if (binding) out.workbenchSourceBinding = binding;
      pickInto(out, data, fieldLists.storyboardDraftExtras);
      return true;
    }
    case 'storyboardNode':
      pickInto(out, data, fieldLists.frameSheet);
      out.frames = copyRecords(data.frames);
      pickInto(out, data, fieldLists.frameSheetExport);
      return true;
    case 'imageNode':
      compositionInto(out, composition!);
      pickInto(out, data, fieldLists.imageDraft);
      return true;
    case 'videoGenNode':
      compositionInto(out, composition!);
      pickInto(out, data, fieldLists.videoDraft);
      out.generateAudio = data.generateAudio ?? false;
      pickInto(out, data, fieldLists.videoDraftExtras);
      return true;
    case 'musicGenNode':
      compositionInto(out, composition!);
      pickInto(out, data, fieldLists.musicDraft);
      return true;
    case 'ttsGenNode':
      compositionInto(out, composition!);
      pickInto(out, data, fieldLists.ttsDraft);
      return true;
    case 'exportVideoNode':
      pickInto(out, data, fieldLists.videoResult);
      return true;
    case 'exportMusicNode':
      pickInto(out, data, fieldLists.musicResultAudio);
      out.audioUrls = Array.isArray(data.audioUrls) ? [...data.audioUrls] : [];
      pickInto(out, data, fieldLists.musicResult);
      return true;
    case 'exportTtsNode':
      pickInto(out, data, fieldLists.ttsResult);
      return true;
    case 'groupNode':
      pickInto(out, data, fieldLists.group);
      out.isCollapsed = data.isCollapsed ?? false;
      pickInto(out, data, fieldLists.groupSize);
      return true;
    case 'director3dNode':
      director3dInto(out, data);
      return true;
    case 'shotBridgeNode': {
      pickInto(out, data, fieldLists.bridgeWorkbench);
      out.boundWorkbenchRevisionId = data.boundWorkbenchRevisionId ?? data.workbenchRevisionId;
      pickInto(out, data, fieldLists.bridgeRow);
      if (data.isStoryboardBridge) {
        out.isStoryboardBridge = true;
        out.shotRowIds = Array.isArray(data.shotRowIds) ? [...data.shotRowIds] : [];
      }
      if (data.visualCompositionKind) {
        out.visualCompositionKind = data.visualCompositionKind;
        out.shotRowIds = Array.isArray(data.shotRowIds) ? [...data.shotRowIds] : [];
      }
      pickInto(out, data, fieldLists.bridgeShot);
      return true;
    }
    default:
      return false;
  }
}

/**
 * The node's content record: its kind, its type's fields, its generation fields when it runs, its workflow
 * metadata. `table` is the node's production table facts when the caller has them already.
 */
export function objectContentOf(node: ZezazeNode, edges: readonly ZezazeEdge[], nodes: readonly ZezazeNode[], table?: Data): Data | undefined {
  const content = contentKinds[node.type ?? ''];
  if (!content) return undefined;
  const out: Data = { kind: content.kind };
  if (!contentFieldsInto(out, node, edges, nodes, table)) return undefined;
  const data = dataOf(node);
  if (content.generation) generationFieldsOf(data, out);
  return workflowMetadataOf(data, out);
}
