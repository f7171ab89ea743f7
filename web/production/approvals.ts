// Formal decisions: the decision record and receipt of an approval or an
// acceptance, the formal approval of a document or workbench revision, and the
// review decisions that judge one media result at one exact version.
import { fnv1aHex } from '../shell/text/fnv1a';
import { createZezazeOperationProposal, executeZezazeOperation, isNode, useProjectStore, useZezazeStore, type ZezazeEdge, type ZezazeNode, type ZezazeOperationResult } from '../zezaze';
import { activeOf, approveCreativeDocument, approveProductionTable } from '../documents';
import type { Data } from '../shell/records';

export type DecisionKind =
  | 'approve-creative-script'
  | 'approve-storyboard-plan'
  | 'accept-storyboard-result'
  | 'accept-keyframe-result'
  | 'accept-video-result';

export interface DecisionRecord {
  id: string;
  projectId: string;
  kind: DecisionKind;
  targetNodeId: string;
  targetRevisionId: string;
  outcome: 'accepted' | 'approved';
  entryPoint: string;
  decidedBy: 'user';
  executedBy: 'user' | 'agent';
  displayFingerprint: string;
  createdAt: number;
  rawUserExpression?: string;
  context?: Record<string, unknown>;
}

export interface DecisionReceipt {
  operationId: string;
  operationType: DecisionKind;
  inputFingerprint: string;
  status: 'committed';
  affectedNodeIds: string[];
  affectedRevisionIds: string[];
  decisionId: string;
  createdAt: number;
}

export interface ApprovalDecisionInput {
  projectId: string;
  nodeId: string;
  revisionId: string;
  kind: DecisionKind;
  entryPoint?: string;
  executedBy?: 'user' | 'agent';
  rawUserExpression?: string;
  context?: Record<string, unknown>;
  affectedNodeIds?: string[];
  affectedRevisionIds?: string[];
  now?: number;
}

/** FNV-1a over "project|node|revision|kind", one code point at a time, no leading zeros. */
export const decisionFingerprint = (projectId: string, nodeId: string, revisionId: string, kind: string) =>
  fnv1aHex([projectId, nodeId, revisionId, kind].join('|'), { walk: 'code-point-first-unit' });

export function buildApprovalDecision(input: ApprovalDecisionInput): { decision: DecisionRecord; receipt: DecisionReceipt } {
  const createdAt = input.now ?? Date.now();
  const fingerprint = decisionFingerprint(input.projectId, input.nodeId, input.revisionId, input.kind);
  const decision: DecisionRecord = {
    id: crypto.randomUUID(),
    projectId: input.projectId,
    kind: input.kind,
    targetNodeId: input.nodeId,
    targetRevisionId: input.revisionId,
    outcome: input.kind.startsWith('accept-') ? 'accepted' : 'approved',
    entryPoint: input.entryPoint ?? 'node-button',
    decidedBy: 'user',
    executedBy: input.executedBy === 'agent' ? 'agent' : 'user',
    displayFingerprint: fingerprint,
    createdAt,
  };
  if (input.rawUserExpression !== undefined) decision.rawUserExpression = input.rawUserExpression;
  if (input.context !== undefined) decision.context = input.context;
  const receipt: DecisionReceipt = {
    operationId: crypto.randomUUID(),
    operationType: input.kind,
    inputFingerprint: fingerprint,
    status: 'committed',
    affectedNodeIds: input.affectedNodeIds ?? [input.nodeId],
    affectedRevisionIds: input.affectedRevisionIds ?? [input.revisionId],
    decisionId: decision.id,
    createdAt,
  };
  return { decision, receipt };
}

// ---- review decisions ----------------------------------------------------------------

export const reviewDispositions = ['keep', 'reject', 'needs-review', 'revision-requested'] as const;
export type ReviewDisposition = (typeof reviewDispositions)[number];

export interface ReviewDecision {
  id: string;
  nodeId: string;
  sourceVersionId: string;
  disposition: ReviewDisposition;
  reason: string;
  createdAt: number;
  taskThreadId?: string;
  sourceReviewArtifactId?: string;
}

