// The prompt builder's page state: the one open popover, the chosen tags per
// domain, the assembled prompt and the history of prompts used. An opened
// project restores the designer part; custom presets are not part of it and
// live only in their own store.
import { create } from 'zustand';

export type PromptDomain = 'image' | 'video' | 'audio';
export const promptDomains: readonly PromptDomain[] = ['image', 'video', 'audio'];

export interface TagSelection {
  categoryId: string;
  subcategoryId: string;
  tagId: string;
  negative?: boolean;
}

export interface PromptBuilderPersistState {
  activeDomain: PromptDomain;
  selections: Record<PromptDomain, TagSelection[]>;
  expandedAdvanced: boolean;
  outputLang: 'zh' | 'en';
}

export const defaultPromptBuilderState = (): PromptBuilderPersistState => ({
  activeDomain: 'image',
  selections: { image: [], video: [], audio: [] },
  expandedAdvanced: false,
  outputLang: 'zh',
});

export const historyLimit = 10;

interface PromptBuilderState extends PromptBuilderPersistState {
  activeInlinePopover: { id: string; kind: 'library' | 'preset' } | null;
  assembledPrompt: string;
  history: string[];
  openInlinePopover: (popover: { id: string; kind: 'library' | 'preset' }) => void;
  closeInlinePopover: (id?: string) => void;
  setActiveDomain: (domain: PromptDomain) => void;
  setOutputLang: (lang: 'zh' | 'en') => void;
  setAssembledPrompt: (text: string) => void;
  toggleTag: (categoryId: string, subcategoryId: string, tagId: string) => void;
  toggleNegative: (categoryId: string, subcategoryId: string, tagId: string) => void;
  clearSelections: () => void;
  pushHistory: (text: string) => void;
  restorePersistState: (state: unknown) => void;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const same = (s: TagSelection, c: string, sub: string, t: string) => s.categoryId === c && s.subcategoryId === sub && s.tagId === t;

function readSelections(value: unknown): Record<PromptDomain, TagSelection[]> {
  const out = defaultPromptBuilderState().selections;
  if (!isRecord(value)) return out;
  for (const domain of promptDomains) {
    const list = value[domain];
    if (Array.isArray(list)) out[domain] = list.filter((s): s is TagSelection => isRecord(s) && typeof s.categoryId === 'string' && typeof s.subcategoryId === 'string' && typeof s.tagId === 'string');
  }
  return out;
}

export const usePromptBuilderStore = create<PromptBuilderState>()((set, get) => {
  const updateDomain = (change: (list: TagSelection[]) => TagSelection[]) => {
    const { activeDomain, selections } = get();
    set({ selections: { ...selections, [activeDomain]: change(selections[activeDomain]) } });
  };
  return {
    ...defaultPromptBuilderState(),
    activeInlinePopover: null,
    assembledPrompt: '',
    history: [],
    openInlinePopover: (popover) => set({ activeInlinePopover: popover }),
    closeInlinePopover: (id) => {
      if (id === undefined || get().activeInlinePopover?.id === id) set({ activeInlinePopover: null });
    },
    setActiveDomain: (activeDomain) => set({ activeDomain }),
    setOutputLang: (outputLang) => set({ outputLang }),
    setAssembledPrompt: (assembledPrompt) => set({ assembledPrompt }),
    toggleTag: (c, sub, t) =>
      updateDomain((list) => (list.some((s) => same(s, c, sub, t)) ? list.filter((s) => !same(s, c, sub, t)) : [...list, { categoryId: c, subcategoryId: sub, tagId: t }])),
    toggleNegative: (c, sub, t) => {
      const list = get().selections[get().activeDomain];
      const exact = list.find((s) => same(s, c, sub, t));
      if (!exact) return;
      const negative = !exact.negative;
      updateDomain((l) => l.map((s) => (s.tagId === t && s.categoryId === c ? { ...s, negative } : s)));
    },
    clearSelections: () => {
      updateDomain(() => []);
      set({ assembledPrompt: '' });
    },
    pushHistory: (text) => {
      if (!text.trim()) return;
      set({ history: [text, ...get().history.filter((h) => h !== text)].slice(0, historyLimit) });
    },
    restorePersistState: (state) => {
      const given = isRecord(state) ? state : {};
      const domain = promptDomains.includes(given.activeDomain as PromptDomain) ? (given.activeDomain as PromptDomain) : 'image';
      set({
        activeDomain: domain,
        selections: readSelections(given.selections),
        expandedAdvanced: given.expandedAdvanced === true,
        outputLang: given.outputLang === 'en' ? 'en' : 'zh',
        assembledPrompt: '',
      });
    },
  };
});
