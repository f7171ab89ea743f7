// Prompt presets: one built in per domain and up to fifty of the user's own
// per domain, kept across runs in local storage.
import { create } from 'zustand';
import { persist } from 'zustand/middleware';

import { persistedStorage } from '../../shell/storage/localStore';
import { takeCodePoints } from '../../shell/text/codePoints';
import type { PromptDomain } from './promptBuilderStore';

export interface PromptPreset {
  id: string;
  title: string;
  content: string;
  color: string;
  isSystem: boolean;
  createdAt?: number;
}

export const presetsStorageKey = 'vellumorra-canvas-presets';
export const maxCustomPresets = 50;
export const maxPresetTitle = 10;
export const maxPresetContent = 2000;
export const presetColors = ['#8b5cf6', '#06b6d4', '#10b981', '#f59e0b', '#ef4444', '#ec4899', '#6366f1', '#14b8a6'] as const;

export const systemPresets: Record<PromptDomain, PromptPreset> = {
  image: {
    id: 'sys-preset-image-char',
    title: '人设三视图',
    color: '#8b5cf6',
    isSystem: true,
    content:
      '请严格参考我上传的这张角色图片，保持角色的外貌、五官细节、服装、发型、配色、身材比例完全一致。在纯白色背景上，生成一张角色三视图设定页。画面布局规范：左侧1/4为竖向排列展示：正面面部超清特写、侧面面部超清特写，头部显示完整，无边缘截断；右侧3/4水平排列展示：正面全身图、侧面全身图、背面全身图。三视图必须完整呈现，无裁切，站姿端正，视线平视。概念设计风格，高画质，4K，16:9横构图。无文字，无人物以外多余的环境。',
  },
  video: {
    id: 'sys-preset-video-general',
    title: '通用描述预设',
    color: '#06b6d4',
    isSystem: true,
    content: '[画面主体]：巷子里的老书店，[场景氛围]：暖光漫出橱窗，[镜头运镜]：固定中景镜头，[光影色调]：昏黄暖色调，[画面质感]：复古胶片颗粒感。',
  },
  audio: {
    id: 'sys-preset-audio-general',
    title: '通用描述预设',
    color: '#f59e0b',
    isSystem: true,
    content: '[风格流派]：轻快国风，[情绪基调]：元气明亮，[主奏乐器]：古筝加鼓点，[节奏速度]：中速 4/4 拍，[使用场景]：短视频开场配乐，[音质质感]：干净混音。',
  },
};

type PresetInput = { title: string; content: string; color: string };

/** Titles and texts are cut by code points, so no emoji is split. */
const cleaned = ({ title, content, color }: PresetInput) => ({
  title: takeCodePoints(title.trim(), maxPresetTitle),
  content: takeCodePoints(content.trim(), maxPresetContent),
  color: (presetColors as readonly string[]).includes(color) ? color : presetColors[0],
});

interface PresetsState {
  customPresets: Record<PromptDomain, PromptPreset[]>;
  addCustomPreset: (domain: PromptDomain, preset: PresetInput) => boolean;
  updateCustomPreset: (domain: PromptDomain, id: string, changes: Partial<PresetInput>) => void;
  deleteCustomPreset: (domain: PromptDomain, id: string) => void;
  getPresetsForDomain: (domain: PromptDomain) => PromptPreset[];
}

const newId = () => `custom-preset-${Date.now()}-${Math.random().toString(36).slice(2, 7)}`;

export const useCustomPresetsStore = create<PresetsState>()(
  persist(
    (set, get) => ({
      customPresets: { image: [], video: [], audio: [] },
      addCustomPreset: (domain, preset) => {
        const list = get().customPresets[domain];
        if (list.length >= maxCustomPresets) return false;
        const created: PromptPreset = { id: newId(), ...cleaned(preset), isSystem: false, createdAt: Date.now() };
        set({ customPresets: { ...get().customPresets, [domain]: [...list, created] } });
        return true;
      },
      updateCustomPreset: (domain, id, changes) => {
        const list = get().customPresets[domain].map((p) => (p.id === id ? { ...p, ...cleaned({ title: p.title, content: p.content, color: p.color, ...changes }) } : p));
        set({ customPresets: { ...get().customPresets, [domain]: list } });
      },
      deleteCustomPreset: (domain, id) => set({ customPresets: { ...get().customPresets, [domain]: get().customPresets[domain].filter((p) => p.id !== id) } }),
      getPresetsForDomain: (domain) => [systemPresets[domain], ...get().customPresets[domain]],
    }),
    { name: presetsStorageKey, storage: persistedStorage, partialize: (s) => ({ customPresets: s.customPresets }) },
  ),
);
