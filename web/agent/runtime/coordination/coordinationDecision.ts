// The coordination decision: what the agent decided before a real change (the
// user's whole goal, one capability, exact target versions, evidence, what must
// and must not change) and the fingerprint whose change invalidates it.
import { isRecord, isText } from '../records/recordChecks';

export type DecisionKind =
  | 'answer'
  | 'recommendation'
  | 'prepare'
  | 'structural-maintenance'
  | 'awaiting-authorization'
  | 'read-first'
  | 'execute'
  | 'replan';

export type DecisionState =
  | 'understanding'
  | 'answering'
  | 'recommending'
  | 'preparing'
  | 'waiting-authorization'
  | 'executing'
  | 'readback'
  | 'verified'
  | 'partially-complete'
  | 'failed-replan'
  | 'invalidated';

export interface TargetVersionRef {
  targetId: string;
  version: string;
}

export interface ExecutionAvailability {
  productSupported: boolean;
  executionEntry: 'available' | 'unavailable';
  blockingReason?: 'execution-entry-unavailable';
}

export interface ProfessionalConsultationRecord {
  consultationId: string;
  result: Record<string, unknown>;
  freshness: 'current' | 'reference-only';
  staleObjectVersionReferences: { objectId: string; version: string }[];
}

export interface CoordinationDecision {
  schemaVersion: 1;
  decisionId: string;
  kind: DecisionKind;
  state: DecisionState;
  fullUserGoal: string;
  action: {
    capabilityId: string;
    executionAvailability?: ExecutionAvailability;
    operation: string;
    targetIds: string[];
    targetVersions: TargetVersionRef[];
    expectedChanges: unknown[];
    forbiddenChanges: unknown[];
    requiredReceiptKinds: string[];
  };
  evidenceFactIds: string[];
  professionalGuidance?: { selectedKnowledgeReferences: string[]; selectedSkillIds: string[]; additionalPackageReason?: string };
  professionalConsultations?: ProfessionalConsultationRecord[];
  hardBoundary?: unknown;
  verificationConditions: string[];
  unresolved: string[];
  invalidationFingerprint: {
    messageId: string;
    taskRevision: number;
    zezazeVersion: number;
    targetVersions: TargetVersionRef[];
    authorizationPolicyVersion?: string;
    costFactVersion?: string;
  };
}

const kinds = new Set(['answer', 'recommendation', 'prepare', 'structural-maintenance', 'awaiting-authorization', 'read-first', 'execute', 'replan']);
const states = new Set([
  'understanding',
  'answering',
  'recommending',
  'preparing',
  'waiting-authorization',
  'executing',
  'readback',
  'verified',
  'partially-complete',
  'failed-replan',
  'invalidated',
]);

const isStringList = (value: unknown): value is string[] => Array.isArray(value) && value.every((v) => typeof v === 'string');
const isTextList = (value: unknown): value is string[] => Array.isArray(value) && value.every(isText);
const isVersionList = (value: unknown, key: 'targetId' | 'objectId') =>
  Array.isArray(value) && value.every((v) => isRecord(v) && typeof v[key] === 'string' && typeof v.version === 'string');

function isValidConsultationResult(value: unknown): boolean {
  if (!isRecord(value) || value.schemaVersion !== 1 || value.executionAuthority !== 'none') return false;
  const pin = value.skillPin;
  if (!isRecord(pin) || !isText(pin.skillId) || !isText(pin.version) || !isText(pin.contentHash)) return false;
  if (!['facts', 'advice', 'assumptions', 'acceptanceCriteria'].every((key) => isTextList(value[key]))) return false;
  const textPairs = (list: unknown, key: string) =>
    Array.isArray(list) && list.every((v) => isRecord(v) && isText(v[key]) && isText(v.version));
  return textPairs(value.sourceReferences, 'reference') && textPairs(value.objectVersionReferences, 'objectId');
}

