// The agent panel's store: its state and the actions on it, one store per
// mounted panel. Opening a project lists its threads (a project without any
// gets one "New task" thread), marks their orphaned turns interrupted and opens
// the preferred one; the action groups live beside this file by concern.
import { createStore, type StoreApi } from 'zustand/vanilla';

import { translate } from '../../../shell/i18n';
import { hydrateLiveStreamTurns, installLiveStreamPersistence } from '../liveStreamPersistence';
import { liveStreamStore, type LiveStreamStore } from '../liveStreamStore';
import type { AgentPageRuntime } from '../pageRuntime';
import { preferredThread } from '../panelRules';
import { createDecisionActions } from './decisionActions';
import { initialPanelState, panelContext, type AgentPanel, type AgentPanelState, type PanelContext } from './panelState';
import { createReloads, type PanelReloads } from './reloads';
import { createThreadActions } from './threadActions';
import { createTurnActions } from './turnActions';

export const kThreadListLimit = 50;

export type AgentPanelStore = StoreApi<AgentPanel>;

export interface AgentPanelStoreOptions {
  runtime: AgentPageRuntime;
  t?: PanelContext['t'];
  liveStream?: LiveStreamStore;
}

/** What closing the project forgets. */
const closedProject: Partial<AgentPanelState> = {
  current: null,
  threads: [],
  projections: [],
  memory: [],
  memoryOpen: false,
  skillsOpen: false,
  knowledgeOpen: false,
  editing: null,
};

function projectOpening(ctx: PanelContext, reloads: PanelReloads) {
  const { runtime, set } = ctx;
  return (projectId: string | null): (() => void) => {
    set({ projectId });
    installLiveStreamPersistence();
    if (!projectId) {
      const timer = setTimeout(() => {
        set(closedProject);
        ctx.liveStream.clearAll();
      }, 0);
      return () => clearTimeout(timer);
    }
    void hydrateLiveStreamTurns(projectId);
    let cancelled = false;
    set({ current: null });
    ctx.forgetTurns();
    void (async () => {
      try {
        let list = await runtime.threads.list(projectId, kThreadListLimit);
        if (list.length === 0) list = [await runtime.threads.save(runtime.threads.create(projectId, { title: ctx.newTaskTitle() }), null)];
        for (const record of list) {
          await runtime.orphans.markOrphanedTurnsInterrupted(projectId, record.thread.id, (turnId) =>
            runtime.coordination.hasActiveTurn(projectId, record.thread.id, turnId),
          );
        }
        if (cancelled) return;
        ctx.setThreads(list);
        const first = preferredThread(ctx.get().threads);
        if (!first) return;
        set({ current: first });
        await Promise.all([reloads.reloadTurnEvents(), reloads.reloadAwaiting()]);
      } catch {
        // Opening again retries.
      }
    })();
    void reloads.loadMemory();
    return () => {
      cancelled = true;
    };
  };
}

export function createAgentPanelStore(options: AgentPanelStoreOptions): AgentPanelStore {
  return createStore<AgentPanel>()((set, get) => {
    const ctx = panelContext({ runtime: options.runtime, t: options.t ?? translate, liveStream: options.liveStream ?? liveStreamStore, get, set });
    const reloads = createReloads(ctx);
    const { saveThreadChange, ...threads } = createThreadActions(ctx, reloads);
    return {
      ...initialPanelState,
      ...threads,
      ...createTurnActions(ctx, reloads, saveThreadChange),
      ...createDecisionActions(ctx, reloads),
      openProject: projectOpening(ctx, reloads),
      openPopover: (which) => {
        const state = get();
        const opening = !(which === 'memory' ? state.memoryOpen : which === 'skills' ? state.skillsOpen : state.knowledgeOpen);
        set({ memoryOpen: which === 'memory' && opening, skillsOpen: which === 'skills' && opening, knowledgeOpen: which === 'knowledge' && opening });
        if (which === 'memory' && opening) {
          set({ editing: null });
          void reloads.loadMemory();
        }
      },
      closeLibraries: () => set({ skillsOpen: false, knowledgeOpen: false }),
      setComposerText: (composerText) => set({ composerText }),
      setAttachments: (attachments) => set({ attachments }),
      setComposerError: (composerError) => set({ composerError }),
      setListCollapsed: (listCollapsed) => set({ listCollapsed }),
      setEditing: (editing) => set({ editing }),
      setFocusOn: (focusOn) => set({ focusOn }),
    };
  });
}
