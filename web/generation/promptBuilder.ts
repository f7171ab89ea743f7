// Stand-in for the prompt builder's store: the state an opened project restores
// from its stored designer document. Each default applies when the key is
// absent or null.
import { create } from 'zustand';

export type PromptDomain = 'image' | 'video' | 'audio';

export interface PromptBuilderPersistState {
  activeDomain: PromptDomain;
  selections: Record<PromptDomain, unknown[]>;
  expandedAdvanced: boolean;
  outputLang: string;
  customPresets: Record<PromptDomain, unknown[]>;
}

export const defaultPromptBuilderState = (): PromptBuilderPersistState => ({
  activeDomain: 'image',
  selections: { image: [], video: [], audio: [] },
  expandedAdvanced: false,
  outputLang: 'zh',
  customPresets: { image: [], video: [], audio: [] },
});

interface PromptBuilderState extends PromptBuilderPersistState {
  assembledPrompt: string;
  restorePersistState: (state: unknown) => void;
}

export const usePromptBuilderStore = create<PromptBuilderState>()((set) => ({
  ...defaultPromptBuilderState(),
  assembledPrompt: '',
  restorePersistState: (state) => {
    if (!state || typeof state !== 'object' || Array.isArray(state)) throw new TypeError('prompt builder state must be an object');
    const given = state as Record<string, unknown>;
    const defaults = defaultPromptBuilderState();
    const pick = <K extends keyof PromptBuilderPersistState>(key: K) =>
      (given[key] ?? defaults[key]) as PromptBuilderPersistState[K];
    set({
      activeDomain: pick('activeDomain'),
      selections: pick('selections'),
      expandedAdvanced: pick('expandedAdvanced'),
      outputLang: pick('outputLang'),
      customPresets: pick('customPresets'),
      assembledPrompt: '',
    });
  },
}));