export function is_valid_consultation_record(value: unknown): value is ProfessionalConsultationRecord {
  if (!isRecord(value) || !isText(value.consultationId) || !isValidConsultationResult(value.result)) return false;
  if (value.freshness !== 'current' && value.freshness !== 'reference-only') return false;
  const stale = value.staleObjectVersionReferences;
  if (!Array.isArray(stale) || !stale.every((v) => isRecord(v) && isText(v.objectId) && isText(v.version))) return false;
  return value.freshness === 'current' || stale.length > 0;
}

export function is_valid_coordination_decision(value: unknown): value is CoordinationDecision {
  if (!isRecord(value) || value.schemaVersion !== 1 || !isText(value.decisionId)) return false;
  if (!kinds.has(value.kind as string) || !states.has(value.state as string) || !isText(value.fullUserGoal)) return false;
  const action = value.action;
  if (!isRecord(action) || typeof action.capabilityId !== 'string' || typeof action.operation !== 'string') return false;
  const availability = action.executionAvailability;
  if (availability !== undefined) {
    if (!isRecord(availability) || typeof availability.productSupported !== 'boolean') return false;
    if (availability.executionEntry !== 'available' && availability.executionEntry !== 'unavailable') return false;
    if (availability.blockingReason !== undefined && availability.blockingReason !== 'execution-entry-unavailable') return false;
  }
  if (!isStringList(action.targetIds) || !isVersionList(action.targetVersions, 'targetId')) return false;
  if (!Array.isArray(action.expectedChanges) || !Array.isArray(action.forbiddenChanges) || !isStringList(action.requiredReceiptKinds)) return false;
  if (!isStringList(value.evidenceFactIds) || !isStringList(value.verificationConditions) || !isStringList(value.unresolved)) return false;
  const guidance = value.professionalGuidance;
  if (guidance !== undefined) {
    if (!isRecord(guidance) || !isStringList(guidance.selectedKnowledgeReferences) || !isStringList(guidance.selectedSkillIds)) return false;
    if (guidance.additionalPackageReason !== undefined && typeof guidance.additionalPackageReason !== 'string') return false;
  }
  const consultations = value.professionalConsultations;
  if (consultations !== undefined && !(Array.isArray(consultations) && consultations.every(is_valid_consultation_record))) return false;
  const fingerprint = value.invalidationFingerprint;
  if (!isRecord(fingerprint) || typeof fingerprint.messageId !== 'string') return false;
  if (typeof fingerprint.taskRevision !== 'number' || typeof fingerprint.zezazeVersion !== 'number') return false;
  if (!isVersionList(fingerprint.targetVersions, 'targetId')) return false;
  for (const key of ['authorizationPolicyVersion', 'costFactVersion'] as const) {
    if (fingerprint[key] !== undefined && typeof fingerprint[key] !== 'string') return false;
  }
  return true;
}

/** The decision's action: the proposal's one capability with its execution availability. */
export function proposal_action(
  proposal: Pick<CoordinationDecision['action'], 'operation' | 'targetIds' | 'targetVersions' | 'expectedChanges' | 'forbiddenChanges' | 'requiredReceiptKinds'>,
  capabilityId: string,
  availability: ExecutionAvailability,
): CoordinationDecision['action'] {
  return {
    capabilityId,
    executionAvailability: availability,
    operation: proposal.operation,
    targetIds: proposal.targetIds,
    targetVersions: proposal.targetVersions,
    expectedChanges: proposal.expectedChanges,
    forbiddenChanges: proposal.forbiddenChanges,
    requiredReceiptKinds: proposal.requiredReceiptKinds,
  };
}

/** A fresh document with every list copied; refuses one that fails the check. */
export function build_coordination_decision(parts: CoordinationDecision): CoordinationDecision {
  const decision = structuredClone(parts);
  for (const key of ['professionalGuidance', 'professionalConsultations', 'hardBoundary'] as const) {
    if (decision[key] === undefined) delete decision[key];
  }
  if (!is_valid_coordination_decision(decision)) throw new Error('coordination-decision-invalid');
  return decision;
}