export interface ReviewRequest {
  nodeId: string;
  sourceVersionId: string;
  disposition: string;
  reason: string;
  taskThreadId?: string;
  sourceReviewArtifactId?: string;
}

const isObject = (v: unknown): v is Data => !!v && typeof v === 'object' && !Array.isArray(v);
const trimmed = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
const isDisposition = (v: string): v is ReviewDisposition => (reviewDispositions as readonly string[]).includes(v);

const mediaFields = ['imageUrl', 'previewImageUrl', 'videoUrl', 'previewVideoUrl', 'audioUrl'] as const;

/** "asset:{id}" of the first registered media field, else "generation:{task or job id}", else nothing. */
export function mediaVersionId(node: { data?: Data } | undefined): string | undefined {
  const data = node?.data ?? {};
  for (const field of mediaFields) {
    const value = trimmed(data[field]);
    if (value.startsWith('asset:') && value.slice('asset:'.length).trim()) return `asset:${value.slice('asset:'.length).trim()}`;
  }
  const generation = trimmed(data.generationExternalTaskId) || trimmed(data.generationJobId);
  return generation ? `generation:${generation}` : undefined;
}

/** The well-formed decisions of a stored value, first of each id, strings trimmed. */
export function readReviewDecisions(value: unknown): ReviewDecision[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const out: ReviewDecision[] = [];
  for (const entry of value) {
    if (!isObject(entry)) continue;
    const [id, nodeId, sourceVersionId, disposition, reason] = (['id', 'nodeId', 'sourceVersionId', 'disposition', 'reason'] as const).map(
      (k) => trimmed(entry[k]),
    ) as [string, string, string, string, string];
    if (!id || !nodeId || !sourceVersionId || !reason || !isDisposition(disposition) || seen.has(id)) continue;
    seen.add(id);
    const decision: ReviewDecision = {
      id,
      nodeId,
      sourceVersionId,
      disposition,
      reason,
      createdAt: typeof entry.createdAt === 'number' && Number.isFinite(entry.createdAt) ? entry.createdAt : 0,
    };
    if (trimmed(entry.taskThreadId)) decision.taskThreadId = trimmed(entry.taskThreadId);
    if (trimmed(entry.sourceReviewArtifactId)) decision.sourceReviewArtifactId = trimmed(entry.sourceReviewArtifactId);
    out.push(decision);
  }
  return out;
}

export function recordReviewDecision<N extends { id: string; data: Data }>(
  nodes: readonly N[],
  request: ReviewRequest,
  now = Date.now(),
): { nodes: N[]; decision: ReviewDecision } {
  const target = nodes.find((n) => n.id === request.nodeId);
  if (!target) throw new Error('Review target node does not exist');
  const reason = request.reason.trim();
  if (!isDisposition(request.disposition) || !reason) throw new Error('Review disposition requires a supported state and reason');
  const version = mediaVersionId(target);
  if (!version || version !== request.sourceVersionId) throw new Error('Review target version changed or is not a registered media result');
  const decision: ReviewDecision = {
    id: crypto.randomUUID(),
    nodeId: target.id,
    sourceVersionId: version,
    disposition: request.disposition,
    reason,
    createdAt: now,
  };
  if (request.taskThreadId) decision.taskThreadId = request.taskThreadId;
  if (request.sourceReviewArtifactId) decision.sourceReviewArtifactId = request.sourceReviewArtifactId;
  const reviewDecisions = [...readReviewDecisions(target.data.reviewDecisions), decision];
  return { nodes: nodes.map((n) => (n === target ? { ...n, data: { ...n.data, reviewDecisions } } : n)), decision };
}

// ---- formal approval -------------------------------------------------------------------

/**
 * Writes a formal decision with the project first and then shows the change on
 * the canvas as one atomic step; without an open project only the change is
 * applied, under a fresh operation id. Answers the operation id used.
 */
