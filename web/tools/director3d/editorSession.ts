// One opening of the 3D director editor: its own state (selection, gizmo mode,
// ratio, tab, undo history) and the scene operations. Every operation writes
// the actor list into the node at once, out of the canvas's undo history; the
// editor's history holds snapshots of actors and custom presets, and a
// transaction folds a continuous interaction (a drag, a slider, typing a name)
// into one step.
import { createStore, type StoreApi } from 'zustand/vanilla';

import { usePosePresetStore, type CustomPosePreset } from './posePresetStore';
import { getDefaultPoseRotations, copyRotations } from './poses';
import { withJointAxis, type Axis } from './jointRig';
import { cloneActors, createActor, isFigure, readActors, type Director3dActor, type ExportRatio, type JointRotations, type Vec3 } from './scene';

export interface EditorSnapshot {
  actors: Director3dActor[];
  customPresets: CustomPosePreset[];
}

export interface EditorHistory {
  past: EditorSnapshot[];
  future: EditorSnapshot[];
}

/** Undo steps kept each way. */
export const editorHistoryLimit = 20;

const pushCapped = (list: readonly EditorSnapshot[], entry: EditorSnapshot) => [...list, entry].slice(-editorHistoryLimit);

/** A step from before to after; nothing when the two are the same. */
export function recordStep(history: EditorHistory, before: EditorSnapshot, after: EditorSnapshot): EditorHistory {
  if (JSON.stringify(before) === JSON.stringify(after)) return history;
  return { past: pushCapped(history.past, before), future: [] };
}

export type TransformMode = 'translate' | 'rotate' | 'scale';
export type PanelTab = 'character' | 'pose' | 'joint';

/** What the session needs of the node it edits. */
export interface EditedNode {
  read: () => Record<string, unknown> | undefined;
  /** Writes into the node's data without the canvas's history. */
  write: (patch: Record<string, unknown>) => void;
}

export interface EditorState {
  selectedId: string | null;
  mode: TransformMode;
  uniformScale: boolean;
  ratio: ExportRatio;
  tab: PanelTab;
  savePresetOpen: boolean;
  history: EditorHistory;
  /** The snapshot at the start of an open transaction. */
  transaction: EditorSnapshot | null;
}

export interface EditorActions {
  actors: () => Director3dActor[];
  selected: () => Director3dActor | undefined;
  select: (id: string | null) => void;
  setMode: (mode: TransformMode) => void;
  setUniformScale: (on: boolean) => void;
  setRatio: (ratio: ExportRatio) => void;
  setTab: (tab: PanelTab) => void;
  setSavePresetOpen: (open: boolean) => void;
  addActor: (shape: string) => string;
  deleteActor: (id: string) => void;
  renameActor: (id: string, name: string) => void;
  updateSelected: (patch: Partial<Director3dActor>) => void;
  transformActor: (id: string, position: Vec3, rotation: Vec3, scale: Vec3) => void;
  applyPose: (pose: string | undefined, rotations: JointRotations) => void;
  changeJoint: (bone: string, axis: Axis, degrees: number) => void;
  /** Several joint changes as one operation (reset all). */
  changeJoints: (changes: readonly { bone: string; axis: Axis; degrees: number }[]) => void;
  savePreset: (name: string) => boolean;
  deletePreset: (id: string) => void;
  beginTransaction: () => void;
  commitTransaction: () => void;
  undo: () => boolean;
  redo: () => boolean;
}

export type EditorSession = StoreApi<EditorState & EditorActions>;

/** Actors that name a pose but carry no rotations get that pose's rotations (stored scenes of older forms). */
export function completePoses(node: EditedNode): void {
  const actors = readActors(node.read());
  let changed = false;
  const next = actors.map((a) => {
    if (!a.pose || a.jointRotations) return a;
    const rotations = getDefaultPoseRotations(a.pose);
    if (Object.keys(rotations).length === 0) return a;
    changed = true;
    return { ...a, jointRotations: rotations };
  });
  if (changed) node.write({ actors: next });
}

