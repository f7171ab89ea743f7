// Thread context: the task card's update rule, the snapshot's one-version
// step, source order through the host, and the task navigation ledger.
import { describe, expect, it } from 'vitest';

import { installTestHost } from '../../../test/host';
import { TaskNavigationLedger } from './taskNavigation';
import {
  is_valid_vnext_thread,
  ThreadContextStore,
  update_task_navigation_card,
  VNextThreadStore,
  type ThreadContextSnapshot,
  type ThreadContextSource,
} from './threadContext';

const scope = { projectId: 'p', threadId: 't' };
const range = (sourceId: string, endOffset = 4) => ({ sourceId, startOffset: 0, endOffset });

describe('update_task_navigation_card', () => {
  it('starts a card, keeps one copy of a repeated anchor, and resets on a new instruction', () => {
    const first = update_task_navigation_card(null, scope, { kind: 'user-instruction', statement: 'goal', sourceRange: range('m1'), updatedAt: 1 });
    expect(first).toMatchObject({
      currentGoal: { statement: 'goal' },
      confirmation: { state: 'not-required' },
      outstandingState: ['awaiting-main-brain'],
      boundaries: ['main-brain-decides-semantics', 'facts-and-protection-do-not-authorize-by-wording', 'external-execution-requires-current-authorization'],
    });
    const anchor = { kind: 'zezaze-object' as const, reference: 'n1', version: 'v1' };
    const read = update_task_navigation_card(first, scope, { kind: 'zezaze-readback', anchors: [anchor], outstandingState: ['a', 'a'], updatedAt: 2 });
    const again = update_task_navigation_card(read, scope, {
      kind: 'zezaze-readback',
      anchors: [anchor, { ...anchor, version: 'v2' }],
      outstandingState: ['b'],
      updatedAt: 3,
    });
    expect(again.anchors).toEqual([anchor, { ...anchor, version: 'v2' }]);
    expect(again.outstandingState).toEqual(['b']);
    const confirmed = update_task_navigation_card(again, scope, { kind: 'user-confirmation', state: 'confirmed', sourceRange: range('c'), updatedAt: 4 });
    const reset = update_task_navigation_card(confirmed, scope, { kind: 'user-instruction', statement: 'next', sourceRange: range('m2'), updatedAt: 5 });
    expect(reset).toMatchObject({ confirmation: { state: 'not-required' }, anchors: [], updatedAt: 5 });
    expect(() => update_task_navigation_card(reset, { projectId: 'p', threadId: 'x' }, { kind: 'zezaze-readback', anchors: [], outstandingState: [], updatedAt: 6 })).toThrow(
      'task-navigation-card-scope-mismatch',
    );
    const pending = update_task_navigation_card(null, scope, { kind: 'execution-receipt', receipts: [], outstandingState: [], updatedAt: 1 });
    expect(pending.currentGoal).toEqual({ statement: 'Pending user instruction', sourceRange: { sourceId: 'unavailable', startOffset: 0, endOffset: 0 } });
  });
});

const source = (sourceId: string, sequence: number, fields: Partial<ThreadContextSource> = {}): ThreadContextSource => ({
  schemaVersion: 1,
  sourceId,
  projectId: 'p',
  threadId: 't',
  sequence,
  role: 'user',
  content: 'text',
  attachmentRefs: [],
  createdAt: 1,
  ...fields,
});

/** The host's context tables in memory, version compare-and-save included. */
function contextHost() {
  const host = installTestHost({ insideHost: false });
  const sources: ThreadContextSource[] = [];
  let snapshot: ThreadContextSnapshot | null = null;
  let refusals = 0;
  host.on('save_agent_thread_context_source_vnext', (args) => {
    sources.push(JSON.parse((args.payload as { sourceJson: string }).sourceJson) as ThreadContextSource);
    return null;
  });
  host.on('list_agent_thread_context_sources_vnext', () => sources.map((s) => ({ sourceId: s.sourceId, sourceJson: JSON.stringify(s) })));
  host.on('load_agent_thread_context_snapshot_vnext', () => (snapshot ? { snapshotJson: JSON.stringify(snapshot) } : null));
  host.on('compare_and_save_agent_thread_context_snapshot_vnext', (args) => {
    const payload = args.payload as { snapshotJson: string; expectedVersion: number | null };
    if (refusals > 0) {
      refusals -= 1;
      return false;
    }
    if ((snapshot?.version ?? null) !== payload.expectedVersion) return false;
    snapshot = JSON.parse(payload.snapshotJson) as ThreadContextSnapshot;
    return true;
  });
  return {
    host,
    sources,
    snapshot: () => snapshot,
    refuse: (count: number) => {
      refusals = count;
    },
  };
}

