// The canvas helpers the agent's fact readers share with its tools: generation
// evidence, result nodes, note bindings, passports, review decisions, text notes
// and prompt composition. The project map, workbench structure and
// opportunities are the fact builders' (facts.ts).
import { collectPromptSlots, indexNodes, type ZezazeEdge, type ZezazeNode } from '../../zezaze';
import { activeRevision, createNoteDocument } from '../../production';
import type { Data } from '../../shell/records';

const isObject = (v: unknown): v is Data => v !== null && typeof v === 'object' && !Array.isArray(v);
const nonBlank = (v: unknown): string | undefined => (typeof v === 'string' && v.trim() !== '' ? v.trim() : undefined);

// Indexes of one graph, kept while the store's lists stay the same lists (every
// change replaces them), so a whole-canvas read stays linear.
function cached<K extends object, V>(cache: WeakMap<K, V>, key: K, build: () => V): V {
  let value = cache.get(key);
  if (value === undefined) cache.set(key, (value = build()));
  return value;
}
const nodeIndexes = new WeakMap<readonly ZezazeNode[], ReadonlyMap<string, ZezazeNode>>();
const outgoingIndexes = new WeakMap<readonly ZezazeEdge[], ReadonlyMap<string, ZezazeEdge[]>>();
const incomingIndexes = new WeakMap<readonly ZezazeEdge[], ReadonlyMap<string, ZezazeEdge[]>>();
const producedIndexes = new WeakMap<readonly ZezazeNode[], ReadonlyMap<string, ZezazeNode[]>>();
const groupBy = <T>(list: readonly T[], key: (item: T) => unknown) => {
  const out = new Map<string, T[]>();
  for (const item of list) {
    const k = key(item);
    if (typeof k !== 'string') continue;
    const bucket = out.get(k);
    if (bucket) bucket.push(item);
    else out.set(k, [item]);
  }
  return out;
};
export const nodeIndexOf = (nodes: readonly ZezazeNode[]) => cached(nodeIndexes, nodes, () => indexNodes(nodes));
export const edgesFrom = (edges: readonly ZezazeEdge[], id: string) => cached(outgoingIndexes, edges, () => groupBy(edges, (e) => e.source)).get(id) ?? [];
export const edgesInto = (edges: readonly ZezazeEdge[], id: string) => cached(incomingIndexes, edges, () => groupBy(edges, (e) => e.target)).get(id) ?? [];
const producedBy = (nodes: readonly ZezazeNode[], id: string) => cached(producedIndexes, nodes, () => groupBy(nodes, (n) => n.data?.generationSourceNodeId)).get(id) ?? [];

export interface GenerationEvidence {
  isRunning: boolean;
  receiptStatus?: 'succeeded' | 'failed' | 'uncertain';
  receiptIssue?: string;
  hasResult: boolean;
  hasTaskIdentity: boolean;
  error?: string;
}

const resultKeys = ['imageUrl', 'videoUrl', 'audioUrl', 'musicUrl', 'ttsUrl'];

export function generationEvidenceOf(data: Data): GenerationEvidence {
  const run = isObject(data.generationRunReceipt) ? data.generationRunReceipt : undefined;
  const external = isObject(data.agentVNextExternalReceipt) ? data.agentVNextExternalReceipt : undefined;
  const evidence: GenerationEvidence = {
    isRunning: data.isGenerating === true || run?.status === 'running',
    hasResult: resultKeys.some((key) => nonBlank(data[key]) !== undefined),
    hasTaskIdentity: nonBlank(data.generationExternalTaskId) !== undefined || nonBlank(data.generationJobId) !== undefined || nonBlank(run?.taskId) !== undefined,
  };
  const externalStatus = external?.status;
  if (externalStatus === 'succeeded' || externalStatus === 'failed' || externalStatus === 'uncertain') {
    evidence.receiptStatus = externalStatus;
    const issue = nonBlank(external?.issue);
    if (issue) evidence.receiptIssue = issue;
  } else if (run?.status === 'succeeded' || run?.status === 'failed') {
    evidence.receiptStatus = run.status;
    const issue = nonBlank(run.error);
    if (issue) evidence.receiptIssue = issue;
  }
  const error = nonBlank(data.generationErrorDetails) ?? nonBlank(data.generationError);
  if (error) evidence.error = error;
  return evidence;
}

const resultTypes = new Set(['exportImageNode', 'exportVideoNode', 'exportMusicNode', 'exportTtsNode']);

export interface ResultNodeEvidence {
  isRunning: boolean;
  receiptStatus?: 'succeeded' | 'failed' | 'uncertain';
  error?: string;
  receiptIssue?: string;
  resultNodeIds: string[];
}