export function createEditorSession(node: EditedNode): EditorSession {
  const presets = () => usePosePresetStore.getState();
  const snapshot = (): EditorSnapshot => ({ actors: cloneActors(readActors(node.read())), customPresets: structuredClone(presets().customPresets) });

  return createStore<EditorState & EditorActions>()((set, get) => {
    /** Runs one scene operation and records it, unless a transaction is open. */
    const operate = (change: () => void) => {
      const before = get().transaction ? undefined : snapshot();
      change();
      if (before) set({ history: recordStep(get().history, before, snapshot()) });
    };
    const writeActors = (actors: Director3dActor[]) => node.write({ actors });
    const mapActor = (id: string, fn: (a: Director3dActor) => Director3dActor) => {
      const actors = readActors(node.read());
      if (!actors.some((a) => a.id === id)) return;
      writeActors(actors.map((a) => (a.id === id ? fn(a) : a)));
    };
    const updateFigure = (fn: (a: Director3dActor) => Director3dActor) => {
      const current = get().selected();
      if (current && isFigure(current.shape)) operate(() => mapActor(current.id, fn));
    };
    const restore = (entry: EditorSnapshot) => {
      writeActors(cloneActors(entry.actors));
      presets().replaceCustomPresets(entry.customPresets);
      const { selectedId } = get();
      if (selectedId && !entry.actors.some((a) => a.id === selectedId)) set({ selectedId: null });
    };

    return {
      selectedId: null,
      mode: 'translate',
      uniformScale: true,
      ratio: '16:9',
      tab: 'character',
      savePresetOpen: false,
      history: { past: [], future: [] },
      transaction: null,

      actors: () => readActors(node.read()),
      selected: () => {
        const id = get().selectedId;
        return id ? get().actors().find((a) => a.id === id) : undefined;
      },
      select: (id) => {
        const actor = id ? get().actors().find((a) => a.id === id) : undefined;
        const tab = actor && !isFigure(actor.shape) && get().tab !== 'character' ? 'character' : get().tab;
        set({ selectedId: actor ? actor.id : null, tab });
      },
      setMode: (mode) => set({ mode }),
      setUniformScale: (uniformScale) => set({ uniformScale }),
      setRatio: (ratio) => set({ ratio }),
      setTab: (tab) => set({ tab }),
      setSavePresetOpen: (savePresetOpen) => set({ savePresetOpen }),

      addActor: (shape) => {
        let id = '';
        operate(() => {
          const actors = readActors(node.read());
          const actor = createActor(actors, shape);
          id = actor.id;
          writeActors([...actors, actor]);
        });
        get().select(id);
        return id;
      },
      deleteActor: (id) => {
        operate(() => {
          const actors = readActors(node.read());
          if (actors.some((a) => a.id === id)) writeActors(actors.filter((a) => a.id !== id));
        });
        if (get().selectedId === id) set({ selectedId: null });
      },
      renameActor: (id, name) => {
        const trimmed = name.trim();
        if (trimmed) operate(() => mapActor(id, (a) => ({ ...a, name: trimmed })));
      },
      updateSelected: (patch) => {
        const id = get().selectedId;
        if (id) operate(() => mapActor(id, (a) => ({ ...a, ...patch })));
      },
      transformActor: (id, position, rotation, scale) => operate(() => mapActor(id, (a) => ({ ...a, position, rotation, scale }))),
      applyPose: (pose, rotations) =>
        updateFigure((a) => {
          const { pose: _old, ...rest } = a;
          return { ...rest, ...(pose ? { pose } : {}), jointRotations: copyRotations(rotations) };
        }),
      changeJoint: (bone, axis, degrees) => get().changeJoints([{ bone, axis, degrees }]),
      changeJoints: (changes) =>
        updateFigure((a) => {
          const { pose: _old, ...rest } = a;
          let map = a.jointRotations;
          for (const c of changes) map = withJointAxis(map, c.bone, c.axis, c.degrees);
          return { ...rest, jointRotations: map ?? {} };
        }),
      savePreset: (name) => {
        let added = false;
        operate(() => {
          added = presets().addCustomPreset(name, get().selected()?.jointRotations ?? {});
        });
        return added;
      },
      deletePreset: (id) => operate(() => presets().deleteCustomPreset(id)),

      beginTransaction: () => {
        if (!get().transaction) set({ transaction: snapshot() });
      },
      commitTransaction: () => {
        const start = get().transaction;
        if (!start) return;
        set({ transaction: null, history: recordStep(get().history, start, snapshot()) });
      },
      undo: () => {
        get().commitTransaction();
        const { past, future } = get().history;
        const entry = past[past.length - 1];
        if (!entry) return false;
        set({ history: { past: past.slice(0, -1), future: pushCapped(future, snapshot()) } });
        restore(entry);
        return true;
      },
      redo: () => {
        get().commitTransaction();
        const { past, future } = get().history;
        const entry = future[future.length - 1];
        if (!entry) return false;
        set({ history: { past: pushCapped(past, snapshot()), future: future.slice(0, -1) } });
        restore(entry);
        return true;
      },
    };
  });
}