describe('ThreadContextStore', () => {
  it('orders sources by sequence, drops other threads, and refuses a snapshot that skips a version', async () => {
    const h = contextHost();
    h.sources.push(source('s2', 2), source('s0', 0), source('x', 1, { threadId: 'other' }), source('s1', 1));
    const store = new ThreadContextStore();
    expect((await store.listSources('p', 't')).map((s) => s.sourceId)).toEqual(['s0', 's1', 's2']);
    await expect(store.appendSource(source('bad', -1))).rejects.toThrow('Cannot append an invalid VNext context source.');
    const snapshot: ThreadContextSnapshot = { schemaVersion: 1, projectId: 'p', threadId: 't', version: 5, status: 'committed', entries: [], committedAt: 1 };
    await expect(store.saveSnapshotIfUnchanged(snapshot, 3)).rejects.toThrow('A VNext context snapshot must advance exactly one version.');
    expect(h.host.callsOf('compare_and_save_agent_thread_context_snapshot_vnext')).toHaveLength(0);
    // The host takes a first snapshot only as version 0.
    expect(await store.saveSnapshotIfUnchanged({ ...snapshot, version: 0 }, null)).toBe(true);
    h.sources.push({ ...source('broken', 9), content: 5 as unknown as string });
    await expect(store.listSources('p', 't')).rejects.toThrow('The persisted VNext context source is invalid.');
  });
});

describe('TaskNavigationLedger', () => {
  it('records an instruction from its source, a confirmation once, and retries a lost save once', async () => {
    const h = contextHost();
    const ledger = new TaskNavigationLedger(new ThreadContextStore());
    await expect(ledger.recordUserInstruction({ ...scope, sourceId: 'm1', statement: 'make a poster', updatedAt: 1 })).rejects.toThrow(
      'task-navigation-card-user-source-missing',
    );
    h.sources.push(source('m1', 0, { content: 'make a poster' }));
    h.refuse(1);
    const card = await ledger.recordUserInstruction({ ...scope, sourceId: 'm1', statement: 'make a poster', updatedAt: 2 });
    expect(card.currentGoal.sourceRange).toEqual({ sourceId: 'm1', startOffset: 0, endOffset: 13 });
    expect(h.snapshot()?.version).toBe(0);

    await ledger.recordUserConfirmation({ ...scope, actionId: 'a1', decision: 'approved', updatedAt: 3 });
    await ledger.recordUserConfirmation({ ...scope, actionId: 'a1', decision: 'approved', updatedAt: 4 });
    expect(h.sources.filter((s) => s.sourceId === 'confirmation:a1:approved')).toHaveLength(1);
    expect(h.snapshot()?.taskNavigationCard?.confirmation.state).toBe('confirmed');
    expect(h.snapshot()?.version).toBe(2);
    const windows = await ledger.readSourceWindows('p', 't');
    expect(windows.map((w) => [w.kind, w.status])).toEqual([
      ['current-goal', 'available'],
      ['confirmation', 'available'],
    ]);

    h.refuse(2);
    await expect(
      ledger.recordExecutionReceipts({ ...scope, receipts: [{ kind: 'action-receipt', reference: 'a1' }], outstandingState: [], updatedAt: 5 }),
    ).rejects.toThrow('task-navigation-card-save-conflict');
  });

  it('reports a goal window whose source is shorter than its range as missing', async () => {
    const h = contextHost();
    h.sources.push(source('m1', 0, { content: 'abc' }));
    const ledger = new TaskNavigationLedger(new ThreadContextStore());
    await ledger.recordUserInstruction({ ...scope, sourceId: 'm1', statement: 'abc', updatedAt: 1 });
    h.sources[0]!.content = 'ab';
    expect(await ledger.readSourceWindows('p', 't')).toEqual([{ kind: 'current-goal', sourceRange: range('m1', 3), status: 'missing' }]);
  });
});

describe('VNextThreadStore', () => {
  it('creates with the policy default model, refuses a blank title, and checks times on save', async () => {
    const host = installTestHost({ insideHost: false });
    const store = new VNextThreadStore(() => 'policy-default');
    const created = store.create('p', { title: ' Poster ideas ', model: '  ' }, 7);
    expect(created).toMatchObject({ revision: 0, thread: { title: 'Poster ideas', model: 'policy-default', deepThinking: false, isPinned: false, archivedAt: null, createdAt: 7, updatedAt: 7 } });
    expect(() => store.create('p', { title: '  ' })).toThrow('A VNext conversation needs a localized title.');
    expect(() => store.create(' ', { title: 'x' })).toThrow('A VNext conversation needs a project id.');
    await expect(store.save({ ...created, thread: { ...created.thread, updatedAt: 6 } }, null)).rejects.toThrow('Cannot save an invalid VNext conversation.');
    expect(is_valid_vnext_thread({ ...created.thread, archivedAt: 0 })).toBe(true);
    const { isPinned: _pinned, archivedAt: _archived, ...bare } = created.thread;
    host.on('list_agent_turn_threads_vnext', () => [{ revision: 2, threadJson: JSON.stringify(bare) }]);
    expect((await store.list('p'))[0]).toMatchObject({ revision: 2, thread: { isPinned: false, archivedAt: null } });
    host.on('list_agent_turn_threads_vnext', () => [{ revision: 2, threadJson: JSON.stringify(bare) }, { revision: 1, threadJson: '{}' }]);
    await expect(store.list('p')).rejects.toThrow('The persisted VNext conversation is invalid.');
    expect(host.callsOf('list_agent_turn_threads_vnext')[0]).toEqual({ projectId: 'p', limit: 50 });
  });
});
