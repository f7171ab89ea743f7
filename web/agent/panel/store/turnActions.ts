// The panel's turns: the live event handler, running one turn of the current
// thread (a message, a node choice or a node request of the canvas), stopping
// it, and the two polls of an open thread.
import { ignore } from '../../../shell/errors';
import { useZezazeStore, zezazeNodeRequestQueue, type ZezazeNodeRequest } from '../../../zezaze';
import type { AgentTurnEvent } from '../../runtime/thread/turnEvents';
import { merge_live_turn_summaries } from '../../runtime/thread/turnSummaries';
import type { NodeChoiceCandidate, NodeChoiceRequest } from '../timeline/NodeChoiceCard';
import { automaticTitle, nodeRequestMessage } from '../panelRules';
import type { AgentPanelActions, PanelContext } from './panelState';
import type { PanelReloads } from './reloads';
import type { ThreadActions } from './threadActions';

export const kPanelPollMs = 3_000;

const viewChangingKinds = new Set([
  'turn-preparing',
  'turn-started',
  'brain-public-updated',
  'brain-concluded',
  'brain-failed',
  'expression-visible',
  'node-choice-requested',
  'turn-ended',
  'turn-cancelled',
  'turn-superseded',
]);

export const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

interface TurnInput {
  messageId: string;
  text: string;
  attachmentRefs?: string[];
  focusNodeIds?: string[];
  rememberMessage: boolean;
  retitle: boolean;
  after?: () => void;
}

type TurnActions = Pick<AgentPanelActions, 'send' | 'stop' | 'chooseNode' | 'watchNodeRequests' | 'startPolls'>;

