// The decision on a pending action: one resolution (retried only on thrown
// errors), then the approved path's steps, and the texts the panel shows.
import i18next from 'i18next';
import { describe, expect, it } from 'vitest';

import type { VNextPendingAction } from '../runtime/records/recordStores';
import { decidePendingAction, handoffExportTool, revokeActiveGrants, runAutomaticAuthorization, type DecisionPorts } from './pendingDecision';

const pendingOf = (toolId: string, extra: Partial<VNextPendingAction> = {}): VNextPendingAction => ({
  schemaVersion: 1,
  actionId: 'a1',
  projectId: 'p',
  threadId: 'th',
  turnId: 'turn-1',
  status: 'awaiting-confirmation',
  createdAt: 1,
  conclusion: { conclusionId: 'c', brainRole: 'action', result: { kind: 'action-proposal', proposals: [{ toolIds: [toolId], targetIds: ['n1'], targetVersions: [], expectedChanges: [] }] } },
  confirmationSummary: { toolId, quote: { status: 'available', amount: 0.4, maximumAmount: 0.6, currency: 'CNY', source: 'current-platform-active-range' } },
  ...extra,
});

type Resolve = 'doc' | 'nothing' | Error;

function fixture(options: { pending?: VNextPendingAction; resolves?: Resolve[]; busyUntil?: number; preflight?: 'unchanged' | 'changed' | 'not-applicable'; folder?: string | null } = {}) {
  const pending = options.pending ?? pendingOf('media.image.submit');
  const calls: string[] = [];
  const waits: number[] = [];
  let clock = 1_000;
  let busy = false;
  let error = '';
  let awaiting = [pending];
  const resolves = [...(options.resolves ?? ['doc'])];
  const ports: DecisionPorts = {
    panel: {
      context: () => ({ projectId: 'p', threadId: 'th', threadRevision: 3 }),
      isBusy: () => busy || clock < (options.busyUntil ?? 0),
      setBusy: (b) => {
        busy = b;
        calls.push(`busy:${b}`);
      },
      awaiting: () => awaiting,
      removeAwaiting: (id) => (awaiting = awaiting.filter((a) => a.actionId !== id)),
      reloadAwaiting: async () => void calls.push('reloadAwaiting'),
      reloadTurnEvents: async () => void calls.push('reloadTurnEvents'),
      setError: (text) => (error = text),
    },
    coordination: {
      resolvePendingAction: async (_p, _t, _a, status) => {
        calls.push('resolve');
        const next = resolves.shift() ?? 'nothing';
        if (next instanceof Error) throw next;
        return next === 'doc' ? { ...pending, status } : null;
      },
      recordTaskNavigationConfirmation: async (input) => {
        calls.push(`navigation:${input.decision}`);
        return null;
      },
      createActionInput: async (raw) => {
        calls.push('createActionInput');
        return raw as never;
      },
      executeReliableAction: async (input) => {
        calls.push(`execute:${(input as { factPackets: { id: string }[] }).factPackets.map((f) => f.id).join(',')}`);
        return { receiptFacts: [] } as never;
      },
      appendTimelineEvent: async (event) => void calls.push(`event:${event.kind}`),
      failureDispositionFor: () => undefined,
      failureReasonCodeFor: () => undefined,
      revokeAuthorizationGrant: async () => null as never,
    },
    authorization: {
      recordConfirmedGenerationAuthorization: async () => {
        calls.push('grant');
        return { grantId: 'authorization:a1', policyFingerprint: 'fp', scope: 'single', targetVersions: [] } as never;
      },
      evaluateConfirmedGenerationAuthorization: async () => ({ status: 'authorized' }) as never,
      recordExternalSubmissionAuthorizationUsage: async () => {
        calls.push('usage');
        return 1;
      },
    },
    preflight: async () => {
      calls.push('preflight');
      const status = options.preflight ?? 'unchanged';
      return status === 'not-applicable' ? { status } : { status, currentQuoteVersion: 'current-platform-active-range:CNY:0.4:0.6' };
    },
    chooseDirectory: async () => {
      calls.push('chooseDirectory');
      return options.folder === undefined ? '/home/u/out' : options.folder;
    },
    settings: () => ({}),
    graphDataVersion: () => 7,
    t: (key) => i18next.t(key),
    now: () => clock,
    newId: () => 'id',
    sleep: async (ms) => {
      waits.push(ms);
      clock += ms;
    },
    log: (message) => calls.push(`log:${message}`),
  };
  return { ports, calls, waits, error: () => error, awaiting: () => awaiting, isBusy: () => busy };
}

