// Stand-ins for the library's side panels (asset library, generation history,
// usage statistics): a header with the panel's name and a close button; the two
// library panels' stores record whether they are open.
import { create } from 'zustand';

import { PendingPanel } from '../shell/ui';

interface PanelOpenState {
  isOpen: boolean;
  openPanel: () => void;
  closePanel: () => void;
}

const panelOpenStore = () =>
  create<PanelOpenState>()((set) => ({
    isOpen: false,
    openPanel: () => set({ isOpen: true }),
    closePanel: () => set({ isOpen: false }),
  }));

export const useMyAssetsStore = panelOpenStore();
export const useGenerationHistoryStore = panelOpenStore();

type PanelProps = { onClose: () => void };
export const AssetLibraryPanel = ({ onClose }: PanelProps) => <PendingPanel titleKey="myAssets.title" onClose={onClose} />;
export const GenerationHistoryPanel = ({ onClose }: PanelProps) => (
  <PendingPanel titleKey="generationHistory.title" onClose={onClose} />
);
export const ConsumptionStatsPanel = ({ onClose }: PanelProps) => (
  <PendingPanel titleKey="sidebar.usageStats" onClose={onClose} />
);
