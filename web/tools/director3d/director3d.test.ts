// The 3D director's scene operations and history through the real canvas
// store, the export crop, the custom preset store and the pose and joint
// arithmetic.
import { Group } from 'three';
import { beforeEach, describe, expect, it } from 'vitest';

import { resetZezazeStore, useZezazeStore } from '../../zezaze';
import { completePoses, createEditorSession, editorHistoryLimit, type EditorSession } from './editorSession';
import { allSliders, shownValue, sliderTravel, storedValue } from './jointRig';
import { maxCustomPresets, posePresetStorageKey, readStoredPresets, usePosePresetStore, type CustomPosePreset } from './posePresetStore';
import { customPresetMatches, pressedPose } from './poses';
import { syncActorViews, type ActorView } from './render/actorView';
import { ratioRect, readActors } from './scene';

const canvas = () => useZezazeStore.getState();
let nodeId = '';
let session: EditorSession;
const s = () => session.getState();
const actors = () => readActors(canvas().nodes.find((n) => n.id === nodeId)?.data);

beforeEach(() => {
  resetZezazeStore();
  usePosePresetStore.setState({ customPresets: [] });
  nodeId = canvas().addNode('director3dNode');
  session = createEditorSession({
    read: () => canvas().nodes.find((n) => n.id === nodeId)?.data,
    write: (patch) => canvas().updateNodeData(nodeId, patch, { history: 'skip' }),
  });
});

describe('scene operations', () => {
  it('number and place actors per kind, counting past deleted ones', () => {
    const [a, b, c] = [s().addActor('male'), s().addActor('male'), s().addActor('male')];
    expect(actors().map((x) => [x.name, x.position])).toEqual([
      ['男1', [0, 0, 0]],
      ['男2', [1.5, 0, 0]],
      ['男3', [-1.5, 0, 0]],
    ]);
    s().deleteActor(b);
    s().addActor('cube');
    s().addActor('male');
    expect(actors().map((x) => x.name)).toEqual(['男1', '男3', '立方体1', '男4']);
    // The fourth actor of a scene goes to the second row on the right.
    expect(actors()[3]!.position).toEqual([1.5, 0, 1.2]);
    expect([a, c].every((id) => actors().some((x) => x.id === id))).toBe(true);
  });

  it('write the node out of the canvas history', () => {
    const before = canvas().history.past.length;
    s().addActor('female');
    s().updateSelected({ color: '#4ad97a' });
    expect(actors()[0]!.color).toBe('#4ad97a');
    expect(canvas().history.past.length).toBe(before);
  });

  it('redraw only the actors a change touched, and an undone move at its old place', () => {
    const figure = s().addActor('male');
    const cube = s().addActor('cube');
    s().select(figure);
    s().applyPose('idle', { LeftArm: [80, 0, 0] });
    const views = new Map<string, ActorView>();
    const templates = { male: new Group(), female: new Group() };
    syncActorViews(views, actors(), new Group(), templates);
    const [figureDrawn, cubeDrawn] = [views.get(figure)!.synced, views.get(cube)!.synced];

    // A gizmo drag moves the figure's group, then reports where it went.
    views.get(figure)!.outer.position.set(3, 0.9, 0);
    s().beginTransaction();
    s().transformActor(figure, [3, 0, 0], [0, 0, 0], [1, 1, 1]);
    s().commitTransaction();
    syncActorViews(views, actors(), new Group(), templates);
    expect(views.get(cube)!.synced).toBe(cubeDrawn);
    expect(views.get(figure)!.synced).not.toBe(figureDrawn);
    expect(views.get(figure)!.synced!.jointRotations).toBe(figureDrawn!.jointRotations);

    s().undo();
    syncActorViews(views, actors(), new Group(), templates);
    expect(views.get(figure)!.outer.position.toArray()).toEqual([0, 0.9, 0]);
    expect(actors().find((a) => a.id === figure)!.jointRotations).toEqual({ LeftArm: [80, 0, 0] });
  });

  it('offer the pose tabs only for figures', () => {
    s().addActor('male');
    s().setTab('joint');
    const cube = s().addActor('cube');
    expect(s().selectedId).toBe(cube);
    expect(s().tab).toBe('character');
  });

  it('give figures stored with only a pose name that pose on opening', () => {
    canvas().updateNodeData(nodeId, { actors: [{ id: 'x', name: '男1', shape: 'male', color: '#4a90d9', position: [0, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1], pose: 'idle' }] });
    completePoses({ read: () => canvas().nodes.find((n) => n.id === nodeId)?.data, write: (patch) => canvas().updateNodeData(nodeId, patch, { history: 'skip' }) });
    expect(actors()[0]!.jointRotations).toEqual({ LeftArm: [80, 0, 0], RightArm: [80, 0, 0] });
  });
});

