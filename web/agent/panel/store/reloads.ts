// The panel's reads of the stores: the current thread's turns (chained, so a
// later read never lands before an earlier one), its awaiting actions, its
// authorisation overview and the project's memory. A read for a thread that
// is no longer current is dropped.
import { ignore } from '../../../shell/errors';
import type { StoredThread } from '../../runtime/thread/threadContext';
import { terminalTurnEventKinds } from '../../runtime/thread/turnEvents';
import { merge_live_turn_summaries } from '../../runtime/thread/turnSummaries';
import { panelKey } from '../panelRules';
import type { PanelContext } from './panelState';

export interface PanelReloads {
  reloadTurnEvents: () => Promise<void>;
  reloadAwaiting: () => Promise<void>;
  reloadOverview: () => Promise<void>;
  loadMemory: () => Promise<void>;
  /** Marks the thread's orphaned turns interrupted, then loads its events and awaiting actions. */
  openThread: (project: string, record: StoredThread) => Promise<void>;
}

export function createReloads(ctx: PanelContext): PanelReloads {
  const { runtime, get, set, live } = ctx;
  let reloadSeq = 0;
  let reloadChain: Promise<unknown> = Promise.resolve();
  const isCurrent = (record: StoredThread) => get().current?.thread.id === record.thread.id;

  const reloadTurnEvents = (): Promise<void> => {
    const seq = ++reloadSeq;
    const run = reloadChain.then(async () => {
      const { projectId: project, current: record } = get();
      if (!project || !record) return;
      // A turn that had ended before this read is whole in the ledger, with what came after its
      // end (a confirmed action's outcome, a delivered receipt): the stored turn replaces the live one.
      const ended = [...live.events].filter(([, events]) => events.some((e) => terminalTurnEventKinds.has(e.kind))).map(([turnId]) => turnId);
      const stored = await runtime.turns.list(project, record.thread.id);
      if (seq !== reloadSeq || !isCurrent(record)) return;
      for (const turnId of ended) {
        if (!stored.some((turn) => turn.turnId === turnId)) continue;
        live.events.delete(turnId);
        live.sentMessages.delete(turnId);
        live.settled.add(turnId);
      }
      set({ projections: merge_live_turn_summaries(stored, live.events, live.sentMessages, record.thread.id) });
    });
    reloadChain = run.catch(ignore('the reload reports to its own caller'));
    return run;
  };

  const reloadAwaiting = async () => {
    const { projectId: project, current: record } = get();
    if (!project || !record) return;
    const list = await runtime.coordination.listAwaitingActions(project, record.thread.id);
    if (isCurrent(record)) set({ awaiting: list });
  };

  const reloadOverview = async () => {
    const { projectId: project, current: record } = get();
    if (!project || !record) return;
    const next = await runtime.authorization.readAuthorizationOverview(project, record.thread.id);
    if (isCurrent(record)) set({ overview: next });
  };

  const loadMemory = async () => {
    const project = get().projectId;
    if (!project) return;
    try {
      const entries = await runtime.memory.load(project);
      if (get().projectId === project) set({ memory: entries });
    } catch {
      set({ panelError: ctx.t(`${panelKey}.memoryLoadFailed`) });
    }
  };

  const openThread = async (project: string, record: StoredThread) => {
    try {
      await runtime.orphans.markOrphanedTurnsInterrupted(project, record.thread.id, (turnId) =>
        runtime.coordination.hasActiveTurn(project, record.thread.id, turnId),
      );
      await Promise.all([reloadTurnEvents(), reloadAwaiting()]);
    } catch {
      // The next action reads them again.
    }
  };

  return { reloadTurnEvents, reloadAwaiting, reloadOverview, loadMemory, openThread };
}
