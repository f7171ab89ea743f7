// The poll loop: one per generating result node, every 1,400 ms (woken with the
// other loops on a 200 ms grid) until the job ends, with no overall limit. It alone settles a job: it keeps the result,
// records history and consumption, writes the outcome into the result node and
// the run receipt into the node that produced it. Jobs survive reloads because
// their ids live in the node data.
import { ignore, openErrorDialog, toUserFacingError, runtimeSessionId } from '../../shell/errors';
import { translate } from '../../shell/i18n';
import { takeCodePoints } from '../../shell/text/codePoints';
import {
  buildProviderTaskList,
  generationErrorReport,
  normaliseCost,
  readProviderTaskList,
  recordConsumption,
  type NormalisedCost,
} from '../../library';
import { markKeyframeCandidate, markKeyframeNeedsRework, markVideoResultCandidate, normalizeProductionReferences } from '../../documents';
import { setApiKey, type GenerationJobSnapshot } from '../../shell/host';
import type { GenerationRunnerRegistry, PollResult } from '../runners';
import {
  clearedJobFields,
  persistImageResult,
  persistMusicResult,
  persistTtsResult,
  persistVideoResult,
  settlementFields,
  type GraphEdge,
  type GraphNode,
  type NodeUpdate,
  type PersistContext,
} from './resultPersistence';

export const pollIntervalMs = 1_400;
export const promptPreviewLimit = 50;

export const resultNodeTypes = ['exportImageNode', 'exportVideoNode', 'exportMusicNode', 'exportTtsNode'] as const;
const producerTypes = new Set(['imageNode', 'videoGenNode', 'musicGenNode', 'ttsGenNode']);
const finalStatuses = new Set(['succeeded', 'failed', 'not_found']);

export interface UpdateOptions {
  history?: 'skip';
  graph?: 'skip';
}

/** What the loop needs of the canvas store; the app hands the store in, a test its own graph. */
export interface PollingCanvas {
  getNodes: () => GraphNode[];
  getEdges: () => GraphEdge[];
  /** Several nodes' data patches as one change of the store. */
  updateNodesData: (patches: Record<string, NodeUpdate>, options?: UpdateOptions) => void;
}

