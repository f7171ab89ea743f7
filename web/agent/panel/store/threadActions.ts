// The panel's thread changes: creating, opening, saving a change (rename,
// pin, restore, the model), archiving and deleting; leaving the current
// thread opens the preferred other one or a new one.
import type { StoredThread, VNextThread } from '../../runtime/thread/threadContext';
import { emptyOverview, panelKey, preferredThread } from '../panelRules';
import type { AgentPanelActions, AgentPanelState, PanelContext } from './panelState';
import type { PanelReloads } from './reloads';

export type ThreadActions = Pick<AgentPanelActions, 'createThread' | 'selectThread' | 'changeThread' | 'archiveThread' | 'deleteThread' | 'selectModel'> & {
  saveThreadChange: (record: StoredThread, changes: Partial<VNextThread>, failureShown?: boolean) => Promise<StoredThread | null>;
};

/** What a freshly opened thread starts from. */
const emptyThreadView = (): Partial<AgentPanelState> => ({ projections: [], awaiting: [], composerText: '', attachments: [], composerError: '', panelError: '' });

const codeOf = (error: unknown) => (error && typeof error === 'object' && 'code' in error ? String(error.code) : '');

export function createThreadActions(ctx: PanelContext, reloads: PanelReloads): ThreadActions {
  const { runtime, get, set, t } = ctx;
  const find = (threadId: string) => get().threads.find((r) => r.thread.id === threadId);

  const createThread = async (): Promise<StoredThread | null> => {
    const project = get().projectId;
    if (!project) return null;
    try {
      const saved = await runtime.threads.save(runtime.threads.create(project, { title: ctx.newTaskTitle() }), null);
      if (get().projectId !== project) return null;
      ctx.setThreads([saved, ...get().threads]);
      set({ current: saved, ...emptyThreadView() });
      ctx.forgetTurns();
      return saved;
    } catch {
      set({ panelError: t(`${panelKey}.taskOperationFailed`) });
      return null;
    }
  };

  const selectThread = async (threadId: string) => {
    const { projectId: project, busy, current } = get();
    if (!project || busy || current?.thread.id === threadId) return;
    const record = find(threadId);
    if (!record) return;
    ctx.forgetTurns();
    set({ current: record, ...emptyThreadView(), overview: emptyOverview, listCollapsed: true });
    await reloads.openThread(project, record);
  };

  const saveThreadChange = async (record: StoredThread, changes: Partial<VNextThread>, failureShown = true): Promise<StoredThread | null> => {
    try {
      const next = { revision: record.revision, thread: { ...record.thread, ...changes, updatedAt: Date.now() } };
      const saved = await runtime.threads.save(next, record.revision);
      ctx.replaceThread(saved);
      return saved;
    } catch {
      if (failureShown) set({ panelError: t(`${panelKey}.taskOperationFailed`) });
      return null;
    }
  };

  const changeThread = async (threadId: string, changes: Partial<VNextThread>) => {
    if (get().busy) return;
    const record = find(threadId);
    if (record) await saveThreadChange(record, changes);
  };

  const archiveThread = async (threadId: string) => {
    if (get().busy) return;
    const record = find(threadId);
    if (!record) return;
    const saved = await saveThreadChange(record, { archivedAt: Date.now(), isPinned: false });
    if (!saved || get().current?.thread.id !== threadId) return;
    const next = get().threads.find((r) => r.thread.id !== threadId && (r.thread.archivedAt ?? null) === null);
    if (next) await selectThread(next.thread.id);
    else await createThread();
  };

  const deleteThread = async (threadId: string) => {
    const project = get().projectId;
    if (!project || get().busy) return;
    const record = find(threadId);
    if (!record) return;
    try {
      await runtime.threads.delete(record);
    } catch (error) {
      set({ panelError: t(`${panelKey}.${codeOf(error) === 'PENDING_EXTERNAL_WORK' ? 'taskHasPendingExternalWork' : 'taskOperationFailed'}`) });
      return;
    }
    ctx.liveStream.pruneThread(project, threadId);
    ctx.setThreads(get().threads.filter((r) => r.thread.id !== threadId));
    if (get().current?.thread.id !== threadId) return;
    const next = preferredThread(get().threads);
    if (next) await selectThread(next.thread.id);
    else await createThread();
  };

  const selectModel = async (changes: Partial<VNextThread>) => {
    const record = get().current;
    if (!record || get().busy) return;
    await saveThreadChange(record, changes, false);
  };

  return { createThread, selectThread, saveThreadChange, changeThread, archiveThread, deleteThread, selectModel };
}
