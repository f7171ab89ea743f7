// Mounts the generation poll hook once for the canvas, with the canvas store
// as the loops' view of the graph and the settings' key lists.
import { useGenerationPolling, type PollingCanvas } from '../../generation';
import { useSettingsStore } from '../../settingsStore';
import { useProjectStore, useZezazeStore } from '../../zezaze';

const pollingCanvas: PollingCanvas = {
  getNodes: () => useZezazeStore.getState().nodes,
  getEdges: () => useZezazeStore.getState().edges,
  updateNodesData: (patches, options) => useZezazeStore.getState().updateNodesData(patches, options),
};

const currentProject = () => {
  const { currentProjectId, currentProject: project } = useProjectStore.getState();
  return { id: currentProjectId ?? undefined, name: project?.name };
};

export function GenerationPollingMount() {
  const apiKeys = useSettingsStore((s) => s.apiKeys);
  const activeApiKeyId = useSettingsStore((s) => s.activeApiKeyId);
  const generationDataVersion = useZezazeStore((s) => s.generationDataVersion);
  // Loading a canvas starts the store's counters again at zero; the opened project tells the hook instead.
  const openedProject = useProjectStore((s) => (s.isOpeningProject ? null : s.currentProjectId));
  useGenerationPolling({ apiKeys, activeApiKeyId, canvas: pollingCanvas, generationDataVersion, canvasKey: openedProject, project: currentProject });
  return null;
}