/** The aggregate over a node's result nodes: running wins, then succeeded, then failed, then uncertain. */
export function resultNodeEvidence(nodeId: string, nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[]): ResultNodeEvidence | undefined {
  const byId = nodeIndexOf(nodes);
  const ids: string[] = [];
  for (const edge of edgesFrom(edges, nodeId)) {
    const target = byId.get(edge.target);
    if (target && resultTypes.has(target.type ?? '') && !ids.includes(target.id)) ids.push(target.id);
  }
  for (const node of producedBy(nodes, nodeId)) {
    if (resultTypes.has(node.type ?? '') && !ids.includes(node.id)) ids.push(node.id);
  }
  if (ids.length === 0) return undefined;
  const all = ids.map((id) => generationEvidenceOf(byId.get(id)!.data ?? {}));
  const out: ResultNodeEvidence = { isRunning: all.some((e) => e.isRunning), resultNodeIds: ids };
  if (all.some((e) => e.receiptStatus === 'succeeded' || e.hasResult)) out.receiptStatus = 'succeeded';
  else {
    const failed = all.find((e) => e.receiptStatus === 'failed' || e.error !== undefined);
    if (failed) {
      out.receiptStatus = 'failed';
      if (failed.error) out.error = failed.error;
      if (failed.receiptIssue) out.receiptIssue = failed.receiptIssue;
    } else if (all.some((e) => e.receiptStatus === 'uncertain')) out.receiptStatus = 'uncertain';
  }
  return out;
}

const bindingTypes = new Set(['imageNode', 'videoGenNode', 'musicGenNode', 'ttsGenNode']);

export function transmitGenerationBindings(textNodeId: string, nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[]) {
  const byId = nodeIndexOf(nodes);
  const out: { nodeId: string; type: string; hasRunEvidence: boolean }[] = [];
  for (const edge of edgesFrom(edges, textNodeId)) {
    if (edge.data?.inputSlot?.transmit !== true) continue;
    const target = byId.get(edge.target);
    if (!target || !bindingTypes.has(target.type ?? '') || out.some((b) => b.nodeId === target.id)) continue;
    const e = generationEvidenceOf(target.data ?? {});
    out.push({ nodeId: target.id, type: target.type!, hasRunEvidence: e.isRunning || e.hasTaskIdentity || e.hasResult || e.receiptStatus !== undefined });
  }
  return out;
}

// ---- passports, labels and review decisions -----------------------------------------

const versionKeyFields = ['imageUrl', 'previewImageUrl', 'videoUrl', 'previewVideoUrl', 'audioUrl'];

export function assetVersionKeyOf(node: ZezazeNode, parseAssetReference: (text: unknown) => string | undefined): string | undefined {
  const data = node.data ?? {};
  for (const key of versionKeyFields) {
    const id = parseAssetReference(data[key]);
    if (id) return `asset:${id}`;
  }
  const task = nonBlank(data.generationExternalTaskId) ?? nonBlank(data.generationJobId);
  return task ? `generation:${task}` : undefined;
}

export interface ReviewDecision {
  id: string;
  nodeId: string;
  sourceVersionId: string;
  disposition: 'keep' | 'reject' | 'needs-review' | 'revision-requested';
  reason: string;
  createdAt: number;
  taskThreadId?: string;
  sourceReviewArtifactId?: string;
}
const dispositions = new Set(['keep', 'reject', 'needs-review', 'revision-requested']);

export function normalizedReviewDecisions(value: unknown): ReviewDecision[] {
  const out: ReviewDecision[] = [];
  for (const entry of Array.isArray(value) ? value : []) {
    if (!isObject(entry)) continue;
    const id = nonBlank(entry.id);
    const nodeId = nonBlank(entry.nodeId);
    const sourceVersionId = nonBlank(entry.sourceVersionId);
    if (!id || !nodeId || !sourceVersionId || !dispositions.has(entry.disposition as string) || out.some((d) => d.id === id)) continue;
    const decision: ReviewDecision = {
      id,
      nodeId,
      sourceVersionId,
      disposition: entry.disposition as ReviewDecision['disposition'],
      reason: typeof entry.reason === 'string' ? entry.reason : '',
      createdAt: typeof entry.createdAt === 'number' && Number.isFinite(entry.createdAt) ? entry.createdAt : 0,
    };
    if (nonBlank(entry.taskThreadId)) decision.taskThreadId = nonBlank(entry.taskThreadId)!;
    if (nonBlank(entry.sourceReviewArtifactId)) decision.sourceReviewArtifactId = nonBlank(entry.sourceReviewArtifactId)!;
    out.push(decision);
  }
  return out;
}

// ---- text notes, documents and placement ------------------------------------------------

/** A new note's data holding the markdown, fed into generation nodes by default. */
export const textNoteData = (markdown: string, now: number): Data => ({ ...createNoteDocument(markdown, now), transmitDefault: true });

export const textNoteMarkdown = (data: Data): string => {
  const markdown = activeRevision(data)?.markdown;
  return typeof markdown === 'string' ? markdown : '';
};

/** The first text note feeding the node. */
export function boundTextNodeOf(nodeId: string, nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[]): string | undefined {
  const byId = nodeIndexOf(nodes);
  return edges.find((e) => e.target === nodeId && byId.get(e.source)?.type === 'textNode')?.source;
}

/** The prompt composition over the node's own inputs only, which is all it reads. */
export function promptComposition(nodeId: string, nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[]) {
  const incoming = edgesInto(edges, nodeId);
  const byId = nodeIndexOf(nodes);
  const sources = incoming.map((e) => byId.get(e.source)).filter((n): n is ZezazeNode => n !== undefined);
  return collectPromptSlots(nodeId, sources, incoming);
}

