// Between the store's record and the open document: decoding a stored project
// (never failing: each malformed part takes its default) and building the save
// request of a document (pooled media, encoded history, delta or full rows).
import type { ProjectDeltaPayload, ProjectFullSave, ProjectRecord, V2EdgeRow, V2NodeRow } from '../../shell/host';
import { completeLegacyInputSlots } from '../model/restoreEdges';
import { isRecord, type GraphSnapshot, type Viewport, type ZezazeEdge, type ZezazeNode } from '../model/types';
import { defaultViewport, emptyHistory, type AtomicZezazeChange, type ProjectDocument, type ProjectHistory } from '../projects/document';
import { computeProjectDelta } from './fingerprint';
import { capHistory, decodeProjectHistory, encodeProjectHistory, historyTextSteps, snapshotText } from './historyCodec';
import { poolMediaUrls, resolvePooledMediaUrls } from './media';

/** Longer history texts are not parsed on open (only their image pool is scanned), to keep opening fast. */
export const maxParsedHistoryLength = 1_500_000;

function parseJson(text: unknown): unknown {
  if (typeof text !== 'string') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    // not JSON reads as absent
    return undefined;
  }
}

/** The `imagePool` array of a history text, found without parsing the whole text; [] when there is none. */
export function scanImagePool(text: string): unknown[] {
  const key = text.indexOf('"imagePool"');
  if (key < 0) return [];
  const start = text.indexOf('[', key);
  if (start < 0) return [];
  let depth = 0;
  let inString = false;
  for (let i = start; i < text.length; i++) {
    const c = text[i];
    if (inString) {
      if (c === '\\') i++;
      else if (c === '"') inString = false;
    } else if (c === '"') inString = true;
    else if (c === '[') depth++;
    else if (c === ']' && --depth === 0) {
      const parsed = parseJson(text.slice(start, i + 1));
      return Array.isArray(parsed) ? parsed : [];
    }
  }
  return [];
}

const isGraph = (v: unknown): v is GraphSnapshot => isRecord(v) && Array.isArray(v.nodes) && Array.isArray(v.edges);

/** Keeps a stored agent change only in its full shape, with exactly its four keys. */
function retainedAgentChange(value: unknown): AtomicZezazeChange | undefined {
  if (!isRecord(value) || typeof value.operationId !== 'string') return undefined;
  if (value.status !== 'applied' && value.status !== 'undone') return undefined;
  if (!isGraph(value.before) || !isGraph(value.after)) return undefined;
  return { operationId: value.operationId, status: value.status, before: value.before, after: value.after };
}

const integer = (v: unknown, fallback = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const textOr = (v: unknown, fallback = '') => (typeof v === 'string' ? v : fallback);

function viewportFrom(value: unknown): Viewport {
  if (!isRecord(value)) return defaultViewport();
  const n = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) ? v : d);
  return { x: n(value.x, 0), y: n(value.y, 0), zoom: n(value.zoom, 1) };
}

export function parseProjectRecord(record: ProjectRecord): ProjectDocument {
  const nodesValue = parseJson(record.nodesJson);
  const edgesValue = parseJson(record.edgesJson);
  const decisions = parseJson(record.decisionRecordsJson ?? '[]');
  const receipts = parseJson(record.operationReceiptsJson ?? '[]');
  const nodes = (Array.isArray(nodesValue) ? nodesValue : []) as ZezazeNode[];
  const edges = (Array.isArray(edgesValue) ? edgesValue : []) as ZezazeEdge[];
  const historyText = textOr(record.historyJson);
  const provisionalPool = scanImagePool(historyText);

  let history: ProjectHistory = emptyHistory();
  let pool: unknown[] = provisionalPool;
  if (historyText.length <= maxParsedHistoryLength) {
    const parsed = parseJson(historyText);
    const doc = isRecord(parsed) ? parsed : {};
    const agentChange = retainedAgentChange(doc.agentChange);
    const decoded = decodeProjectHistory(doc);
    history = decoded
      ? { past: decoded.past, future: decoded.future }
      : { past: Array.isArray(doc.past) ? doc.past : [], future: Array.isArray(doc.future) ? doc.future : [] };
    if (agentChange) history.agentChange = agentChange;
    if (Array.isArray(doc.imagePool)) pool = doc.imagePool;
  }

  const resolved = resolvePooledMediaUrls(nodes, history, pool);
  return {
    id: textOr(record.id),
    name: textOr(record.name),
    createdAt: integer(record.createdAt),
    updatedAt: integer(record.updatedAt),
    nodeCount: resolved.nodes.length,
    color: textOr(record.color),
    nodes: resolved.nodes,
    edges: completeLegacyInputSlots(resolved.nodes, edges),
    viewport: viewportFrom(parseJson(record.viewportJson)),
    history: resolved.history,
    imagePool: pool.filter((p): p is string => typeof p === 'string'),
    decisionRecords: Array.isArray(decisions) ? decisions : [],
    operationReceipts: Array.isArray(receipts) ? receipts : [],
  };
}