describe('editor history', () => {
  it('keeps the newest twenty of twenty-five steps', () => {
    s().addActor('male');
    for (let i = 1; i < 25; i++) s().updateSelected({ position: [i / 10, 0, 0] });
    let undone = 0;
    while (s().undo()) undone += 1;
    expect(undone).toBe(editorHistoryLimit);
    expect(actors()[0]!.position).toEqual([0.4, 0, 0]);
    expect(s().history.future).toHaveLength(editorHistoryLimit);
  });

  it('folds a gizmo drag into one step and skips steps that change nothing', () => {
    const id = s().addActor('male');
    s().beginTransaction();
    for (let i = 1; i <= 30; i++) s().transformActor(id, [i / 10, 0, 0], [0, 0, 0], [1, 1, 1]);
    s().commitTransaction();
    s().beginTransaction();
    s().commitTransaction();
    expect(s().history.past).toHaveLength(2);
    s().undo();
    expect(actors()[0]!.position).toEqual([0, 0, 0]);
    s().redo();
    expect(actors()[0]!.position).toEqual([3, 0, 0]);
  });

  it('undoes preset saves and deletions with the scene', () => {
    s().addActor('male');
    s().changeJoint('LeftArm', 0, 80);
    expect(s().savePreset('抬臂')).toBe(true);
    expect(usePosePresetStore.getState().customPresets.map((p) => p.name)).toEqual(['抬臂']);
    s().undo();
    expect(usePosePresetStore.getState().customPresets).toEqual([]);
    expect(actors()[0]!.jointRotations).toEqual({ LeftArm: [80, 0, 0] });
    s().redo();
    expect(usePosePresetStore.getState().customPresets[0]!.jointRotations).toEqual({ LeftArm: [80, 0, 0] });
  });

  it('keeps the selection only while its actor exists', () => {
    s().addActor('male');
    const id = s().addActor('female');
    s().undo();
    expect(s().selectedId).toBeNull();
    s().redo();
    s().select(id);
    s().undo();
    expect(s().selectedId).toBeNull();
  });
});

describe('posing', () => {
  it('returns a figure to the T-pose when its pose is pressed again', () => {
    s().addActor('male');
    const press = (value: string) => {
      const { pose, rotations } = pressedPose(s().selected()?.pose, value);
      s().applyPose(pose, rotations);
    };
    press('idle');
    expect(s().selected()).toMatchObject({ pose: 'idle', jointRotations: { LeftArm: [80, 0, 0], RightArm: [80, 0, 0] } });
    press('idle');
    expect(s().selected()).toMatchObject({ pose: 'T-pose', jointRotations: {} });
    s().changeJoint('Head', 1, 10);
    expect(s().selected()!.pose).toBeUndefined();
  });

  it.each([
    // slider id, slider value, stored map entry, shown value
    ['rightArm.abduction', 30, ['RightArm', [0, 0, -30]], 30],
    ['torso.forwardLean', -100, ['Spine1', [-65, 0, 0]], -65],
    ['rightKnee.bend', -40, ['RightLeg', [-40, 0, 0]], -40],
    ['leftElbow.bend', 200, ['LeftForeArm', [145, 0, 0]], 145],
  ] as const)('joint %s at %d stores %j and shows %d', (id, value, [bone, stored], shown) => {
    s().addActor('female');
    const slider = allSliders().find((x) => x.id === id)!;
    s().changeJoint(slider.bone, slider.joint.axis, storedValue(slider, value));
    expect(s().selected()!.jointRotations![bone]).toEqual(stored);
    expect(shownValue(slider, stored[slider.joint.axis])).toBe(shown);
  });

  it('runs sliders symmetric only when their range spans zero', () => {
    const travel = (id: string) => sliderTravel(allSliders().find((x) => x.id === id)!.joint);
    expect(travel('torso.forwardLean')).toEqual([-140, 140]);
    expect(travel('leftKnee.bend')).toEqual([-155, 0]);
    expect(travel('rightElbow.swing')).toEqual([0, 150]);
  });

  it('matches custom presets on the preset joints only', () => {
    expect(customPresetMatches({ LeftArm: [80, 0, 0] }, { LeftArm: [80, 0, 0], Head: [5, 0, 0] })).toBe(true);
    expect(customPresetMatches({ LeftArm: [80, 0, 0] }, { LeftArm: [80, 0, 1] })).toBe(false);
    expect(customPresetMatches({}, { Head: [0, 0, 0] })).toBe(true);
    expect(customPresetMatches({}, undefined)).toBe(false);
  });
});

