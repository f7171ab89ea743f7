// Node passports: compact, versioned descriptions of a node and of a node type
// for the agent, the two requests a production document sends the agent, and
// the in-memory queue the agent panel drains.
import { activeOf } from '../../production/model';
import { fnv1aHex } from '../../shell/text/fnv1a';
import { getGenerationInputSlots, getNodeCatalogueEntry, nodeTitle } from './catalogue';
import { collectPromptSlots } from './promptSlots';
import { relationsOf } from './relationships';
import type { ZezazeEdge, ZezazeNode } from './types';

export const passportSchemaVersion = 2;

type Data = Record<string, unknown>;

const categories: Record<string, string> = {
  textNode: 'text',
  creativeScriptNode: 'formal-content',
  storyboardWorkbenchNode: 'workbench',
  shotBridgeNode: 'workbench',
  storyboardGenNode: 'generation-task',
  imageNode: 'generation-task',
  videoGenNode: 'generation-task',
  musicGenNode: 'generation-task',
  ttsGenNode: 'generation-task',
  uploadNode: 'media-asset',
  uploadVideoNode: 'media-asset',
  uploadAudioNode: 'media-asset',
  exportImageNode: 'media-asset',
  exportVideoNode: 'media-asset',
  exportMusicNode: 'media-asset',
  exportTtsNode: 'media-asset',
  storyboardNode: 'asset-collection',
  director3dNode: 'spatial-tool',
  groupNode: 'organization',
};
const runnableTypes = new Set(['storyboardGenNode', 'imageNode', 'videoGenNode', 'musicGenNode', 'ttsGenNode']);
const categoryOf = (type: string) => categories[type] ?? 'media-asset';

export interface NodeTypePassport {
  passportSchemaVersion: number;
  typeKey: string;
  category: string;
  menuLabelKey: string;
  canCreateConnections: boolean;
  canReceiveConnections: boolean;
  relationInputs: string[];
  relationOutputs: string[];
  canRun: boolean;
  agentAccess: { canReadSummary: boolean; canReadDetails: boolean; canUpdate: boolean; canRun: boolean };
}

export function buildNodeTypePassport(type: string): NodeTypePassport {
  const entry = getNodeCatalogueEntry(type);
  const category = categoryOf(type);
  const canRun = runnableTypes.has(type);
  return {
    passportSchemaVersion,
    typeKey: type,
    category,
    menuLabelKey: entry?.menuLabelKey ?? '',
    canCreateConnections: entry?.connectivity.sourceHandle === true,
    canReceiveConnections: entry?.connectivity.targetHandle === true,
    relationInputs: [...(entry?.connectivity.relationInputs ?? [])],
    relationOutputs: [...(entry?.connectivity.relationOutputs ?? [])],
    canRun,
    agentAccess: { canReadSummary: true, canReadDetails: category !== 'organization', canUpdate: category !== 'media-asset', canRun },
  };
}

