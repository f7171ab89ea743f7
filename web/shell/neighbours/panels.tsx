// Stand-ins for the side panels of later features (asset library, generation
// history, agent, usage statistics, storage): a header with the panel's name
// and a close button; the two library panels' stores record whether they are open.
import { X } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { create } from 'zustand';

import { UiIconButton } from '../ui';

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

function PendingPanel({ titleKey, onClose }: { titleKey: string; onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="flex h-full flex-col rounded-[var(--ui-radius-xl)] border border-[var(--border-soft)] bg-[image:var(--surface-gradient)] shadow-[var(--shadow-lg)]">
      <div className="flex items-center justify-between px-4 py-3">
        <h2 className="font-semibold text-[var(--text)]">{t(titleKey)}</h2>
        <UiIconButton className="!h-8 !w-8" onClick={onClose} aria-label={t('common.close')}>
          <X size={16} />
        </UiIconButton>
      </div>
    </div>
  );
}

type PanelProps = { onClose: () => void };
export const AssetLibraryPanel = ({ onClose }: PanelProps) => <PendingPanel titleKey="myAssets.title" onClose={onClose} />;
export const GenerationHistoryPanel = ({ onClose }: PanelProps) => (
  <PendingPanel titleKey="generationHistory.title" onClose={onClose} />
);
export const AgentPanel = ({ onClose }: PanelProps) => <PendingPanel titleKey="zezazeAgent.v2.title" onClose={onClose} />;
export const ConsumptionStatsPanel = ({ onClose }: PanelProps) => (
  <PendingPanel titleKey="sidebar.usageStats" onClose={onClose} />
);
export const StoragePage = ({ onClose }: PanelProps) => <PendingPanel titleKey="sidebar.storage" onClose={onClose} />;