describe('decidePendingAction', () => {
  it('runs an approved paid generation through price check, grant, execution, usage and event', async () => {
    const f = fixture();
    await decidePendingAction(f.ports, 'a1', 'approved');
    expect(f.calls).toEqual([
      'busy:true',
      'resolve',
      'navigation:approved',
      'preflight',
      'grant',
      'createActionInput',
      'execute:fact:risk-policy:a1,fact:cost-quote:a1,fact:authorization:authorization:a1',
      'usage',
      'event:brain-concluded',
      'reloadTurnEvents',
      'reloadAwaiting',
      'busy:false',
    ]);
    expect(f.awaiting()).toEqual([]);
    expect(f.error()).toBe('');
  });

  it.each<[string, Resolve[], string, number[], string]>([
    ['nothing at the first attempt is not retried', ['nothing'], 'main-brain-pending-action-no-longer-awaiting', [], 'already handled elsewhere'],
    ['two failures then nothing end with the second error', [new Error('one'), new Error('two'), 'nothing'], 'two', [150, 350], 'was not saved'],
    [
      'six failures wait 5,750 ms and end with the sixth',
      [1, 2, 3, 4, 5, 6].map((n) => new Error(`fail ${n}`)),
      'fail 6',
      [150, 350, 750, 1500, 3000],
      'was not saved',
    ],
  ])('%s', async (_, resolves, failure, waits, shown) => {
    const f = fixture({ resolves });
    await expect(decidePendingAction(f.ports, 'a1', 'approved')).rejects.toThrow(failure);
    expect(f.waits).toEqual(waits);
    expect(f.error()).toContain(shown);
    expect(f.calls).not.toContain('preflight');
    expect(f.isBusy()).toBe(false);
  });

  it('gives up after 15 s while another decision holds the panel, leaving the error line alone', async () => {
    const f = fixture({ busyUntil: 21_000 });
    await expect(decidePendingAction(f.ports, 'a1', 'approved')).rejects.toThrow('main-brain-pending-action-busy');
    expect(f.waits.reduce((a, b) => a + b, 0)).toBe(15_000);
    expect(f.calls).toEqual([]);
    expect(f.error()).toBe('');
  });

  it('declines without price check, grant, execution or usage', async () => {
    const f = fixture();
    await decidePendingAction(f.ports, 'a1', 'declined');
    expect(f.calls).toEqual(['busy:true', 'resolve', 'navigation:declined', 'reloadTurnEvents', 'reloadAwaiting', 'busy:false']);
  });

  it('asks for a folder before approving a hand-off export, and resolves nothing when it is cancelled or automatic', async () => {
    const cancelled = fixture({ pending: pendingOf(handoffExportTool), folder: null });
    await expect(decidePendingAction(cancelled.ports, 'a1', 'approved')).resolves.toBe(false);
    expect(cancelled.calls).toEqual(['busy:true', 'chooseDirectory', 'busy:false']);
    expect(cancelled.awaiting()).toHaveLength(1);

    const automatic = fixture({ pending: pendingOf(handoffExportTool) });
    await expect(decidePendingAction(automatic.ports, 'a1', 'approved', 'policy-automatic')).rejects.toThrow('handoff-export-requires-user-confirmation');
    expect(automatic.calls).toEqual(['busy:true', 'busy:false']);
    expect(automatic.error()).toContain('was not saved');

    const chosen = fixture({ pending: pendingOf(handoffExportTool) });
    await decidePendingAction(chosen.ports, 'a1', 'approved');
    expect(chosen.calls.filter((c) => ['preflight', 'grant', 'usage'].includes(c))).toEqual([]);
    expect(chosen.calls).toContain('createActionInput');
  });

  it('resolves an approval whose price changed but submits nothing', async () => {
    const f = fixture({ preflight: 'changed' });
    await decidePendingAction(f.ports, 'a1', 'approved');
    expect(f.calls).toContain('resolve');
    expect(f.calls.some((c) => c.startsWith('execute'))).toBe(false);
    expect(f.calls).toContain('log:[agent-pending-action] confirmed action follow-up failed');
    expect(f.error()).toContain('the current platform quote changed');
  });

  // The line about an earlier decision stayed through every later one, a decline included.
  it('drops what the error line said about an earlier decision once the next one starts', async () => {
    const f = fixture({ preflight: 'changed', resolves: ['doc', 'doc'] });
    await decidePendingAction(f.ports, 'a1', 'approved');
    expect(f.error()).toContain('the current platform quote changed');
    await decidePendingAction(f.ports, 'a1', 'declined');
    expect(f.error()).toBe('');
  });
});

