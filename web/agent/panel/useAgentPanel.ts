// The agent panel's state and its work: opening a project's threads, the two
// polls, thread changes, sending and stopping turns, node requests and
// choices, the live event handler and the chained event reloads, decisions on
// pending actions, grants and project memory. The one owner of this state;
// the decision flow writes into it through `DecisionPanel`.
import type { ComposerAttachment } from './attachments/attachmentRules';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { pickDirectory } from '../../shell/host/services';
import { buildNodePassport, useProjectStore, useZezazeStore, zezazeNodeRequestQueue, type ZezazeNodeRequest } from '../../zezaze';
import { useSettingsStore } from '../../settings/store';
import type { AuthorizationOverview, GrantSelection } from '../runtime/authorization/generationAuthorization';
import type { ProjectMemoryEntry } from '../runtime/records/projectMemory';
import type { VNextPendingAction } from '../runtime/records/recordStores';
import type { StoredThread, VNextThread } from '../runtime/thread/threadContext';
import { terminalTurnEventKinds, type AgentTurnEvent } from '../runtime/thread/turnEvents';
import { merge_live_turn_summaries, type TurnSummary, type TurnUserMessage } from '../runtime/thread/turnSummaries';
import type { NodeChoiceCandidate, NodeChoiceRequest } from './timeline/NodeChoiceCard';
import { liveStreamStore } from './liveStreamStore';
import { hydrateLiveStreamTurns, installLiveStreamPersistence } from './liveStreamPersistence';
import { agentPageRuntime, graphDataVersion, policySettings, type AgentPageRuntime } from './pageRuntime';
import { automaticTitle, emptyOverview, nodeRequestMessage, panelKey, preferredThread, sortThreads } from './panelRules';
import { decidePendingAction, revokeActiveGrants, runAutomaticAuthorization, type DecisionPorts, type PendingDecision } from './pendingDecision';
import { ignore } from '../../shell/errors';

export const kPanelPollMs = 3_000;
export const kThreadListLimit = 50;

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

export type MemoryMutation =
  | { kind: 'activate'; id: string }
  | { kind: 'revoke'; id: string }
  | { kind: 'governance'; id: string; change: { importance?: 'critical' | 'standard' | 'reference'; validUntil?: number | null } }
  | { kind: 'correct'; id: string; key: string; value: string };

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

const codeOf = (error: unknown) => (error && typeof error === 'object' && 'code' in error ? String((error as { code: unknown }).code) : '');