export function createTurnActions(ctx: PanelContext, reloads: PanelReloads, saveThreadChange: ThreadActions['saveThreadChange']): TurnActions {
  const { runtime, get, set, live } = ctx;
  const { reloadTurnEvents, reloadAwaiting } = reloads;
  let requestRunning = false;
  const handledRequests = new Set<string>();
  let mediaRunning = false;

  const handleEvent = (event: AgentTurnEvent) => {
    if (event.kind === 'turn-started') ctx.setLive({ projectId: event.projectId, turnId: event.turnId, threadId: event.threadId });
    const isCurrent = get().current?.thread.id === event.threadId;
    if (live.settled.has(event.turnId)) {
      if (isCurrent) void reloadTurnEvents().catch(ignore('the next event reloads again'));
      return;
    }
    const list = live.events.get(event.turnId) ?? [];
    list.push(event);
    live.events.set(event.turnId, list);
    const visible = viewChangingKinds.has(event.kind) || (event.kind === 'brain-dispatched' && event.visibleToUser === true);
    if (!visible || !isCurrent) return;
    set({ projections: merge_live_turn_summaries(get().projections, new Map([[event.turnId, list]]), live.sentMessages, event.threadId) });
    if (!live.sentMessages.has(event.turnId)) void reloadTurnEvents().catch(ignore('the next event reloads again'));
  };

  /** Runs one turn of the current thread; busy and the live context span it. */
  const runTurn = async (input: TurnInput) => {
    const { projectId: project, current: record } = get();
    if (!project || !record) return;
    const turnId = crypto.randomUUID();
    const attachmentRefs = input.attachmentRefs && input.attachmentRefs.length > 0 ? { attachmentRefs: input.attachmentRefs } : {};
    // A new turn supersedes what the error line said about earlier ones.
    set({ panelError: '' });
    ctx.setLive({ projectId: project, turnId, threadId: record.thread.id });
    if (input.rememberMessage) live.sentMessages.set(turnId, { id: input.messageId, text: input.text, createdAt: Date.now(), ...attachmentRefs });
    set({ busy: true });
    try {
      const submitted = runtime.coordination
        .submit(
          {
            projectId: project,
            threadId: record.thread.id,
            turnId,
            messageId: input.messageId,
            canonicalMessage: input.text,
            modelId: record.thread.model,
            taskRevision: record.revision,
            ...attachmentRefs,
            ...(input.focusNodeIds && input.focusNodeIds.length > 0 ? { focusSelection: { nodeIds: input.focusNodeIds } } : {}),
          },
          { onEvent: handleEvent },
        )
        // The runtime records the failure as turn events; the console keeps the cause.
        .catch((error: unknown) => console.warn('[agent-panel] turn failed', messageOf(error)));
      const touched = input.retitle
        ? saveThreadChange(record, { title: automaticTitle(record.thread.title, ctx.newTaskTitle(), input.text) }, false)
        : Promise.resolve(null);
      await Promise.all([submitted, touched]);
      input.after?.();
      await Promise.all([reloadTurnEvents(), reloadAwaiting()]).catch(ignore('the next event reloads again'));
    } finally {
      ctx.setLive(null);
      set({ busy: false });
    }
  };

  const send = async () => {
    const { projectId, current, composerText: text, attachments, focusOn, busy } = get();
    if (!projectId || !current || text.trim() === '' || busy) return;
    const refs = attachments.map((a) => a.source).filter((ref) => ref.trim() !== '');
    set({ composerText: '', attachments: [], composerError: '' });
    const focusNodeIds = focusOn ? useZezazeStore.getState().nodes.filter((n) => n.selected).map((n) => n.id) : [];
    await runTurn({ messageId: crypto.randomUUID(), text, attachmentRefs: refs, focusNodeIds, rememberMessage: true, retitle: true });
  };

  const stop = () => {
    const context = ctx.liveStream.getActiveContext();
    if (context) runtime.coordination.cancel(context.projectId, context.threadId, context.turnId);
  };

  const chooseNode = async (request: NodeChoiceRequest, candidate: NodeChoiceCandidate) => {
    const { busy, current: record, projectId } = get();
    if (busy || !record || request.projectId !== projectId || request.threadId !== record.thread.id) return;
    const match = request.candidates.find((c) => c.choiceId === candidate.choiceId && c.nodeId === candidate.nodeId && c.nodeVersion === candidate.nodeVersion);
    if (!match) return;
    const text = ctx.t('zezazeAgent.v2.timeline.vnextNodeChoice.choiceMessage', { name: match.displayName });
    await runTurn({ messageId: crypto.randomUUID(), text, rememberMessage: true, retitle: true });
  };

  // Node requests of the canvas: one at a time, each once.
  const handleNodeRequest = async (request: ZezazeNodeRequest) => {
    if (request.projectId !== get().projectId || get().busy || requestRunning || handledRequests.has(request.id)) return;
    if (!get().current) return;
    handledRequests.add(request.id);
    requestRunning = true;
    try {
      await runTurn({ messageId: request.id, text: nodeRequestMessage(request), rememberMessage: false, retitle: false, after: () => zezazeNodeRequestQueue.resolve(request.id) });
    } finally {
      requestRunning = false;
    }
  };

  const watchNodeRequests = (projectId: string) => {
    for (const request of zezazeNodeRequestQueue.pendingForProject(projectId)) void handleNodeRequest(request);
    return zezazeNodeRequestQueue.subscribe((request) => void handleNodeRequest(request));
  };

  const pollMedia = async (projectId: string, threadId: string) => {
    if (get().busy || mediaRunning) return;
    mediaRunning = true;
    try {
      const model = get().current?.thread.model;
      const result = await runtime.coordination.synchronizeExternalMediaAndDeliverReceipts({ projectId, threadId, ...(model ? { modelId: model } : {}) }, { onEvent: handleEvent });
      if (result.delivered > 0) await reloadTurnEvents();
    } catch {
      // The next poll tries again.
    } finally {
      mediaRunning = false;
    }
  };

  // The authorisation overview and the external media, every 3 s while a thread is open.
  const startPolls = (projectId: string, threadId: string) => {
    const pollOverview = () => void reloads.reloadOverview().catch(ignore('polled again in 3 s'));
    pollOverview();
    void pollMedia(projectId, threadId);
    const overviewTimer = setInterval(pollOverview, kPanelPollMs);
    const mediaTimer = setInterval(() => void pollMedia(projectId, threadId), kPanelPollMs);
    return () => {
      clearInterval(overviewTimer);
      clearInterval(mediaTimer);
    };
  };

  return { send, stop, chooseNode, watchNodeRequests, startPolls };
}
