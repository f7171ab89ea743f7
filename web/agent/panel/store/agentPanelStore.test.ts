// The panel's own state against an in-memory runtime, through its store: the
// first thread of a project, archiving the only open thread, deletion refusals
// and the busy flag of a decision holding back a second turn.
import { describe, expect, it, vi } from 'vitest';

import { AgentPersistenceCommandError } from '../../../shell/host/agentRecords';
import type { StoredThread } from '../../runtime/thread/threadContext';
import type { AgentTurnEvent } from '../../runtime/thread/turnEvents';
import { summarize_turn, type TurnSummary } from '../../runtime/thread/turnSummaries';
import type { AgentPageRuntime } from '../pageRuntime';
import { emptyOverview } from '../panelRules';
import { createAgentPanelStore } from './agentPanelStore';

// The live-stream rows are the persistence's own tests; here they stay out of the way.
vi.mock('../liveStreamPersistence', () => ({ installLiveStreamPersistence: () => {}, hydrateLiveStreamTurns: async () => {} }));

function fakeRuntime(seed: StoredThread[] = []) {
  const saved: { record: StoredThread; expected: number | null }[] = [];
  let rows = [...seed];
  let ids = 0;
  const deleteFailure: { error?: unknown } = {};
  const submit = vi.fn(async (_input: unknown, _options?: unknown) => ({}));
  const storedTurns: { list: () => TurnSummary[] } = { list: () => [] };
  const hold: { release?: () => void } = {};
  const runtime = {
    threads: {
      create: (projectId: string, options: { title: string }, time = Date.now()) => ({
        revision: 0,
        thread: { schemaVersion: 1, id: `new-${++ids}`, projectId, title: options.title, model: 'm', deepThinking: false, webSearchAllowed: false, isPinned: false, archivedAt: null, createdAt: time, updatedAt: time },
      }),
      save: async (record: StoredThread, expected: number | null) => {
        saved.push({ record, expected });
        const next = { revision: (expected ?? 0) + 1, thread: record.thread };
        rows = [next, ...rows.filter((r) => r.thread.id !== record.thread.id)];
        return next;
      },
      list: async () => rows,
      delete: async (record: StoredThread) => {
        if (deleteFailure.error) throw deleteFailure.error;
        rows = rows.filter((r) => r.thread.id !== record.thread.id);
      },
    },
    turns: { list: async () => storedTurns.list() },
    orphans: { markOrphanedTurnsInterrupted: async () => [] },
    memory: { load: async () => [] },
    authorization: {
      readAuthorizationOverview: async () => emptyOverview,
      findReusableGenerationAuthorization: async () => null,
      canAutomaticallyAuthorizePendingGeneration: async () => false,
    },
    coordination: {
      listAwaitingActions: async () => [],
      hasActiveTurn: () => false,
      submit,
      cancel: () => {},
      synchronizeExternalMediaAndDeliverReceipts: async () => ({ delivered: 0 }),
      // A resolution that waits until the test lets it go.
      resolvePendingAction: () => new Promise((done) => (hold.release = () => done(null))),
    },
    preflight: async () => ({ status: 'not-applicable' }),
  } as unknown as AgentPageRuntime;
  return { runtime, saved, deleteFailure, submit, hold, storedTurns };
}

const record = (id: string, updatedAt: number, archivedAt: number | null = null): StoredThread => ({
  revision: 3,
  thread: { schemaVersion: 1, id, projectId: 'p', title: id, model: 'm', deepThinking: false, webSearchAllowed: false, isPinned: false, archivedAt, createdAt: 1, updatedAt },
});

/** The panel with project "p" open. */
function openPanel(runtime: AgentPageRuntime) {
  const store = createAgentPanelStore({ runtime });
  store.getState().openProject('p');
  return store.getState;
}