export function useAgentPanel(runtime: AgentPageRuntime = agentPageRuntime()) {
  const { t } = useTranslation();
  const projectId = useProjectStore((s) => s.currentProjectId);
  const [threads, setThreadsState] = useState<StoredThread[]>([]);
  const [current, setCurrentState] = useState<StoredThread | null>(null);
  const [projections, setProjections] = useState<TurnSummary[]>([]);
  const [awaiting, setAwaitingState] = useState<VNextPendingAction[]>([]);
  const [overview, setOverview] = useState<AuthorizationOverview>(emptyOverview);
  const [memory, setMemory] = useState<ProjectMemoryEntry[]>([]);
  const [composerText, setComposerText] = useState('');
  const [attachments, setAttachments] = useState<ComposerAttachment[]>([]);
  const [composerError, setComposerError] = useState('');
  const [panelError, setPanelError] = useState('');
  const [busy, setBusyState] = useState(false);
  const [activeTurn, setActiveTurn] = useState(false);
  const [listCollapsed, setListCollapsed] = useState(true);
  const [memoryOpen, setMemoryOpen] = useState(false);
  const [skillsOpen, setSkillsOpen] = useState(false);
  const [knowledgeOpen, setKnowledgeOpen] = useState(false);
  const [editing, setEditing] = useState<{ id: string; key: string; value: string } | null>(null);
  const [focusOn, setFocusOn] = useState(false);

  const projectRef = useRef<string | null>(projectId);
  projectRef.current = projectId;
  const busyRef = useRef(false);
  const currentRef = useRef<StoredThread | null>(null);
  const threadsRef = useRef<StoredThread[]>([]);
  const awaitingRef = useRef<VNextPendingAction[]>([]);
  const projectionsRef = useRef<TurnSummary[]>([]);
  const liveEvents = useRef(new Map<string, AgentTurnEvent[]>());
  const sentMessages = useRef(new Map<string, TurnUserMessage>());
  /** Ended turns the ledger now shows whole: a later event of theirs is read from there. */
  const settledTurns = useRef(new Set<string>());
  const reloadSeq = useRef(0);
  const reloadChain = useRef<Promise<unknown>>(Promise.resolve());
  const mediaRunning = useRef(false);
  const requestRunning = useRef(false);
  const handledRequests = useRef(new Set<string>());
  const tried = useRef(new Set<string>());
  const memoryRunning = useRef(false);

  const setBusy = useCallback((value: boolean) => {
    busyRef.current = value;
    setBusyState(value);
  }, []);
  const setThreads = useCallback((list: StoredThread[]) => {
    threadsRef.current = sortThreads(list);
    setThreadsState(threadsRef.current);
  }, []);
  const setCurrent = useCallback((record: StoredThread | null) => {
    currentRef.current = record;
    setCurrentState(record);
  }, []);
  const setAwaiting = useCallback((list: VNextPendingAction[]) => {
    awaitingRef.current = list;
    setAwaitingState(list);
  }, []);
  const setTurns = useCallback((list: TurnSummary[]) => {
    projectionsRef.current = list;
    setProjections(list);
  }, []);
  /** A saved record replaces its list entry and, when it is current, the current record. */
  const replaceThread = useCallback(
    (saved: StoredThread) => {
      setThreads(threadsRef.current.map((r) => (r.thread.id === saved.thread.id ? saved : r)));
      if (currentRef.current?.thread.id === saved.thread.id) setCurrent(saved);
    },
    [setCurrent, setThreads],
  );
  const setLive = useCallback((context: { projectId: string; turnId: string; threadId: string } | null) => {
    liveStreamStore.setActiveContext(context);
    setActiveTurn(context !== null);
  }, []);
  const forgetTurns = useCallback(() => {
    setLive(null);
    liveEvents.current.clear();
    sentMessages.current.clear();
    settledTurns.current.clear();
  }, [setLive]);

  const newTaskTitle = t(`${panelKey}.newTask`);

  // -------------------------------------------------------------------------
  // Reloads

  const reloadTurnEvents = useCallback((): Promise<void> => {
    const seq = ++reloadSeq.current;
    const run = reloadChain.current.then(async () => {
      const project = projectRef.current;
      const record = currentRef.current;
      if (!project || !record) return;
      // A turn that had ended before this read is whole in the ledger, with what came after its
      // end (a confirmed action's outcome, a delivered receipt): the stored turn replaces the live one.
      const ended = [...liveEvents.current].filter(([, events]) => events.some((e) => terminalTurnEventKinds.has(e.kind))).map(([turnId]) => turnId);
      const stored = await runtime.turns.list(project, record.thread.id);
      if (seq !== reloadSeq.current || currentRef.current?.thread.id !== record.thread.id) return;
      for (const turnId of ended) {
        if (!stored.some((turn) => turn.turnId === turnId)) continue;
        liveEvents.current.delete(turnId);
        sentMessages.current.delete(turnId);
        settledTurns.current.add(turnId);
      }
      setTurns(merge_live_turn_summaries(stored, liveEvents.current, sentMessages.current, record.thread.id));
    });
    reloadChain.current = run.catch(ignore('the reload reports to its own caller'));
    return run;
  }, [runtime, setTurns]);

  const reloadAwaiting = useCallback(async () => {
    const project = projectRef.current;
    const record = currentRef.current;
    if (!project || !record) return;
    const list = await runtime.coordination.listAwaitingActions(project, record.thread.id);
    if (currentRef.current?.thread.id === record.thread.id) setAwaiting(list);
  }, [runtime, setAwaiting]);

  const reloadOverview = useCallback(async () => {
    const project = projectRef.current;
    const record = currentRef.current;
    if (!project || !record) return;
    const next = await runtime.authorization.readAuthorizationOverview(project, record.thread.id);
    if (currentRef.current?.thread.id === record.thread.id) setOverview(next);
  }, [runtime]);

  const loadMemory = useCallback(async () => {
    const project = projectRef.current;
    if (!project) return;
    try {
      const entries = await runtime.memory.load(project);
      if (projectRef.current === project) setMemory(entries);
    } catch {
      setPanelError(t(`${panelKey}.memoryLoadFailed`));
    }
  }, [runtime, t]);

  /** Marks the thread's orphaned turns interrupted, then loads its events and awaiting actions. */
  const openThread = useCallback(
    async (project: string, record: StoredThread) => {
      try {
        await runtime.orphans.markOrphanedTurnsInterrupted(project, record.thread.id, (turnId) =>
          runtime.coordination.hasActiveTurn(project, record.thread.id, turnId),
        );
        await Promise.all([reloadTurnEvents(), reloadAwaiting()]);
      } catch {
        // The next action reads them again.
      }
    },
    [reloadAwaiting, reloadTurnEvents, runtime],
  );

  // -------------------------------------------------------------------------
  // Threads

  const createThread = useCallback(async (): Promise<StoredThread | null> => {
    const project = projectRef.current;
    if (!project) return null;
    try {
      const saved = await runtime.threads.save(runtime.threads.create(project, { title: newTaskTitle }), null);
      if (projectRef.current !== project) return null;
      setThreads([saved, ...threadsRef.current]);
      setCurrent(saved);
      setTurns([]);
      setAwaiting([]);
      setComposerText('');
      setAttachments([]);
      setComposerError('');
      setPanelError('');
      forgetTurns();
      return saved;
    } catch {
      setPanelError(t(`${panelKey}.taskOperationFailed`));
      return null;
    }
  }, [forgetTurns, newTaskTitle, runtime, setAwaiting, setCurrent, setThreads, setTurns, t]);

  const selectThread = useCallback(
    async (threadId: string) => {
      const project = projectRef.current;
      if (!project || busyRef.current || currentRef.current?.thread.id === threadId) return;
      const record = threadsRef.current.find((r) => r.thread.id === threadId);
      if (!record) return;
      forgetTurns();
      setCurrent(record);
      setTurns([]);
      setAwaiting([]);
      setOverview(emptyOverview);
      setComposerText('');
      setAttachments([]);
      setComposerError('');
      setPanelError('');
      setListCollapsed(true);
      await openThread(project, record);
    },
    [forgetTurns, openThread, setAwaiting, setCurrent, setTurns],
  );

  const saveThreadChange = useCallback(
    async (record: StoredThread, changes: Partial<VNextThread>, failureShown = true): Promise<StoredThread | null> => {
      try {
        const next = { revision: record.revision, thread: { ...record.thread, ...changes, updatedAt: Date.now() } };
        const saved = await runtime.threads.save(next, record.revision);
        replaceThread(saved);
        return saved;
      } catch {
        if (failureShown) setPanelError(t(`${panelKey}.taskOperationFailed`));
        return null;
      }
    },
    [replaceThread, runtime, t],
  );

  const changeThread = useCallback(
    async (threadId: string, changes: Partial<VNextThread>) => {
      if (busyRef.current) return;
      const record = threadsRef.current.find((r) => r.thread.id === threadId);
      if (record) await saveThreadChange(record, changes);
    },
    [saveThreadChange],
  );

  const archiveThread = useCallback(
    async (threadId: string) => {
      if (busyRef.current) return;
      const record = threadsRef.current.find((r) => r.thread.id === threadId);
      if (!record) return;
      const saved = await saveThreadChange(record, { archivedAt: Date.now(), isPinned: false });
      if (!saved || currentRef.current?.thread.id !== threadId) return;
      const next = threadsRef.current.find((r) => r.thread.id !== threadId && (r.thread.archivedAt ?? null) === null);
      if (next) {
        currentRef.current = null;
        await selectThread(next.thread.id);
      } else await createThread();
    },
    [createThread, saveThreadChange, selectThread],
  );

  const deleteThread = useCallback(
    async (threadId: string) => {
      const project = projectRef.current;
      if (!project || busyRef.current) return;
      const record = threadsRef.current.find((r) => r.thread.id === threadId);
      if (!record) return;
      try {
        await runtime.threads.delete(record);
      } catch (error) {
        setPanelError(t(`${panelKey}.${codeOf(error) === 'PENDING_EXTERNAL_WORK' ? 'taskHasPendingExternalWork' : 'taskOperationFailed'}`));
        return;
      }
      liveStreamStore.pruneThread(project, threadId);
      setThreads(threadsRef.current.filter((r) => r.thread.id !== threadId));
      if (currentRef.current?.thread.id !== threadId) return;
      currentRef.current = null;
      const next = preferredThread(threadsRef.current);
      if (next) await selectThread(next.thread.id);
      else await createThread();
    },
    [createThread, runtime, selectThread, setThreads, t],
  );

  // -------------------------------------------------------------------------
  // Turn events

  const handleEvent = useCallback(
    (event: AgentTurnEvent) => {
      if (event.kind === 'turn-started') setLive({ projectId: event.projectId, turnId: event.turnId, threadId: event.threadId });
      if (settledTurns.current.has(event.turnId)) {
        if (currentRef.current?.thread.id === event.threadId) void reloadTurnEvents().catch(ignore('the next event reloads again'));
        return;
      }
      const list = liveEvents.current.get(event.turnId) ?? [];
      list.push(event);
      liveEvents.current.set(event.turnId, list);
      const visible = viewChangingKinds.has(event.kind) || (event.kind === 'brain-dispatched' && event.visibleToUser === true);
      if (!visible || currentRef.current?.thread.id !== event.threadId) return;
      setTurns(merge_live_turn_summaries(projectionsRef.current, new Map([[event.turnId, list]]), sentMessages.current, event.threadId));
      if (!sentMessages.current.has(event.turnId)) void reloadTurnEvents().catch(ignore('the next event reloads again'));
    },
    [reloadTurnEvents, setLive, setTurns],
  );

  /** Runs one turn of the current thread; busy and the live context span it. */
  const runTurn = useCallback(
    async (input: { messageId: string; text: string; attachmentRefs?: string[]; focusNodeIds?: string[]; rememberMessage: boolean; retitle: boolean; after?: () => void }) => {
      const project = projectRef.current;
      const record = currentRef.current;
      if (!project || !record) return;
      const turnId = crypto.randomUUID();
      // A new turn supersedes what the error line said about earlier ones.
      setPanelError('');
      setLive({ projectId: project, turnId, threadId: record.thread.id });
      if (input.rememberMessage) {
        sentMessages.current.set(turnId, {
          id: input.messageId,
          text: input.text,
          createdAt: Date.now(),
          ...(input.attachmentRefs && input.attachmentRefs.length > 0 ? { attachmentRefs: input.attachmentRefs } : {}),
        });
      }
      setBusy(true);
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
              ...(input.attachmentRefs && input.attachmentRefs.length > 0 ? { attachmentRefs: input.attachmentRefs } : {}),
              ...(input.focusNodeIds && input.focusNodeIds.length > 0 ? { focusSelection: { nodeIds: input.focusNodeIds } } : {}),
            },
            { onEvent: handleEvent },
          )
          // The runtime records the failure as turn events; the console keeps the cause.
          .catch((error: unknown) => console.warn('[agent-panel] turn failed', messageOf(error)));
        const touched = input.retitle
          ? saveThreadChange(record, { title: automaticTitle(record.thread.title, newTaskTitle, input.text) }, false)
          : Promise.resolve(null);
        await Promise.all([submitted, touched]);
        input.after?.();
        await Promise.all([reloadTurnEvents(), reloadAwaiting()]).catch(ignore('the next event reloads again'));
      } finally {
        setLive(null);
        setBusy(false);
      }
    },
    [handleEvent, newTaskTitle, reloadAwaiting, reloadTurnEvents, runtime, saveThreadChange, setBusy, setLive],
  );

  const send = useCallback(async () => {
    if (!projectRef.current || !currentRef.current || composerText.trim() === '' || busyRef.current) return;
    const text = composerText;
    const refs = attachments.map((a) => a.source).filter((ref) => ref.trim() !== '');
    setComposerText('');
    setAttachments([]);
    setComposerError('');
    const focusNodeIds = focusOn ? useZezazeStore.getState().nodes.filter((n) => n.selected).map((n) => n.id) : [];
    await runTurn({ messageId: crypto.randomUUID(), text, attachmentRefs: refs, focusNodeIds, rememberMessage: true, retitle: true });
  }, [attachments, composerText, focusOn, runTurn]);

  const stop = useCallback(() => {
    const context = liveStreamStore.getActiveContext();
    if (context) runtime.coordination.cancel(context.projectId, context.threadId, context.turnId);
  }, [runtime]);

  const chooseNode = useCallback(
    async (request: NodeChoiceRequest, candidate: NodeChoiceCandidate) => {
      const record = currentRef.current;
      if (busyRef.current || !record || request.projectId !== projectRef.current || request.threadId !== record.thread.id) return;
      const match = request.candidates.find(
        (c) => c.choiceId === candidate.choiceId && c.nodeId === candidate.nodeId && c.nodeVersion === candidate.nodeVersion,
      );
      if (!match) return;
      const text = t('zezazeAgent.v2.timeline.vnextNodeChoice.choiceMessage', { name: match.displayName });
      await runTurn({ messageId: crypto.randomUUID(), text, rememberMessage: true, retitle: true });
    },
    [runTurn, t],
  );

  // Node requests of the canvas: one at a time, each once.
  const handleNodeRequest = useCallback(
    async (request: ZezazeNodeRequest) => {
      if (request.projectId !== projectRef.current || busyRef.current || requestRunning.current || handledRequests.current.has(request.id)) return;
      if (!currentRef.current) return;
      handledRequests.current.add(request.id);
      requestRunning.current = true;
      try {
        await runTurn({
          messageId: request.id,
          text: nodeRequestMessage(request),
          rememberMessage: false,
          retitle: false,
          after: () => zezazeNodeRequestQueue.resolve(request.id),
        });
      } finally {
        requestRunning.current = false;
      }
    },
    [runTurn],
  );

  // -------------------------------------------------------------------------
  // Decisions

  const decisionPorts = useMemo((): DecisionPorts => {
    const panel = {
      context: () => {
        const project = projectRef.current;
        const record = currentRef.current;
        return project && record ? { projectId: project, threadId: record.thread.id, threadRevision: record.revision } : null;
      },
      isBusy: () => busyRef.current,
      setBusy,
      awaiting: () => awaitingRef.current,
      removeAwaiting: (actionId: string) => setAwaiting(awaitingRef.current.filter((a) => a.actionId !== actionId)),
      reloadAwaiting,
      reloadTurnEvents,
      setError: setPanelError,
    };
    return {
      panel,
      coordination: runtime.coordination,
      authorization: runtime.authorization,
      preflight: runtime.preflight,
      chooseDirectory: (title) => pickDirectory(title),
      settings: policySettings,
      graphDataVersion,
      t: (key) => t(key),
      now: Date.now,
      newId: () => crypto.randomUUID(),
      sleep: (ms) => new Promise((done) => setTimeout(done, ms)),
      log: (message, error) => console.warn(message, error),
    };
  }, [reloadAwaiting, reloadTurnEvents, runtime, setAwaiting, setBusy, t]);

  const decide = useCallback(
    (actionId: string, decision: PendingDecision, selection?: GrantSelection) =>
      decidePendingAction(decisionPorts, actionId, decision, 'user-confirmed', selection),
    [decisionPorts],
  );

  const revokeGrants = useCallback(
    () => revokeActiveGrants({ ...decisionPorts, grants: runtime.coordination, reloadOverview }),
    [decisionPorts, reloadOverview, runtime],
  );

  const mutateMemory = useCallback(
    async (mutation: MemoryMutation) => {
      const project = projectRef.current;
      if (!project || memoryRunning.current) return;
      memoryRunning.current = true;
      try {
        const entries =
          mutation.kind === 'activate'
            ? await runtime.memory.setStatus(project, mutation.id, 'active')
            : mutation.kind === 'revoke'
              ? await runtime.memory.setStatus(project, mutation.id, 'revoked')
              : mutation.kind === 'governance'
                ? await runtime.memory.setGovernance(project, mutation.id, mutation.change)
                : await runtime.memory.correct(project, mutation.id, { key: mutation.key, value: mutation.value });
        setMemory(entries);
        if (mutation.kind === 'correct') setEditing(null);
      } catch {
        setPanelError(t(`${panelKey}.memoryUpdateFailed`));
        await loadMemory();
      } finally {
        memoryRunning.current = false;
      }
    },
    [loadMemory, runtime, t],
  );

  // -------------------------------------------------------------------------
  // Effects

  // Opening a project.
  useEffect(() => {
    installLiveStreamPersistence();
    if (projectId) void hydrateLiveStreamTurns(projectId);
    let cancelled = false;
    if (!projectId) {
      const timer = setTimeout(() => {
        setCurrent(null);
        setThreads([]);
        setTurns([]);
        setMemory([]);
        setMemoryOpen(false);
        setSkillsOpen(false);
        setKnowledgeOpen(false);
        setEditing(null);
        liveStreamStore.clearAll();
      }, 0);
      return () => clearTimeout(timer);
    }
    setCurrent(null);
    forgetTurns();
    void (async () => {
      try {
        let list = await runtime.threads.list(projectId, kThreadListLimit);
        if (list.length === 0) list = [await runtime.threads.save(runtime.threads.create(projectId, { title: newTaskTitle }), null)];
        for (const record of list) {
          await runtime.orphans.markOrphanedTurnsInterrupted(projectId, record.thread.id, (turnId) =>
            runtime.coordination.hasActiveTurn(projectId, record.thread.id, turnId),
          );
        }
        if (cancelled) return;
        setThreads(list);
        const first = preferredThread(threadsRef.current);
        if (!first) return;
        setCurrent(first);
        await Promise.all([reloadTurnEvents(), reloadAwaiting()]);
      } catch {
        // Opening again retries.
      }
    })();
    void loadMemory();
    return () => {
      cancelled = true;
    };
  }, [projectId]);

  const threadId = current?.thread.id ?? null;

  // The authorisation overview and the external media, every 3 s while a thread is open.
  useEffect(() => {
    if (!projectId || !threadId) return;
    const pollOverview = () => void reloadOverview().catch(ignore('polled again in 3 s'));
    const pollMedia = async () => {
      if (busyRef.current || mediaRunning.current) return;
      mediaRunning.current = true;
      try {
        const model = currentRef.current?.thread.model;
        const result = await runtime.coordination.synchronizeExternalMediaAndDeliverReceipts(
          { projectId, threadId, ...(model ? { modelId: model } : {}) },
          { onEvent: handleEvent },
        );
        if (result.delivered > 0) await reloadTurnEvents();
      } catch {
        // The next poll tries again.
      } finally {
        mediaRunning.current = false;
      }
    };
    pollOverview();
    void pollMedia();
    const overviewTimer = setInterval(pollOverview, kPanelPollMs);
    const mediaTimer = setInterval(() => void pollMedia(), kPanelPollMs);
    return () => {
      clearInterval(overviewTimer);
      clearInterval(mediaTimer);
    };
  }, [handleEvent, projectId, reloadOverview, reloadTurnEvents, runtime, threadId]);

  // Node requests queued for this project.
  useEffect(() => {
    if (!projectId || !threadId || busy) return;
    for (const request of zezazeNodeRequestQueue.pendingForProject(projectId)) void handleNodeRequest(request);
    return zezazeNodeRequestQueue.subscribe((request) => void handleNodeRequest(request));
  }, [busy, handleNodeRequest, projectId, threadId]);

  // The automatic authorisation pass.
  const autoApprove = useSettingsStore((s) => s.agentAutoApprovePaidGeneration);
  const maxSingle = useSettingsStore((s) => s.agentMaxSingleGenerationCost);
  const maxCumulative = useSettingsStore((s) => s.agentMaxCumulativeGenerationCost);
  useEffect(() => {
    if (!projectId || !threadId || busy) return;
    void runAutomaticAuthorization({ ...decisionPorts, reuse: runtime.authorization, tried: tried.current });
  }, [awaiting, autoApprove, maxSingle, maxCumulative, busy, decisionPorts, projectId, runtime, threadId]);

  const showLibraries = useSettingsStore((s) => s.showExperimentalAgentLibraries);
  useEffect(() => {
    if (showLibraries) return;
    setSkillsOpen(false);
    setKnowledgeOpen(false);
  }, [showLibraries]);

  const openPopover = useCallback(
    (which: 'memory' | 'skills' | 'knowledge') => {
      const opening = !(which === 'memory' ? memoryOpen : which === 'skills' ? skillsOpen : knowledgeOpen);
      setMemoryOpen(which === 'memory' && opening);
      setSkillsOpen(which === 'skills' && opening);
      setKnowledgeOpen(which === 'knowledge' && opening);
      if (which === 'memory' && opening) {
        setEditing(null);
        void loadMemory();
      }
    },
    [knowledgeOpen, loadMemory, memoryOpen, skillsOpen],
  );

  const selectModel = useCallback(
    async (changes: Partial<VNextThread>) => {
      const record = currentRef.current;
      if (!record || busyRef.current) return;
      await saveThreadChange(record, changes, false);
    },
    [saveThreadChange],
  );

  return {
    projectId,
    threads,
    current,
    projections,
    awaiting,
    overview,
    memory,
    composerText,
    setComposerText,
    attachments,
    setAttachments,
    composerError,
    setComposerError,
    panelError,
    busy,
    activeTurn,
    listCollapsed,
    setListCollapsed,
    memoryOpen,
    skillsOpen,
    knowledgeOpen,
    editing,
    setEditing,
    focusOn,
    setFocusOn,
    showLibraries,
    createThread,
    selectThread,
    changeThread,
    archiveThread,
    deleteThread,
    send,
    stop,
    chooseNode,
    decide,
    revokeGrants,
    mutateMemory,
    openPopover,
    selectModel,
    nodeName: (id: string) => {
      const node = useZezazeStore.getState().nodes.find((n) => n.id === id);
      return node ? buildNodePassport(node, []).displayName || id : id;
    },
    messageOf,
  };
}

export type AgentPanelModel = ReturnType<typeof useAgentPanel>;