export interface PollingEnvironment {
  canvas: PollingCanvas;
  runners: GenerationRunnerRegistry;
  activeApiKey: (providerId: string) => string | undefined;
  project?: () => { id?: string; name?: string };
  sleep?: (ms: number) => Promise<void>;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
/** Loops wake on a shared grid of this step: dozens of loops cost a few timers a round, not one each. */
export const pollWakeStepMs = 200;
const wakeSlots = new Map<number, (() => void)[]>();

/** Sleeps at least `ms`, waking with every other loop due in the same slot of the grid. */
export function sleepOnPollGrid(ms: number): Promise<void> {
  const slot = Math.ceil((Date.now() + ms) / pollWakeStepMs) * pollWakeStepMs;
  return new Promise((resolve) => {
    const waiting = wakeSlots.get(slot);
    if (waiting) return void waiting.push(resolve);
    const wake = [resolve];
    wakeSlots.set(slot, wake);
    setTimeout(() => {
      wakeSlots.delete(slot);
      for (const run of wake) run();
    }, slot - Date.now());
  });
}

export const runnerForNodeType = (type: string | undefined): string =>
  type === 'exportVideoNode' ? 'video' : type === 'exportMusicNode' ? 'music' : type === 'exportTtsNode' ? 'tts' : 'image';

const mediaTypeOfRunner = (runner: string) => runner;

export const splitJobIds = (jobId: string): string[] =>
  jobId
    .split(',')
    .map((id) => id.trim())
    .filter(Boolean);

/** Nodes the loop should follow: result nodes generating with a job id. */
export function selectGeneratingNodes(nodes: GraphNode[]): GraphNode[] {
  return nodes.filter((n) => (resultNodeTypes as readonly string[]).includes(n.type ?? '') && n.data.isGenerating === true && text(n.data.generationJobId) !== '');
}

/** The receipt update of the node that produced a result, or undefined when there is none. */
export function buildGenerationRunReceipt(
  nodes: GraphNode[],
  edges: GraphEdge[],
  resultNodeId: string,
  receipt: { status: 'running' | 'failed' | 'succeeded'; taskId?: string; startedAt: number; completedAt?: number; error?: string },
): { nodeId: string; data: NodeUpdate } | undefined {
  const result = nodes.find((n) => n.id === resultNodeId);
  let producerId = text(result?.data.generationSourceNodeId).trim();
  if (!producerId) {
    const edge = edges.find((e) => e.target === resultNodeId && producerTypes.has(nodes.find((n) => n.id === e.source)?.type ?? ''));
    producerId = edge?.source ?? '';
  }
  const producer = nodes.find((n) => n.id === producerId);
  if (!producer || !producerTypes.has(producer.type ?? '')) return undefined;
  return { nodeId: producer.id, data: { generationRunReceipt: { ...receipt, resultNodeId } } };
}

function consumptionEntry(
  node: GraphNode,
  mediaType: string,
  cost: NormalisedCost,
  snapshot: GenerationJobSnapshot | undefined,
  taskId: string | undefined,
  success: boolean,
  completedAt: number,
  errorCategory?: string,
) {
  const d = node.data;
  const startedAt = typeof d.generationStartedAt === 'number' ? d.generationStartedAt : Date.now();
  const prompt = text(d.prompt);
  const settlement = settlementFields(snapshot);
  return {
    taskId: taskId || text(d.generationJobId) || `${node.id}:${startedAt}`,
    mediaType,
    modelId: text(d.generationModelId) || text(d.model) || `${text(d.generationProviderId)}/${text(d.generationModelDisplayName)}`,
    modelDisplayName: text(d.generationModelDisplayName) || 'unknown',
    providerId: text(d.generationProviderId) || 'unknown',
    cost: cost.cost,
    channelGroup: settlement.generationChannelGroup as string | undefined,
    providerDurationSeconds: settlement.generationProviderDurationSeconds as number | undefined,
    refunded: settlement.generationRefunded as boolean | undefined,
    refundedAmount: settlement.generationRefundedAmount as number | undefined,
    resolution: text(d.generationResolution) || undefined,
    nodeId: node.id,
    source: d.generationRequestedBy === 'task' ? ('agent' as const) : ('zezaze' as const),
    conversationId: text(d.agentTaskThreadId) || undefined,
    runId: text(d.agentTaskId) || undefined,
    stepId: text(d.agentTaskStepId) || undefined,
    startedAt,
    completedAt,
    success,
    errorCategory,
    promptPreview: prompt ? takeCodePoints(prompt, promptPreviewLimit) : undefined,
  };
}

/** Records consumption, ended at `completedAt`, and answers the cost the node settles with. */
function settleConsumption(
  node: GraphNode,
  runner: string,
  ids: string[],
  answers: (PollResult | undefined)[],
  leading: GenerationJobSnapshot,
  success: boolean,
  completedAt = Date.now(),
): NormalisedCost {
  const mediaType = mediaTypeOfRunner(runner);
  if (runner === 'music' && ids.length > 1) {
    const snapshots = answers.map((a) => a?.raw);
    const costs = snapshots.map((s) => normaliseCost(s?.cost));
    const total = costs.every((c) => c.status === 'actual') ? costs.reduce((sum, c) => sum + (c.cost ?? 0), 0) : undefined;
    snapshots.forEach((s, i) => {
      const ok = s?.status === 'succeeded';
      recordConsumption(consumptionEntry(node, 'music', costs[i]!, s, s?.job_id || ids[i], ok, completedAt, ok ? undefined : s?.status));
    });
    return normaliseCost(total);
  }
  const cost = normaliseCost(leading.cost);
  recordConsumption(consumptionEntry(node, mediaType, cost, leading, undefined, success, completedAt, success ? undefined : leading.status));
  return cost;
}

/**
 * The writes that settle a job, gathered so that the canvas takes them as one
 * change: one render and one save, and no undo step (a result is no edit of the
 * user's). Each write is seen by the ones after it, as if it had landed.
 */
interface Settlement {
  nodes: GraphNode[];
  patches: Record<string, NodeUpdate>;
  /** Whether any write changes what the graph draws (a data-only write does not). */
  redraw: boolean;
}

const settlementOn = (nodes: GraphNode[]): Settlement => ({ nodes, patches: {}, redraw: false });

function settle(settlement: Settlement, nodeId: string, patch: NodeUpdate, redraw: boolean): void {
  settlement.patches[nodeId] = { ...settlement.patches[nodeId], ...patch };
  settlement.nodes = settlement.nodes.map((n) => (n.id === nodeId ? { ...n, data: { ...n.data, ...patch } } : n));
  settlement.redraw ||= redraw;
}

function commitSettlement(env: PollingEnvironment, settlement: Settlement): void {
  if (Object.keys(settlement.patches).length === 0) return;
  env.canvas.updateNodesData(settlement.patches, settlement.redraw ? { history: 'skip' } : { history: 'skip', graph: 'skip' });
}

/** Production-table rows follow their results; those writes change the graph. */
function settleProductionUpdates(settlement: Settlement, updates: readonly { nodeId: string; data: NodeUpdate }[]) {
  for (const update of updates) settle(settlement, update.nodeId, update.data, true);
}

const productionReferences = (node: GraphNode) => normalizeProductionReferences(node.data.agentProductionReferences);
const externalTaskId = (node: GraphNode) => text(node.data.generationExternalTaskId) || undefined;

function settleRunReceipt(env: PollingEnvironment, settlement: Settlement, node: GraphNode, status: 'succeeded' | 'failed', error?: string) {
  const receipt = buildGenerationRunReceipt(settlement.nodes, env.canvas.getEdges(), node.id, {
    status,
    taskId: text(node.data.generationJobId),
    startedAt: typeof node.data.generationStartedAt === 'number' ? node.data.generationStartedAt : Date.now(),
    completedAt: Date.now(),
    ...(error ? { error } : {}),
  });
  if (receipt) settle(settlement, receipt.nodeId, receipt.data, false);
}

async function finishSuccess(env: PollingEnvironment, node: GraphNode, runner: string, ids: string[], answers: (PollResult | undefined)[], leading: GenerationJobSnapshot) {
  const tasks = buildProviderTaskList(ids, answers.map((a) => a?.raw), readProviderTaskList(node.data.generationProviderTasks));
  // One measured time: the node, its history row and its usage record all read this end.
  const completedAt = Date.now();
  const cost = settleConsumption(node, runner, ids, answers, leading, true, completedAt);
  const startedAt = node.data.generationStartedAt;
  const durationSeconds = typeof startedAt === 'number' ? (completedAt - startedAt) / 1000 : 0;
  const ctx: PersistContext = {
    node,
    nodeId: node.id,
    nodes: env.canvas.getNodes(),
    edges: env.canvas.getEdges(),
    data: node.data,
    cost,
    durationSeconds,
    snapshot: leading,
    snapshots: answers.map((a) => a?.raw).filter((s): s is GenerationJobSnapshot => !!s),
    allFinal: true,
    project: env.project?.(),
  };
  let update: NodeUpdate;
  if (runner === 'video') update = await persistVideoResult(ctx);
  else if (runner === 'music') update = await persistMusicResult(ctx);
  else if (runner === 'tts') update = await persistTtsResult(ctx);
  else update = (await persistImageResult(ctx, (source, metadata) => import('../../shell/host').then((h) => h.imageCommandsGateway.embedStoryboardImageMetadata(source, metadata)))).nodeDataUpdates;
  // The node may have gone while the result was being kept.
  const nodes = env.canvas.getNodes();
  if (!nodes.some((n) => n.id === node.id)) return;
  const settlement = settlementOn(nodes);
  settle(settlement, node.id, update, true);
  if (runner === 'video') {
    settleProductionUpdates(settlement, markVideoResultCandidate(settlement.nodes, node.id, { ...node.data, ...update }));
  } else if (runner === 'image' && text(node.data.generationSourceType) !== 'storyboardGen') {
    settleProductionUpdates(settlement, markKeyframeCandidate(settlement.nodes, node.id, productionReferences(node), { taskId: externalTaskId(node), actualCost: cost.cost }));
  }
  settle(settlement, node.id, { generationProviderTasks: tasks }, false);
  settleRunReceipt(env, settlement, node, 'succeeded');
  commitSettlement(env, settlement);
}

async function finishFailure(env: PollingEnvironment, node: GraphNode, runner: string, ids: string[], answers: (PollResult | undefined)[], leading: GenerationJobSnapshot) {
  const raw = leading.error || (leading.status === 'not_found' ? 'generation job not found' : 'generation failed');
  const cost = settleConsumption(node, runner, ids, answers, leading, false);
  const { message, details } = toUserFacingError(raw, translate('ai.error'));
  if (text(node.data.generationClientSessionId) === runtimeSessionId) {
    const report = await generationErrorReport({
      errorMessage: message,
      errorDetails: text(leading.error) || undefined,
      context: node.data.generationDebugContext as never,
    });
    openErrorDialog(message, translate('common.error'), details, report);
  }
  const tasks = buildProviderTaskList(ids, answers.map((a) => a?.raw), readProviderTaskList(node.data.generationProviderTasks));
  const nodes = env.canvas.getNodes();
  if (!nodes.some((n) => n.id === node.id)) return;
  const settlement = settlementOn(nodes);
  settle(
    settlement,
    node.id,
    {
      ...clearedJobFields,
      generationStoryboardMetadata: undefined,
      generationError: message,
      generationErrorDetails: details ?? null,
      generationActualCost: cost.cost,
      generationCostStatus: cost.status,
      generationProviderTasks: tasks,
      ...(ids.length <= 1 ? settlementFields(leading) : {}),
    },
    false,
  );
  if (runner === 'image') {
    settleProductionUpdates(settlement, markKeyframeNeedsRework(settlement.nodes, productionReferences(node), { message, taskId: externalTaskId(node), actualCost: cost.cost }));
  }
  settleRunReceipt(env, settlement, node, 'failed', message);
  commitSettlement(env, settlement);
}

/** Follows one result node's job until it ends or the node stops generating. */
export async function runPollingLoop(nodeId: string, env: PollingEnvironment): Promise<void> {
  const sleep = env.sleep ?? sleepOnPollGrid;
  for (;;) {
    const node = env.canvas.getNodes().find((n) => n.id === nodeId);
    if (!node || node.data.isGenerating !== true || !text(node.data.generationJobId)) return;
    const providerId = text(node.data.generationProviderId);
    const key = providerId ? env.activeApiKey(providerId) : undefined;
    if (providerId && key) await setApiKey(providerId, key).catch(ignore('the poll reports a missing key'));
    const runnerId = runnerForNodeType(node.type);
    const runner = env.runners.get(runnerId);
    const ids = splitJobIds(text(node.data.generationJobId));
    // A music node's several jobs are asked together, so they share the round's request.
    const answers: (PollResult | undefined)[] = await Promise.all(ids.map((id) => runner.poll(id).catch(ignore('a failed poll is asked again next round'))));
    let leading = answers.find((a) => a !== undefined);
    if (!leading) {
      await sleep(pollIntervalMs);
      continue;
    }
    if (runnerId === 'music' && ids.length > 1) {
      if (!answers.every((a) => a && finalStatuses.has(a.status))) {
        await sleep(pollIntervalMs);
        continue;
      }
      leading = answers.find((a) => a?.status === 'succeeded') ?? leading;
    }
    if (leading.status === 'queued' || leading.status === 'running') {
      await sleep(pollIntervalMs);
      continue;
    }
    // Read the node again: it may have been removed or cancelled while polling.
    const current = env.canvas.getNodes().find((n) => n.id === nodeId);
    if (!current || current.data.isGenerating !== true) return;
    if (leading.status === 'succeeded' && text(leading.raw.result).trim()) await finishSuccess(env, current, runnerId, ids, answers, leading.raw);
    else await finishFailure(env, current, runnerId, ids, answers, leading.raw);
    return;
  }
}

/** Starts a loop for every generating result node that has none; a node is in at most one loop. */
export function createPollingScheduler(env: PollingEnvironment) {
  const active = new Set<string>();
  return {
    examine(): void {
      for (const node of selectGeneratingNodes(env.canvas.getNodes())) {
        if (active.has(node.id)) continue;
        active.add(node.id);
        void runPollingLoop(node.id, env)
          .catch((error: unknown) => console.error('[GenerationPolling] loop failed:', error))
          .finally(() => active.delete(node.id));
      }
    },
    activeNodeIds: () => [...active],
  };
}