describe('the agent panel state', () => {
  it('gives a project without threads exactly one "New task" thread, saved as a first save', async () => {
    const fake = fakeRuntime();
    const panel = openPanel(fake.runtime);
    await vi.waitFor(() => expect(panel().current?.thread.title).toBe('New task'));
    expect(fake.saved.map((s) => [s.record.thread.title, s.expected])).toEqual([['New task', null]]);
    expect(panel().threads).toHaveLength(1);
  });

  it('creates a new thread when the current and only open thread is archived', async () => {
    const fake = fakeRuntime([record('only', 5), record('old', 1, 2)]);
    const panel = openPanel(fake.runtime);
    await vi.waitFor(() => expect(panel().current?.thread.id).toBe('only'));
    await panel().archiveThread('only');
    expect(panel().current?.thread.id).toBe('new-1');
    expect(panel().threads.find((r) => r.thread.id === 'only')?.thread.archivedAt).toEqual(expect.any(Number));
  });

  it.each([
    ['an undelivered external result', new AgentPersistenceCommandError('delete', 'PENDING_EXTERNAL_WORK', 'waiting', null), 'This task has an external generation waiting for its result and cannot be deleted yet.'],
    ['any other failure', new AgentPersistenceCommandError('delete', 'CONFLICT', 'changed', null), 'The task change was not saved. Please try again.'],
  ])('keeps a thread whose deletion is refused for %s', async (_, error, text) => {
    const fake = fakeRuntime([record('a', 5), record('b', 4)]);
    fake.deleteFailure.error = error;
    const panel = openPanel(fake.runtime);
    await vi.waitFor(() => expect(panel().current?.thread.id).toBe('a'));
    await panel().deleteThread('b');
    expect(panel().panelError).toBe(text);
    expect(panel().threads.map((r) => r.thread.id)).toEqual(['a', 'b']);
  });

  // The thread kept the turn as it streamed and ignored the ledger: what landed after its end (the
  // outcome of a confirmed deletion) showed only after a reload of the page.
  it('shows a finished turn as the ledger holds it, with what came after its end', async () => {
    const fake = fakeRuntime([record('a', 5)]);
    const events: AgentTurnEvent[] = [];
    fake.submit.mockImplementation(async (input, options) => {
      const { turnId } = input as { turnId: string };
      const onEvent = (options as { onEvent: (event: AgentTurnEvent) => void }).onEvent;
      for (const [kind, at, extra] of [
        ['turn-started', 10, {}],
        ['expression-visible', 11, { final: true, detail: 'Nothing was deleted yet.' }],
        ['turn-ended', 12, {}],
      ] as const) {
        const event = { eventId: `${kind}`, projectId: 'p', threadId: 'a', turnId, kind, occurredAt: at, visibleToUser: true, ...extra } as AgentTurnEvent;
        events.push(event);
        onEvent(event);
      }
      // Then the confirmed deletion lands in the ledger.
      events.push({
        eventId: 'concluded', projectId: 'p', threadId: 'a', turnId, kind: 'brain-concluded', occurredAt: 20, visibleToUser: false, role: 'action',
        receipts: [{ actionId: 'del:0', status: 'succeeded', kind: 'zezaze-mutation', targetId: 'n1', deleted: true, verificationState: 'verified', verificationReceipt: { affectedTargetIds: ['n1'] } }],
      } as AgentTurnEvent);
      return {};
    });
    fake.storedTurns.list = () => (events.length ? [summarize_turn({ turnId: events[0]!.turnId, userMessage: { id: 'm', text: 'Remove it', createdAt: 1 }, events })] : []);
    const panel = openPanel(fake.runtime);
    await vi.waitFor(() => expect(panel().current?.thread.id).toBe('a'));
    panel().setComposerText('Remove it');
    await panel().send();
    expect(panel().projections).toHaveLength(1);
    expect(panel().projections[0]!.executions.map((e) => e.kind)).toEqual(['deleted']);
  });

  it('starts no turn while a decision holds the busy flag', async () => {
    const fake = fakeRuntime([record('a', 5)]);
    const panel = openPanel(fake.runtime);
    await vi.waitFor(() => expect(panel().current?.thread.id).toBe('a'));
    const decided = panel().decide('x:0', 'declined').catch(() => undefined);
    await vi.waitFor(() => expect(panel().busy).toBe(true));
    panel().setComposerText('one more thing');
    await panel().send();
    expect(fake.submit).not.toHaveBeenCalled();
    fake.hold.release?.();
    await decided;
    expect(panel().busy).toBe(false);
  });
});
