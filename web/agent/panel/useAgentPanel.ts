// The agent panel's hook: one store per mounted panel (store/agentPanelStore),
// fed by the open project, the current thread, the busy flag and the policy
// settings; the panel view reads its state and calls its actions.
import { useEffect, useState } from 'react';
import { useStore } from 'zustand';

import { buildNodePassport, useProjectStore, useZezazeStore } from '../../zezaze';
import { useSettingsStore } from '../../settingsStore';
import { agentPageRuntime, type AgentPageRuntime } from './pageRuntime';
import { createAgentPanelStore } from './store/agentPanelStore';
import { messageOf } from './store/turnActions';

const nodeName = (id: string) => {
  const node = useZezazeStore.getState().nodes.find((n) => n.id === id);
  return node ? buildNodePassport(node, []).displayName || id : id;
};

export function useAgentPanel(runtime: AgentPageRuntime = agentPageRuntime()) {
  const projectId = useProjectStore((s) => s.currentProjectId);
  const [store] = useState(() => createAgentPanelStore({ runtime }));
  const state = useStore(store);
  const { busy, awaiting } = state;
  const threadId = state.current?.thread.id ?? null;

  useEffect(() => store.getState().openProject(projectId), [projectId, store]);

  useEffect(() => (projectId && threadId ? store.getState().startPolls(projectId, threadId) : undefined), [projectId, store, threadId]);

  useEffect(() => (projectId && threadId && !busy ? store.getState().watchNodeRequests(projectId) : undefined), [busy, projectId, store, threadId]);

  // The automatic authorisation pass, again whenever what it weighs changes.
  const autoApprove = useSettingsStore((s) => s.agentAutoApprovePaidGeneration);
  const maxSingle = useSettingsStore((s) => s.agentMaxSingleGenerationCost);
  const maxCumulative = useSettingsStore((s) => s.agentMaxCumulativeGenerationCost);
  useEffect(() => {
    if (!projectId || !threadId || busy) return;
    void store.getState().authorizeAutomatically();
  }, [awaiting, autoApprove, maxSingle, maxCumulative, busy, projectId, store, threadId]);

  const showLibraries = useSettingsStore((s) => s.showExperimentalAgentLibraries);
  useEffect(() => {
    if (!showLibraries) store.getState().closeLibraries();
  }, [showLibraries, store]);

  return { ...state, projectId, showLibraries, nodeName, messageOf };
}

export type AgentPanelModel = ReturnType<typeof useAgentPanel>;
