// The built-in pose presets, what pressing a preset does to a figure, and when
// a custom preset counts as the figure's current pose.
import type { JointRotations, Vec3 } from './scene';

export interface PosePreset {
  value: string;
  labelKey: string;
  rotations: JointRotations;
}

const preset = (value: string, label: string, rotations: JointRotations): PosePreset => ({
  value,
  labelKey: `zezaze.director3d.pose.${label}`,
  rotations,
});

export const tPose = 'T-pose';

export const builtInPoses: readonly PosePreset[] = [
  preset(tPose, 'tpose', {}),
  preset('idle', 'idle', { LeftArm: [80, 0, 0], RightArm: [80, 0, 0] }),
  preset('walking_in_place', 'walking', {
    LeftArm: [80, 0, -25],
    RightArm: [80, 0, -25],
    LeftUpLeg: [40, 0, 0],
    RightUpLeg: [-15, 0, 0],
    LeftLeg: [-40, 0, 0],
    RightLeg: [-30, 0, 0],
    RightFoot: [-10, 0, 0],
  }),
  preset('running_in_place', 'running', {
    Spine1: [35, -20, 0],
    Head: [-30, 0, 0],
    LeftArm: [80, 0, 90],
    RightArm: [80, 0, 70],
    LeftForeArm: [0, 0, 60],
    RightForeArm: [0, 0, -50],
    LeftUpLeg: [-50, 0, 0],
    RightUpLeg: [60, 0, 0],
    LeftLeg: [-45, 0, 0],
    RightLeg: [-40, 0, 0],
    LeftFoot: [-30, 0, 0],
    RightFoot: [15, 0, 0],
  }),
  preset('sitting_idle', 'sitting', {
    LeftArm: [10, 80, 60],
    RightArm: [10, -80, -60],
    LeftForeArm: [0, -50, 80],
    RightForeArm: [0, 50, -80],
    LeftHand: [-15, 70, 0],
    RightHand: [-15, -70, 0],
    LeftUpLeg: [90, 0, 0],
    RightUpLeg: [90, 0, 0],
    LeftLeg: [-90, 0, 0],
    RightLeg: [-90, 0, 0],
  }),
  preset('crouching_idle', 'crouching', {
    Spine1: [35, 0, 0],
    Head: [-45, 0, 0],
    LeftArm: [80, 5, 60],
    RightArm: [80, -5, -60],
    LeftForeArm: [10, 0, 60],
    RightForeArm: [10, 0, -60],
    LeftHand: [20, 30, -30],
    RightHand: [20, -30, 30],
    LeftUpLeg: [110, 0, 20],
    RightUpLeg: [110, 0, -20],
    LeftLeg: [-135, 0, 0],
    RightLeg: [-135, 0, 0],
    LeftFoot: [25, 0, 20],
    RightFoot: [25, 0, -20],
  }),
  preset('lotus_sitting', 'lotus', {
    LeftArm: [70, -10, 10],
    RightArm: [70, 10, -10],
    LeftForeArm: [80, 0, 35],
    RightForeArm: [85, 0, -35],
    LeftHand: [20, -30, -20],
    RightHand: [20, 30, 20],
    LeftUpLeg: [140, -50, 60],
    RightUpLeg: [140, 50, -60],
    LeftLeg: [-155, 0, -20],
    RightLeg: [-150, 0, 25],
    LeftFoot: [-60, -60, -25],
    RightFoot: [-40, 40, -10],
  }),
  preset('side_lying', 'sideLying', {
    Hips: [0, 0, 85],
    Spine1: [20, -30, 15],
    Head: [20, -5, 5],
    LeftArm: [80, 20, 5],
    RightArm: [90, -20, -45],
    LeftForeArm: [0, 35, 25],
    RightForeArm: [0, -5, -145],
    LeftHand: [10, -50, 45],
    RightHand: [5, -20, 10],
    LeftUpLeg: [30, 0, -10],
    RightUpLeg: [40, 0, 0],
    LeftLeg: [-25, 0, 0],
    RightLeg: [-50, 0, 0],
    LeftFoot: [-60, 0, -25],
    RightFoot: [-45, 0, 0],
  }),
];

export const copyRotations = (rotations: JointRotations): JointRotations =>
  Object.fromEntries(Object.entries(rotations).map(([bone, v]) => [bone, [...v] as Vec3]));

/** A copy of a built-in preset's rotations; empty for the T-pose and unknown values. */
export function getDefaultPoseRotations(value: string): JointRotations {
  const found = builtInPoses.find((p) => p.value === value);
  return found ? copyRotations(found.rotations) : {};
}

/** Pressing a built-in preset: it applies, unless it is the current pose, which returns the figure to the T-pose. */
export function pressedPose(currentPose: string | undefined, value: string): { pose: string; rotations: JointRotations } {
  if (currentPose === value) return { pose: tPose, rotations: {} };
  return { pose: value, rotations: getDefaultPoseRotations(value) };
}

const sameVec = (a: Vec3 | undefined, b: Vec3) => !!a && a[0] === b[0] && a[1] === b[1] && a[2] === b[2];

/** A custom preset matches a figure whose map agrees on every joint of the preset (an empty preset: a figure at rest). */
export function customPresetMatches(preset: JointRotations, figure: JointRotations | undefined): boolean {
  if (!figure) return false;
  const joints = Object.entries(preset);
  if (joints.length === 0) return Object.values(figure).every((v) => v[0] === 0 && v[1] === 0 && v[2] === 0);
  return joints.every(([bone, v]) => sameVec(figure[bone], v));
}
