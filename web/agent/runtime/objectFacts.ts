// Each canvas node as the agent sees it: role, title, version, asset ids and
// revisions, locked fields, generation task status and a content record shaped
// by its type. Pure: malformed data leaves a fact out, nothing throws.
import { parseAssetReference } from '../../generation';
import { buildNodePassport, type NodePassport, type ZezazeEdge, type ZezazeNode } from '../../zezaze';
import { getStaleStages, type ProductionRow, type ProductionTable } from '../../production';
import {
  edgesFrom,
  edgesInto,
  generationEvidenceOf,
  nodeIndexOf,
  promptComposition,
  resultNodeEvidence,
  transmitGenerationBindings,
} from '../tools/zezazeHelpers';
import { buildWorkbenchStructureReport, typeLabelOf } from '../tools/facts';

type Data = Record<string, unknown>;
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
    const own = [...incoming, ...edgesFrom(edges, node.id).filter((e) => e.target !== node.id)];
    const index = nodeIndexOf(nodes);
    const sources = incoming.map((e) => index.get(e.source)).filter((n): n is ZezazeNode => n !== undefined);
    byNode.set(node, (passport = buildNodePassport(node, own, [node, ...sources])));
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

export function workflowMetadataOf(data: Data): Data {
  const out: Data = {};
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

export function generationFieldsOf(data: Data): Data {
  const out: Data = { generationTask: generationTaskStatusOf(data) };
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
// falls back to null, "+key" is copied and only when set.
function pick(data: Data, keys: readonly string[]): Data {
  const out: Data = {};
  for (const spec of keys) {
    const mode = spec[0];
    const key = mode === '?' || mode === '+' ? spec.slice(1) : spec;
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
    return [...getStaleStages(data as unknown as ProductionTable, row as unknown as ProductionRow)];
  } catch {
    return [];
  }
}

const promptTypes = new Set(['imageNode', 'storyboardGenNode', 'videoGenNode', 'musicGenNode', 'ttsGenNode']);

function contentFields(node: ZezazeNode, edges: readonly ZezazeEdge[], nodes: readonly ZezazeNode[]): { kind: string; fields: Data; generation: boolean } | undefined {
  const data = dataOf(node);
  const composition = promptTypes.has(node.type ?? '') ? promptCompositionOf(node, edges, nodes) : undefined;
  switch (node.type) {
    case 'uploadNode':
    case 'uploadVideoNode':
    case 'uploadAudioNode': {
      const mediaType = data.mediaType ?? 'image';
      const url = mediaType === 'video' ? data.videoUrl : mediaType === 'audio' ? data.audioUrl : data.imageUrl;
      const availability = nonBlank(url)
        ? { status: 'unverified', evidence: 'media-reference-present-not-decoded' }
        : { status: 'missing', evidence: 'media-source-missing' };
      const fields = {
        mediaType,
        sourceFileName: data.sourceFileName ?? null,
        ...pick(data, ['imageUrl', '?previewImageUrl', '?videoUrl', '?previewVideoUrl', '?audioUrl', '?duration', '?fileSize', 'aspectRatio']),
        availability,
      };
      return { kind: 'uploaded-media', fields, generation: false };
    }
    case 'exportImageNode': {
      const fields: Data = {
        ...pick(data, ['imageUrl', '?previewImageUrl', 'aspectRatio']),
        resultKind: data.resultKind ?? 'generic',
        ...pick(data, ['?pixelSize', '?generationPrompt', '?generationResolution', '?generationMode']),
      };
      const binding = withRowIds(data.storyboardWorkbenchSourceBinding);
      if (binding) fields.storyboardWorkbenchSourceBinding = binding;
      if (isNum(data.storyboardGridRows)) fields.storyboardGridRows = data.storyboardGridRows;
      if (isNum(data.storyboardGridCols)) fields.storyboardGridCols = data.storyboardGridCols;
      if (data.storyboardSplitNodeId !== undefined && data.storyboardSplitNodeId !== null) fields.storyboardSplitNodeId = data.storyboardSplitNodeId;
      return { kind: 'image-result', fields, generation: true };
    }
    case 'textNode': {
      const active = activeRevisionIn(data);
      if (!active) return undefined;
      const fields: Data = { activeRevisionId: active.id, markdown: active.markdown, status: active.status, createdAt: active.createdAt, updatedAt: active.updatedAt };
      if (active.parentRevisionId !== undefined) fields.parentRevisionId = active.parentRevisionId;
      if (active.sealedAt !== undefined) fields.sealedAt = active.sealedAt;
      const bindings = generationBindingsOf(node, nodes, edges);
      if (bindings.length > 0) fields.generationBindings = bindings;
      return { kind: 'text', fields, generation: false };
    }
    case 'creativeScriptNode': {
      const active = activeRevisionIn(data);
      if (!active) return undefined;
      const fields: Data = {
        activeRevisionId: active.id,
        documentKind: data.documentKind ?? data.templateId,
        title: active.title,
        status: active.status,
        approvedRevisionId: data.approvedRevisionId,
      };
      if (data.creationReason !== undefined) fields.creationReason = data.creationReason;
      if (isObject(data.agentProjectDeliveryManifest)) fields.agentProjectDeliveryManifest = structuredClone(data.agentProjectDeliveryManifest);
      if (isObject(active.provenance)) fields.provenance = withSkillIds(active.provenance);
      fields.sections = copyRecords(active.sections);
      if (Array.isArray(active.shots)) fields.shots = copyRecords(active.shots);
      fields.references = copyWithRoles(active.references);
      fields.sourceBindings = copyRecords(active.sourceBindings);
      if (Array.isArray(active.documentSourceBindings)) fields.documentSourceBindings = copyRecords(active.documentSourceBindings);
      fields.createdAt = active.createdAt;
      fields.updatedAt = active.updatedAt;
      for (const key of ['parentRevisionId', 'approvedAt', 'approvalDecisionId']) if (active[key] !== undefined) fields[key] = active[key];
      return { kind: 'creative-document', fields, generation: false };
    }
    case 'storyboardWorkbenchNode': {
      const facts = productionTableFactsOf(node, edges, nodes);
      return facts ? { kind: 'production-table', fields: facts, generation: false } : undefined;
    }
    case 'storyboardGenNode': {
      const fields: Data = {
        ...pick(data, ['gridRows', 'gridCols']),
        frames: copyRecords(data.frames),
        ...pick(data, ['model', 'size', 'requestAspectRatio', 'aspectRatio', 'imageUrl', '?previewImageUrl']),
        transmitKinds: composition!.transmitKinds,
        hasTransmitInput: composition!.hasTransmitInput,
      };
      if (Array.isArray(data.shotBindings)) fields.shotBindings = copyRecords(data.shotBindings);
      const binding = withRowIds(data.workbenchSourceBinding);
      if (binding) fields.workbenchSourceBinding = binding;
      Object.assign(fields, pick(data, ['+promptTemplateId', '+extraParams']));
      return { kind: 'storyboard-draft', fields, generation: true };
    }
    case 'storyboardNode':
      return {
        kind: 'storyboard-frame-sheet',
        fields: { ...pick(data, ['aspectRatio', '?frameAspectRatio', 'gridRows', 'gridCols']), frames: copyRecords(data.frames), ...pick(data, ['+exportOptions']) },
        generation: false,
      };
    case 'imageNode':
      return {
        kind: 'image-draft',
        fields: {
          ...composition,
          ...pick(data, ['model', 'size', 'aspectRatio', '?requestAspectRatio', 'imageUrl', '?previewImageUrl', '+keyframeWorkbenchSourceBinding', '+extraParams']),
        },
        generation: true,
      };
    case 'videoGenNode':
      return {
        kind: 'video-draft',
        fields: {
          ...composition,
          ...pick(data, ['model', 'duration', 'aspectRatio', 'fps', 'size', 'requestAspectRatio', 'imageUrl', '?previewImageUrl', '?referenceImageUrl', '?firstFrameImageUrl', '?lastFrameImageUrl']),
          generateAudio: data.generateAudio ?? false,
          ...pick(data, ['+videoWorkbenchSourceBinding', '+extraParams']),
        },
        generation: true,
      };
    case 'musicGenNode':
      return {
        kind: 'music-draft',
        fields: { ...composition, ...pick(data, ['style', 'model', 'mode', 'vocalGender', 'sampleRate', 'bitrate', '+extraParams']) },
        generation: true,
      };
    case 'ttsGenNode':
      return {
        kind: 'tts-draft',
        fields: { ...composition, ...pick(data, ['model', 'mode', 'voiceId', 'voice2Id', '?speed', '+extraParams']) },
        generation: true,
      };
    case 'exportVideoNode':
      return { kind: 'video-result', fields: pick(data, ['videoUrl', 'thumbnailUrl', 'duration', 'resolution', 'fps', '?aspectRatio', '?generationPrompt']), generation: true };
    case 'exportMusicNode':
      return {
        kind: 'music-result',
        fields: { ...pick(data, ['audioUrl']), audioUrls: Array.isArray(data.audioUrls) ? [...data.audioUrls] : [], ...pick(data, ['duration', '?sampleRate', '?bitrate', '?generationPrompt']) },
        generation: true,
      };
    case 'exportTtsNode':
      return { kind: 'tts-result', fields: pick(data, ['audioUrl', 'duration', '?sampleRate', '?generationPrompt']), generation: true };
    case 'groupNode':
      return {
        kind: 'group',
        fields: {
          ...pick(data, ['label', '?workflowStage', '?workflowGroupRole', '?workflowDisposition', '?workflowTemplateId', '?workflowInstanceId']),
          isCollapsed: data.isCollapsed ?? false,
          ...pick(data, ['?expandedWidth', '?expandedHeight', '?headerHeightVersion']),
        },
        generation: false,
      };
    case 'director3dNode': {
      const actors = (Array.isArray(data.actors) ? data.actors.filter(isObject) : []).map((actor) => {
        const copy: Data = { ...actor };
        for (const key of ['position', 'rotation', 'scale']) if (Array.isArray(actor[key])) copy[key] = [...(actor[key] as unknown[])];
        if (isObject(actor.jointRotations)) {
          copy.jointRotations = Object.fromEntries(Object.entries(actor.jointRotations).map(([k, v]) => [k, Array.isArray(v) ? [...v] : v]));
        }
        if (isObject(actor.shapeParams)) copy.shapeParams = { ...actor.shapeParams };
        return copy;
      });
      return {
        kind: 'director-3d',
        fields: {
          actors,
          previewSnapshot: data.previewSnapshot ?? null,
          cameraPosition: data.cameraPosition === undefined ? null : copyOf(data.cameraPosition),
          cameraQuaternion: data.cameraQuaternion === undefined ? null : copyOf(data.cameraQuaternion),
          cameraFov: data.cameraFov ?? null,
        },
        generation: false,
      };
    }
    case 'shotBridgeNode': {
      const fields: Data = {
        ...pick(data, ['workbenchNodeId', 'workbenchRevisionId']),
        boundWorkbenchRevisionId: data.boundWorkbenchRevisionId ?? data.workbenchRevisionId,
        ...pick(data, ['shotRowId']),
      };
      if (data.isStoryboardBridge) {
        fields.isStoryboardBridge = true;
        fields.shotRowIds = Array.isArray(data.shotRowIds) ? [...data.shotRowIds] : [];
      }
      if (data.visualCompositionKind) {
        fields.visualCompositionKind = data.visualCompositionKind;
        fields.shotRowIds = Array.isArray(data.shotRowIds) ? [...data.shotRowIds] : [];
      }
      Object.assign(fields, pick(data, ['shotNumber', 'scene', 'visualDescription', 'imagePrompt', 'videoPrompt']));
      return { kind: 'shot-bridge', fields, generation: false };
    }
    default:
      return undefined;
  }
}

export function objectContentOf(node: ZezazeNode, edges: readonly ZezazeEdge[], nodes: readonly ZezazeNode[]): Data | undefined {
  const content = contentFields(node, edges, nodes);
  if (!content) return undefined;
  const data = dataOf(node);
  return { kind: content.kind, ...content.fields, ...(content.generation ? generationFieldsOf(data) : {}), ...workflowMetadataOf(data) };
}
