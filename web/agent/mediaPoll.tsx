// The agent's paid media come back while a project is open, whether or not
// its side panel is: every thread of the open project runs the panel's media
// poll, so finished provider tasks reach the canvas and their receipts the
// thread they came from. Mounted with the navigation rail.
import { useEffect } from 'react';

import { useProjectStore } from '../zezaze';
import { ExternalMediaSynchronizer } from './runtime/coordination';
import { kExternalMediaPollMs, startExternalMediaPoll, type ExternalMediaSync } from './runtime/externalMediaPoll';
import { zezazeFactReader } from './runtime/factReader';
import { GenerationAuthorization } from './runtime/generationAuthorization';
import { ContinuousMainBrain } from './runtime/mainBrain';
import { authorizationGrantStore, authorizationUsageStore, externalReceiptStore, pendingActionStore } from './runtime/recordStores';
import { mainBrainSessionStore } from './runtime/sessionStore';
import { TaskNavigationLedger } from './runtime/taskNavigation';
import { threadContextStore, VNextThreadStore, type StoredThread } from './runtime/threadContext';
import { turnEventLedger } from './runtime/turnEvents';

export interface ProjectMediaPollParts {
  threads: { list(projectId: string): Promise<StoredThread[]> };
  sync: ExternalMediaSync;
  /** True while a turn of the thread runs; nothing runs turns outside the panel yet. */
  isBusy?: (threadId: string) => boolean;
  intervalMs?: number;
}

const currentTarget = (projectId: string, targetId: string) => zezazeFactReader.readTargetsNow(projectId, [targetId])[0];

let sharedParts: ProjectMediaPollParts | undefined;

/** The page's stores and the main brain's receipt delivery; built on first use. */
function pageParts(): ProjectMediaPollParts {
  if (sharedParts) return sharedParts;
  const brain = new ContinuousMainBrain({
    // The poll only delivers receipts; a turn is never started through it.
    model: { run: () => Promise.reject(new Error('agent-media-poll-runs-no-turns')) },
    contextStore: threadContextStore,
    sessionStore: mainBrainSessionStore,
    ledger: turnEventLedger,
    navigation: new TaskNavigationLedger(threadContextStore),
    perception: { defaultContext: () => ({}), toolsFor: () => [], readTarget: async (projectId, targetId) => currentTarget(projectId, targetId) ?? null },
    openProject: { openProjectId: () => useProjectStore.getState().currentProjectId, operationReceipts: () => [] },
  });
  const settlements = new GenerationAuthorization({
    grants: authorizationGrantStore,
    usages: authorizationUsageStore,
    receipts: externalReceiptStore,
    readTargetVersion: async (projectId, targetId) => currentTarget(projectId, targetId)?.version,
  });
  const sync = new ExternalMediaSynchronizer({ mainBrain: brain, pendingActions: pendingActionStore, externalReceipts: externalReceiptStore, settlements });
  // The default model id only names new threads, which the poll never makes.
  return (sharedParts = { threads: new VNextThreadStore(() => ''), sync });
}

/**
 * Runs the media poll of each unarchived thread of the project, the thread
 * list read again on the poll's own period so a thread made meanwhile is
 * followed too; the answer stops them all.
 */
export function startProjectMediaPolls(projectId: string, parts: ProjectMediaPollParts = pageParts()): () => void {
  let stopped = false;
  let listing = false;
  const polls = new Map<string, () => void>();
  const follow = async () => {
    if (stopped || listing) return;
    listing = true;
    try {
      const threads = (await parts.threads.list(projectId)).map((r) => r.thread).filter((t) => t.archivedAt === null || t.archivedAt === undefined);
      if (stopped) return;
      const open = new Set(threads.map((t) => t.id));
      for (const [threadId, stop] of polls) {
        if (open.has(threadId)) continue;
        stop();
        polls.delete(threadId);
      }
      for (const thread of threads) {
        if (polls.has(thread.id)) continue;
        polls.set(
          thread.id,
          startExternalMediaPoll({
            sync: parts.sync,
            scope: { projectId, threadId: thread.id, modelId: thread.model },
            isBusy: () => parts.isBusy?.(thread.id) ?? false,
            onDelivered: () => {},
            ...(parts.intervalMs !== undefined ? { intervalMs: parts.intervalMs } : {}),
          }),
        );
      }
    } catch {
      // The next period reads the list again.
    } finally {
      listing = false;
    }
  };
  void follow();
  const timer = setInterval(() => void follow(), parts.intervalMs ?? kExternalMediaPollMs);
  return () => {
    stopped = true;
    clearInterval(timer);
    for (const stop of polls.values()) stop();
    polls.clear();
  };
}

/** Polls the open project's agent media for as long as it is open. */
export function AgentMediaPoll() {
  const projectId = useProjectStore((s) => s.currentProjectId);
  useEffect(() => (projectId ? startProjectMediaPolls(projectId) : undefined), [projectId]);
  return null;
}
