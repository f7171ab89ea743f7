// Node passports: compact, versioned descriptions of a node and of a node type
// for the agent (what a type adds, its category, status, content and parts,
// comes from its passport facts), the requests a node sends the agent, and the
// in-memory queue the agent panel drains.
import { fnv1aHex } from '../../shell/text/fnv1a';
import { getGenerationInputSlots, getNodeCatalogueEntry, nodeTitle, traitsOf } from './catalogue';
import type { PassportScope } from './nodeDefinition';
import { collectPromptSlots } from './promptSlots';
import { relationsOf } from './relationships';
import type { ZezazeEdge, ZezazeNode } from './types';

export type { PassportFacts, PassportScope } from './nodeDefinition';

export const passportSchemaVersion = 2;

type Data = Record<string, unknown>;

const factsOf = (type: string) => traitsOf(type).passport;
const categoryOf = (type: string) => factsOf(type)?.category ?? 'media-asset';
const runnable = (type: string) => factsOf(type)?.runnable === true;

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
  const canRun = runnable(type);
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

function lifecycle(node: ZezazeNode): { status: string; revisionId?: string; warnings: string[] } {
  const data = node.data ?? {};
  const warnings = list(data.projectMemoryReviewFlags).some((f) => f.status === 'needs-review') ? ['project-memory-changed'] : [];
  const type = node.type ?? '';
  const own = factsOf(type)?.lifecycle?.(data);
  if (own) return { status: own.status, revisionId: own.revisionId, warnings: [...warnings, ...(own.warnings ?? [])] };
  if (data.isGenerating === true) return { status: 'running', warnings };
  if (text(data.generationError)) return { status: 'failed', warnings: [...warnings, 'generation-failed'] };
  if (['videoUrl', 'imageUrl', 'audioUrl'].some((k) => typeof data[k] === 'string')) return { status: 'available', warnings };
  return { status: runnable(type) ? 'draft' : 'ready', warnings };
}

function fingerprintContent(node: ZezazeNode, nodes: readonly ZezazeNode[] | undefined, edges: readonly ZezazeEdge[]): unknown {
  const data = node.data ?? {};
  const type = node.type ?? '';
  const content = factsOf(type)?.content;
  if (content) return content(data);
  const own = text(data.prompt);
  const slots = getGenerationInputSlots(type).length > 0 && nodes ? collectPromptSlots(node.id, nodes, edges).orderedTransmitPrompts : '';
  const made: Data = { prompt: slots || own };
  if (Array.isArray(data.frames)) made.frames = data.frames.map((f) => (f && typeof f === 'object' ? (f as Data).description : f));
  made.resultKind = data.resultKind;
  made.generationExternalTaskId = data.generationExternalTaskId;
  return made;
}

const scopesOf = (node: ZezazeNode, shownName: string): PassportScope[] =>
  factsOf(node.type ?? '')?.scopes?.(node.data ?? {}) ?? [{ kind: 'node', id: node.id, label: shownName }];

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
  const state = lifecycle(node);
  const passport: NodePassport = {
    passportSchemaVersion,
    nodeId: node.id,
    typeKey: type,
    displayName,
    category: categoryOf(type),
    lifecycleStatus: state.status,
    contentFingerprint: contentFingerprint(fingerprintContent(node, nodes, edges)),
    availableScopes: scopesOf(node, displayName),
    relationSummary: relationSummary(node.id, edges),
    warnings: state.warnings,
  };
  const documentKind = factsOf(type)?.documentKind;
  if (documentKind) passport.documentKind = documentKind(node.data ?? {});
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
