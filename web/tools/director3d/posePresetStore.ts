// The user's own pose presets, oldest first, kept across runs and projects in
// local storage under "director3d-pose-presets" (format version 1). A stored
// value that is not that format, or an entry that is not a preset, is ignored.
import { create } from 'zustand';
import { persist } from 'zustand/middleware';

import { persistedStorage } from '../../shell/storage/localStore';
import { copyRotations } from './poses';
import { isRecord, isVec3, type JointRotations } from './scene';

export interface CustomPosePreset {
  id: string;
  name: string;
  jointRotations: JointRotations;
  createdAt: number;
}

export const posePresetStorageKey = 'director3d-pose-presets';
export const maxCustomPresets = 20;
export const maxPresetNameLength = 10;

export interface PosePresetState {
  customPresets: CustomPosePreset[];
  addCustomPreset: (name: string, rotations: JointRotations) => boolean;
  deleteCustomPreset: (id: string) => void;
  replaceCustomPresets: (presets: readonly CustomPosePreset[]) => void;
  isCustomPresetCountMaxed: () => boolean;
  isDuplicateName: (name: string) => boolean;
}

const copyPreset = (p: CustomPosePreset): CustomPosePreset => ({ ...p, jointRotations: copyRotations(p.jointRotations) });

function readPreset(raw: unknown): CustomPosePreset | undefined {
  if (!isRecord(raw)) return undefined;
  const p = raw;
  const joints = p.jointRotations;
  if (typeof p.id !== 'string' || typeof p.name !== 'string' || typeof p.createdAt !== 'number') return undefined;
  const name = p.name.trim();
  if (!name || [...name].length > maxPresetNameLength || !joints || typeof joints !== 'object' || Array.isArray(joints)) return undefined;
  if (!Object.values(joints).every(isVec3)) return undefined;
  return { id: p.id, name, jointRotations: copyRotations(joints as JointRotations), createdAt: p.createdAt };
}

/** The presets of a stored state: well-formed entries with distinct names, at most the limit. */
export function readStoredPresets(persisted: unknown): CustomPosePreset[] {
  const list = (persisted as { customPresets?: unknown } | undefined)?.customPresets;
  if (!Array.isArray(list)) return [];
  const seen = new Set<string>();
  const out: CustomPosePreset[] = [];
  for (const raw of list) {
    const preset = readPreset(raw);
    if (!preset || seen.has(preset.name) || out.length >= maxCustomPresets) continue;
    seen.add(preset.name);
    out.push(preset);
  }
  return out;
}

export const usePosePresetStore = create<PosePresetState>()(
  persist(
    (set, get) => ({
      customPresets: [],
      addCustomPreset: (name, rotations) => {
        const trimmed = name.trim();
        const { customPresets } = get();
        if (!trimmed || customPresets.length >= maxCustomPresets || customPresets.some((p) => p.name === trimmed)) return false;
        const preset: CustomPosePreset = { id: crypto.randomUUID(), name: trimmed, jointRotations: copyRotations(rotations), createdAt: Date.now() };
        set({ customPresets: [...customPresets, preset] });
        return true;
      },
      deleteCustomPreset: (id) => set({ customPresets: get().customPresets.filter((p) => p.id !== id) }),
      replaceCustomPresets: (presets) => set({ customPresets: presets.map(copyPreset) }),
      isCustomPresetCountMaxed: () => get().customPresets.length >= maxCustomPresets,
      isDuplicateName: (name) => get().customPresets.some((p) => p.name === name.trim()),
    }),
    {
      name: posePresetStorageKey,
      version: 1,
      storage: persistedStorage,
      partialize: (state) => ({ customPresets: state.customPresets }),
      // Another format's value is not read as presets.
      migrate: () => ({ customPresets: [] }),
      merge: (persisted, current) => ({ ...current, customPresets: readStoredPresets(persisted) }),
    },
  ),
);
