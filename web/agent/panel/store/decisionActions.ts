// The panel's decisions on pending actions (the user's, the automatic pass,
// revoking grants) and its project-memory changes. The decision flow reads
// and writes the panel through `DecisionPanel`.
import { pickDirectory } from '../../../shell/host/services';
import { graphDataVersion, policySettings } from '../pageRuntime';
import { panelKey } from '../panelRules';
import { decidePendingAction, revokeActiveGrants, runAutomaticAuthorization, type DecisionPorts } from '../pendingDecision';
import type { AgentPanelActions, PanelContext } from './panelState';
import type { PanelReloads } from './reloads';

type DecisionActions = Pick<AgentPanelActions, 'decide' | 'revokeGrants' | 'authorizeAutomatically' | 'mutateMemory'>;

function decisionPorts(ctx: PanelContext, reloads: PanelReloads): DecisionPorts {
  const { get, set, runtime } = ctx;
  return {
    panel: {
      context: () => {
        const { projectId, current } = get();
        return projectId && current ? { projectId, threadId: current.thread.id, threadRevision: current.revision } : null;
      },
      isBusy: () => get().busy,
      setBusy: (busy) => set({ busy }),
      awaiting: () => get().awaiting,
      removeAwaiting: (actionId) => set({ awaiting: get().awaiting.filter((a) => a.actionId !== actionId) }),
      reloadAwaiting: reloads.reloadAwaiting,
      reloadTurnEvents: reloads.reloadTurnEvents,
      setError: (panelError) => set({ panelError }),
    },
    coordination: runtime.coordination,
    authorization: runtime.authorization,
    preflight: runtime.preflight,
    chooseDirectory: (title) => pickDirectory(title),
    settings: policySettings,
    graphDataVersion,
    t: (key) => ctx.t(key),
    now: Date.now,
    newId: () => crypto.randomUUID(),
    sleep: (ms) => new Promise((done) => setTimeout(done, ms)),
    log: (message, error) => console.warn(message, error),
  };
}

export function createDecisionActions(ctx: PanelContext, reloads: PanelReloads): DecisionActions {
  const { runtime, get, set } = ctx;
  const ports = decisionPorts(ctx, reloads);
  /** Actions the automatic pass has looked at once. */
  const tried = new Set<string>();
  let memoryRunning = false;

  return {
    decide: (actionId, decision, selection) => decidePendingAction(ports, actionId, decision, 'user-confirmed', selection),
    revokeGrants: () => revokeActiveGrants({ ...ports, grants: runtime.coordination, reloadOverview: reloads.reloadOverview }),
    authorizeAutomatically: () => runAutomaticAuthorization({ ...ports, reuse: runtime.authorization, tried }),
    mutateMemory: async (mutation) => {
      const project = get().projectId;
      if (!project || memoryRunning) return;
      memoryRunning = true;
      try {
        const entries =
          mutation.kind === 'activate'
            ? await runtime.memory.setStatus(project, mutation.id, 'active')
            : mutation.kind === 'revoke'
              ? await runtime.memory.setStatus(project, mutation.id, 'revoked')
              : mutation.kind === 'governance'
                ? await runtime.memory.setGovernance(project, mutation.id, mutation.change)
                : await runtime.memory.correct(project, mutation.id, { key: mutation.key, value: mutation.value });
        set({ memory: entries, ...(mutation.kind === 'correct' ? { editing: null } : {}) });
      } catch {
        set({ panelError: ctx.t(`${panelKey}.memoryUpdateFailed`) });
        await reloads.loadMemory();
      } finally {
        memoryRunning = false;
      }
    },
  };
}