describe('runAutomaticAuthorization', () => {
  it('approves an action an earlier task grant covers with that grant, and tries each action once', async () => {
    const f = fixture();
    const taskGrant = { grantId: 'g-task', scope: 'task', source: 'user-confirmed' } as never;
    const tried = new Set<string>();
    const ports = {
      ...f.ports,
      tried,
      reuse: { findReusableGenerationAuthorization: async () => taskGrant, canAutomaticallyAuthorizePendingGeneration: async () => false },
    };
    await runAutomaticAuthorization(ports);
    expect(f.calls).not.toContain('grant');
    expect(f.calls.filter((c) => c === 'resolve')).toHaveLength(1);
    expect([...tried]).toEqual(['a1']);
    await runAutomaticAuthorization({ ...ports, panel: { ...ports.panel, awaiting: () => [pendingOf('media.image.submit')] } });
    expect(f.calls.filter((c) => c === 'resolve')).toHaveLength(1);
  });

  it('shows the task text when the automatic decision fails, and leaves an uncovered action awaiting', async () => {
    const f = fixture({ resolves: [new Error('x'), new Error('x'), new Error('x'), new Error('x'), new Error('x'), new Error('x')] });
    const ports = { ...f.ports, tried: new Set<string>(), reuse: { findReusableGenerationAuthorization: async () => null, canAutomaticallyAuthorizePendingGeneration: async () => true } };
    await runAutomaticAuthorization(ports);
    expect(f.error()).toBe('The task change was not saved. Please try again.');
    expect(f.calls).toContain('log:[agent-auto-authorization] confirmation execution failed');

    const uncovered = fixture();
    await runAutomaticAuthorization({ ...uncovered.ports, tried: new Set(), reuse: { findReusableGenerationAuthorization: async () => null, canAutomaticallyAuthorizePendingGeneration: async () => false } });
    expect(uncovered.calls).toEqual([]);
  });
});

describe('revokeActiveGrants', () => {
  it('revokes only grants still active, and reloads the overview even when none is', async () => {
    for (const grants of [[{ grantId: 'g1', threadId: 'th' }, { grantId: 'g2', revokedAt: 5 }, { grantId: 'g3' }], [{ grantId: 'g2', revokedAt: 5 }]]) {
      const f = fixture();
      const revoked: string[] = [];
      let reloaded = 0;
      await revokeActiveGrants({
        ...f.ports,
        grants: {
          listAuthorizationGrants: async () => grants as never,
          revokeAuthorizationGrant: async (_p, thread, grantId) => {
            revoked.push(`${thread}:${grantId}`);
            return null as never;
          },
        },
        reloadOverview: async () => void reloaded++,
      });
      expect(revoked).toEqual(grants.length === 3 ? ['th:g1', 'th:g3'] : []);
      expect(reloaded).toBe(1);
      expect(f.isBusy()).toBe(false);
    }
  });
});