export interface SaveRequest {
  /** The pooled graph: what the store receives and the baseline compares with. */
  nodes: ZezazeNode[];
  edges: ZezazeEdge[];
  delta?: ProjectDeltaPayload;
  viewportJson: string;
  /** The media pool the pooled nodes refer to; it is stored with the history. */
  pool: string[];
  /** The history's text, built on first use (for a large canvas it is the largest part of a save). */
  historyText: () => string;
  decisionRecordsJson: string;
  operationReceiptsJson: string;
}

/** Pools the media and asks for a delta (which moves the baseline when there is one); the history is encoded when asked for. */
export function buildSaveRequest(doc: ProjectDocument, pooled: PooledDocument = pooledDocument(doc)): SaveRequest {
  const { nodes, pool, historyText } = pooled;
  const edges = doc.edges;
  return {
    nodes,
    edges,
    delta: computeProjectDelta(doc.id, nodes, edges, doc.updatedAt),
    viewportJson: JSON.stringify(doc.viewport ?? defaultViewport()),
    pool,
    historyText,
    decisionRecordsJson: JSON.stringify(doc.decisionRecords ?? []),
    operationReceiptsJson: JSON.stringify(doc.operationReceipts ?? []),
  };
}

export interface PooledDocument {
  nodes: ZezazeNode[];
  pool: string[];
  historyText: () => string;
  /** The history text's costly work in small steps; after them `historyText` only joins their results. */
  historySteps: () => Generator<void>;
}

/** The document's nodes with their media pooled, the pool, and the history's text on first use. */
export function pooledDocument(doc: ProjectDocument): PooledDocument {
  const history = doc.history ?? emptyHistory();
  const kept = capHistory(history.past ?? [], history.future ?? []);
  const pooled = poolMediaUrls(doc.nodes, { ...kept, ...(history.agentChange ? { agentChange: history.agentChange } : {}) });
  const { past, future, agentChange } = pooled.history;
  let historyJson: string | undefined;
  return {
    nodes: pooled.nodes,
    pool: pooled.pool,
    historyText: () => (historyJson ??= historyTextOf(pooled.history, pooled.pool)),
    historySteps: () => historyTextSteps(past, future, agentChange ? [agentChange.before, agentChange.after] : []),
  };
}

function historyTextOf(history: ProjectHistory, pool: readonly string[]): string {
  const encoded = encodeProjectHistory(history.past, history.future);
  const change = history.agentChange;
  // Written by hand so whole snapshots (the base, the agent change) join stored record texts.
  return (
    `{"version":${encoded.version},"base":${snapshotText(encoded.base)},"past":${JSON.stringify(encoded.past)},` +
    `"future":${JSON.stringify(encoded.future)}` +
    (change
      ? `,"agentChange":{"operationId":${JSON.stringify(change.operationId)},"status":${JSON.stringify(change.status)},` +
        `"before":${snapshotText(change.before)},"after":${snapshotText(change.after)}}`
      : '') +
    `,"imagePool":${JSON.stringify(pool)}}`
  );
}

const orNull = <T>(v: T | undefined | null): T | null => (v === undefined ? null : v);

export function nodeRow(node: ZezazeNode): V2NodeRow {
  return {
    nodeId: node.id,
    nodeType: node.type ?? '',
    positionX: node.position.x,
    positionY: node.position.y,
    width: orNull(node.width),
    height: orNull(node.height),
    parentId: orNull(node.parentId),
    dataJson: node.data === undefined ? '{}' : JSON.stringify(node.data),
  };
}

export function edgeRow(edge: ZezazeEdge): V2EdgeRow {
  return {
    edgeId: edge.id,
    source: edge.source,
    target: edge.target,
    sourceHandle: orNull(edge.sourceHandle),
    targetHandle: orNull(edge.targetHandle),
    type: orNull(edge.type),
    dataJson: edge.data === undefined ? '{}' : JSON.stringify(edge.data),
  };
}

export function fullSaveOf(doc: ProjectDocument, request: SaveRequest, designerJson: string): ProjectFullSave {
  return {
    projectId: doc.id,
    name: doc.name,
    createdAt: doc.createdAt,
    updatedAt: doc.updatedAt,
    nodeCount: doc.nodeCount,
    viewportJson: request.viewportJson,
    historyJson: request.historyText(),
    designerJson,
    color: doc.color,
    decisionRecordsJson: request.decisionRecordsJson,
    operationReceiptsJson: request.operationReceiptsJson,
    nodes: request.nodes.map(nodeRow),
    edges: request.edges.map(edgeRow),
  };
}