export interface PassportScope {
  kind: string;
  id: string;
  label: string;
}
export interface RelationSummaryEntry {
  nodeId: string;
  roles: string[];
  actions: string[];
  health: string;
  sourceRevisionId?: string;
  targetRevisionId?: string;
}
export interface NodePassport {
  passportSchemaVersion: number;
  nodeId: string;
  typeKey: string;
  displayName: string;
  category: string;
  documentKind?: string;
  currentRevisionId?: string;
  lifecycleStatus: string;
  contentFingerprint: string;
  availableScopes: PassportScope[];
  relationSummary: { incoming: RelationSummaryEntry[]; outgoing: RelationSummaryEntry[] };
  warnings: string[];
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const list = (v: unknown): Data[] => (Array.isArray(v) ? v.filter((x): x is Data => !!x && typeof x === 'object') : []);
const revisionsDoc = (data: Data) => ({ activeRevisionId: text(data.activeRevisionId), revisions: list(data.revisions) as (Data & { id: string })[] });

type ActiveRevision = ReturnType<typeof activeRevisionOf>;
const activeRevisionOf = (data: Data) => activeOf(revisionsDoc(data));

function lifecycle(node: ZezazeNode, active: ActiveRevision): { status: string; revisionId?: string; warnings: string[] } {
  const data = node.data ?? {};
  const warnings = list(data.projectMemoryReviewFlags).some((f) => f.status === 'needs-review') ? ['project-memory-changed'] : [];
  const type = node.type ?? '';
  if (type === 'textNode') return { status: active ? text(active.status) : 'empty', revisionId: active?.id, warnings };
  if (type === 'creativeScriptNode' || type === 'storyboardWorkbenchNode') {
    const status = !active ? 'empty' : data.approvedRevisionId === active.id ? 'approved' : text(active.status);
    if (type === 'storyboardWorkbenchNode' && active) {
      const records = (data.productionByRowId ?? {}) as Record<string, Data>;
      const inReview = list(active.rows).filter((row) => records[text(row.id)]?.status === 'review').length;
      if (inReview > 0) warnings.push(`${inReview}-video-candidates-awaiting-review`);
    }
    return { status, revisionId: active?.id, warnings };
  }
  if (data.isGenerating === true) return { status: 'running', warnings };
  if (text(data.generationError)) return { status: 'failed', warnings: [...warnings, 'generation-failed'] };
  if (['videoUrl', 'imageUrl', 'audioUrl'].some((k) => typeof data[k] === 'string')) return { status: 'available', warnings };
  return { status: runnableTypes.has(type) ? 'draft' : 'ready', warnings };
}

function fingerprintContent(node: ZezazeNode, active: ActiveRevision, nodes: readonly ZezazeNode[] | undefined, edges: readonly ZezazeEdge[]): unknown {
  const data = node.data ?? {};
  const type = node.type ?? '';
  if (type === 'textNode') return { revisionId: active?.id ?? '', markdown: text(active?.markdown) };
  if (type === 'creativeScriptNode') {
    return {
      documentKind: text(data.documentKind),
      revisionId: active?.id ?? '',
      title: text(active?.title),
      sections: list(active?.sections).map((s) => [text(s.id), text(s.content)]),
      shots: list(active?.shots).map((s) => [s.shotId, s.displayNumber, s.scene, s.action, s.dialogue, s.emotion, s.visualIntent].map(text)),
    };
  }
  if (type === 'storyboardWorkbenchNode') {
    return { revisionId: active?.id ?? '', rows: list(active?.rows).map((r) => [r.id, r.shotRevisionId, r.visualDescription, r.videoPrompt].map(text)) };
  }
  const own = text(data.prompt);
  const slots = getGenerationInputSlots(type).length > 0 && nodes ? collectPromptSlots(node.id, nodes, edges).orderedTransmitPrompts : '';
  const content: Data = { prompt: slots || own };
  if (Array.isArray(data.frames)) content.frames = data.frames.map((f) => (f && typeof f === 'object' ? (f as Data).description : f));
  content.resultKind = data.resultKind;
  content.generationExternalTaskId = data.generationExternalTaskId;
  return content;
}

function scopesOf(node: ZezazeNode, active: ActiveRevision, shownName: string): PassportScope[] {
  const data = node.data ?? {};
  const type = node.type ?? '';
  if (type === 'creativeScriptNode') {
    if (data.documentKind === 'shot-script') return list(active?.shots).map((s) => ({ kind: 'shot', id: text(s.shotId), label: text(s.displayNumber) || text(s.shotId) }));
    return list(active?.sections).map((s) => ({ kind: 'section', id: text(s.id), label: text(s.title) || text(s.id) }));
  }
  if (type === 'storyboardWorkbenchNode') return list(active?.rows).map((r) => ({ kind: 'shot', id: text(r.id), label: text(r.shotNumber) || text(r.id) }));
  if ((type === 'storyboardGenNode' || type === 'storyboardNode') && Array.isArray(data.frames)) {
    return data.frames.map((_, i) => ({ kind: 'frame', id: String(i), label: String(i + 1) }));
  }
  return [{ kind: 'node', id: node.id, label: shownName }];
}

function relationSummary(nodeId: string, edges: readonly ZezazeEdge[]) {
  const entry = (edge: ZezazeEdge, incoming: boolean): RelationSummaryEntry => {
    const relations = relationsOf(edge);
    const out: RelationSummaryEntry = {
      nodeId: incoming ? edge.source : edge.target,
      roles: relations.map((r) => r.role),
      actions: relations.map((r) => r.action ?? 'reference'),
      health: relations[0]?.health ?? 'healthy',
    };
    const key = incoming ? 'sourceRevisionId' : 'targetRevisionId';
    const revision = relations.find((r) => r[key])?.[key];
    if (revision) out[key] = revision;
    return out;
  };
  const incoming: RelationSummaryEntry[] = [];
  const outgoing: RelationSummaryEntry[] = [];
  for (const edge of edges) if (relationsOf(edge).length > 0 && edge.target === nodeId) incoming.push(entry(edge, true));
  for (const edge of edges) if (relationsOf(edge).length > 0 && edge.source === nodeId) outgoing.push(entry(edge, false));
  return { incoming, outgoing };
}

/** FNV-1a over the JSON text, one code point at a time, eight hex digits. */
export const contentFingerprint = (content: unknown) =>
  fnv1aHex(JSON.stringify({ shapeVersion: passportSchemaVersion, content }), { walk: 'code-point-first-unit', padded: true });

export function buildNodePassport(node: ZezazeNode, edges: readonly ZezazeEdge[], nodes?: readonly ZezazeNode[]): NodePassport {
  const type = node.type ?? '';
  const displayName = nodeTitle(type, node.data ?? {});
  const active = activeRevisionOf(node.data ?? {});
  const state = lifecycle(node, active);
  const passport: NodePassport = {
    passportSchemaVersion,
    nodeId: node.id,
    typeKey: type,
    displayName,
    category: categoryOf(type),
    lifecycleStatus: state.status,
    contentFingerprint: contentFingerprint(fingerprintContent(node, active, nodes, edges)),
    availableScopes: scopesOf(node, active, displayName),
    relationSummary: relationSummary(node.id, edges),
    warnings: state.warnings,
  };
  if (type === 'creativeScriptNode') passport.documentKind = text(node.data?.documentKind);
  if (state.revisionId !== undefined) passport.currentRevisionId = state.revisionId;
  return passport;
}

// ---- agent requests ---------------------------------------------------------------------

export interface ZezazeNodeRequest {
  id: string;
  projectId: string;
  action: 'continue-creative-document' | 'revise-storyboard-shot';
  source: NodePassport;
  scope: Record<string, string>;
  contentSnapshot: string;
  userInstruction?: string;
  createdAt: number;
}

export function buildDocumentContinuationRequest(projectId: string, node: ZezazeNode, edges: readonly ZezazeEdge[], now = Date.now()): ZezazeNodeRequest {
  if (node.type !== 'creativeScriptNode') throw new Error('A document-continuation request must start from a creative document.');
  const active = activeOf(revisionsDoc(node.data ?? {}));
  const contentSnapshot = JSON.stringify({
    documentKind: node.data.documentKind,
    title: active?.title,
    status: active?.status,
    sections: active?.sections,
    shots: active?.shots ?? [],
    references: active?.references,
  });
  return {
    id: crypto.randomUUID(),
    projectId,
    action: 'continue-creative-document',
    source: buildNodePassport(node, edges),
    scope: { kind: 'node', nodeId: node.id },
    contentSnapshot,
    createdAt: now,
  };
}

export function buildStoryboardShotRevisionRequest(
  projectId: string,
  node: ZezazeNode,
  edges: readonly ZezazeEdge[],
  rowId: string,
  instruction: string,
  now = Date.now(),
): ZezazeNodeRequest {
  if (node.type !== 'storyboardWorkbenchNode') throw new Error('A storyboard revision request must start from a workbench node.');
  const userInstruction = instruction.trim();
  if (!userInstruction) throw new Error('A storyboard revision request needs an instruction.');
  const active = activeOf(revisionsDoc(node.data ?? {}));
  if (!active || !list(active.rows).some((r) => r.id === rowId)) throw new Error('The storyboard shot no longer exists.');
  return {
    id: crypto.randomUUID(),
    projectId,
    action: 'revise-storyboard-shot',
    source: buildNodePassport(node, edges),
    scope: { kind: 'workbench-shot', nodeId: node.id, rowId, revisionId: active.id },
    contentSnapshot: JSON.stringify({ revisionId: active.id, rows: active.rows }),
    userInstruction,
    createdAt: now,
  };
}

type RequestListener = (request: ZezazeNodeRequest) => void;
const queued = new Map<string, ZezazeNodeRequest>();
const listeners = new Set<RequestListener>();

/** Requests wait here, in memory only, until the agent panel of their project takes them. */
export const zezazeNodeRequestQueue = {
  enqueue(request: ZezazeNodeRequest): void {
    queued.set(request.id, request);
    for (const listener of [...listeners]) listener(request);
    window.dispatchEvent(new CustomEvent('sidebar:open-panel', { detail: { panelId: 'zezazeAgent' } }));
  },
  pendingForProject: (projectId: string): ZezazeNodeRequest[] => [...queued.values()].filter((r) => r.projectId === projectId),
  resolve(requestId: string): void {
    queued.delete(requestId);
  },
  subscribe(listener: RequestListener): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
};