export async function recordFormalDecision(
  nodes: ZezazeNode[],
  edges: ZezazeEdge[],
  input: Omit<ApprovalDecisionInput, 'projectId'>,
): Promise<string> {
  const project = useProjectStore.getState().currentProject;
  if (!project) {
    const operationId = crypto.randomUUID();
    useZezazeStore.getState().applyAtomicZezazeChange(nodes, edges, operationId);
    return operationId;
  }
  const { decision, receipt } = buildApprovalDecision({ ...input, projectId: project.id });
  await useProjectStore.getState().recordProjectApproval(nodes, edges, decision, receipt);
  useZezazeStore.getState().applyAtomicZezazeChange(nodes, edges, receipt.operationId);
  return receipt.operationId;
}

export interface FormalApprovalRequest {
  nodeId: string;
  confirmedByUser: boolean;
  entryPoint?: string;
  executedBy?: 'user' | 'agent';
  rawUserExpression?: string;
}

const documentType = 'creativeScriptNode';
const workbenchType = 'storyboardWorkbenchNode';

/** The active revision of a creative document or workbench; none for any other node. */
const activeRevisionIdOf = (node: ZezazeNode | undefined) =>
  (isNode(node, documentType) ? activeOf(node.data) : isNode(node, workbenchType) ? activeOf(node.data) : undefined)?.id;

export async function approveFormalRevision(request: FormalApprovalRequest): Promise<ZezazeOperationResult> {
  const canvas = () => useZezazeStore.getState();
  const node = canvas().nodes.find((n) => n.id === request.nodeId);
  if (!node || (node.type !== documentType && node.type !== workbenchType)) {
    throw new Error('Formal approval requires a creative document or storyboard workbench');
  }
  const isDocument = node.type === documentType;
  const revisionId = activeRevisionIdOf(node) ?? '';
  const kind: DecisionKind = isDocument ? 'approve-creative-script' : 'approve-storyboard-plan';
  const project = useProjectStore.getState().currentProject;
  const executedBy = request.executedBy ?? 'user';
  const built = project
    ? buildApprovalDecision({
        projectId: project.id,
        nodeId: node.id,
        revisionId,
        kind,
        entryPoint: request.entryPoint,
        executedBy,
        rawUserExpression: request.rawUserExpression,
      })
    : undefined;
  const proposal = createZezazeOperationProposal({
    operationId: built?.receipt.operationId,
    kind: 'formal-approval',
    origin: executedBy === 'agent' ? 'agent' : 'manual',
    risk: 'formal-confirmation',
    title: isDocument ? 'Confirm creative document revision' : 'Confirm storyboard workbench revision',
    affectedNodeIds: [node.id],
    affectedRevisionIds: [revisionId],
    confirmedByUser: request.confirmedByUser,
  });
  const current = () => canvas().nodes.find((n) => n.id === node.id);
  return executeZezazeOperation({
    proposal,
    nodes: () => canvas().nodes,
    validate: () => {
      const now = current();
      if (!now) return { valid: false, errors: ['operation_target_missing'] };
      return activeRevisionIdOf(now) === revisionId ? { valid: true, errors: [] } : { valid: false, errors: ['approval_target_changed'] };
    },
    commit: async () => {
      const now = Date.now();
      const approve = (n: ZezazeNode): ZezazeNode =>
        isNode(n, documentType)
          ? { ...n, data: approveCreativeDocument(n.data, now, built?.decision.id) }
          : isNode(n, workbenchType)
            ? { ...n, data: approveProductionTable(n.data, now, built?.decision.id) }
            : n;
      const nodes = canvas().nodes.map((n) => (n.id === node.id ? approve(n) : n));
      const edges = canvas().edges;
      if (built) await useProjectStore.getState().recordProjectApproval(nodes, edges, built.decision, built.receipt);
      canvas().applyAtomicZezazeChange(nodes, edges, proposal.operationId);
    },
    readBack: () => current()?.data.approvedRevisionId === revisionId,
  });
}