describe('custom preset store', () => {
  const presets = () => usePosePresetStore.getState();

  it('trims names and refuses empty, duplicate and twenty-first presets', () => {
    expect(presets().addCustomPreset('  挥手 ', { RightArm: [0, 0, 90] })).toBe(true);
    expect(presets().customPresets[0]!.name).toBe('挥手');
    expect(presets().isDuplicateName(' 挥手')).toBe(true);
    expect(presets().addCustomPreset('挥手', {})).toBe(false);
    expect(presets().addCustomPreset('   ', {})).toBe(false);
    for (let i = 2; i <= maxCustomPresets; i++) expect(presets().addCustomPreset(`p${i}`, {})).toBe(true);
    expect(presets().isCustomPresetCountMaxed()).toBe(true);
    expect(presets().addCustomPreset('one more', {})).toBe(false);
    expect(presets().customPresets).toHaveLength(maxCustomPresets);
  });

  it('persists as version 1 and ignores what is not a preset', async () => {
    presets().addCustomPreset('站', { Hips: [0, 10, 0] });
    const stored = JSON.parse(localStorage.getItem(posePresetStorageKey)!);
    expect(stored.version).toBe(1);
    expect(stored.state.customPresets[0]).toMatchObject({ name: '站', jointRotations: { Hips: [0, 10, 0] } });

    const good: CustomPosePreset = { id: 'a', name: '好', jointRotations: { Head: [1, 2, 3] }, createdAt: 1 };
    expect(readStoredPresets({ customPresets: [good, { id: 'b', name: '坏', jointRotations: { Head: [1, 2] }, createdAt: 2 }, 'x', { ...good, id: 'c' }] })).toEqual([good]);
    for (const text of ['not json', JSON.stringify({ state: { customPresets: 'x' }, version: 1 }), JSON.stringify({ state: { customPresets: [good] }, version: 0 })]) {
      usePosePresetStore.setState({ customPresets: [good] });
      localStorage.setItem(posePresetStorageKey, text);
      await usePosePresetStore.persist.rehydrate().catch(() => undefined);
      // Nothing of the stored value becomes a preset, and the store keeps working.
      expect(presets().customPresets.filter((p) => p.name !== '好'), text).toEqual([]);
      expect(presets().addCustomPreset('新', {})).toBe(true);
    }
  });
});

describe('export crop', () => {
  it.each([
    [1600, 900, '9:16', { x: 547, y: 0, width: 506, height: 900 }],
    [1600, 900, '16:9', { x: 0, y: 0, width: 1600, height: 900 }],
    [1600, 900, '1:1', { x: 350, y: 0, width: 900, height: 900 }],
    [900, 1600, '21:9', { x: 0, y: 607, width: 900, height: 386 }],
  ] as const)('of a %d x %d view at %s', (width, height, ratio, rect) => {
    expect(ratioRect(width, height, ratio)).toEqual(rect);
  });
});
