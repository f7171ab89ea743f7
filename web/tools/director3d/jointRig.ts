// The joint rig: which bone axis each slider of the joint tab drives, within
// which range, and the right side's sign; and the slider arithmetic (symmetric
// travel, clamping into the joint's own range, the shown value).
import type { JointRotations, Vec3 } from './scene';

export type Axis = 0 | 1 | 2;
export type RigTab = 'upper-body' | 'upper-limb' | 'lower-limb';

export interface RigJoint {
  /** The body part the joint ids and labels name: "body", "arm", "elbow". */
  part: string;
  /** Without the side: "forwardLean", "raiseForward". */
  name: string;
  labelKey: string;
  axis: Axis;
  min: number;
  max: number;
}

export interface RigGroup {
  /** "body", "armShoulder"; the label key is "zezaze.director3d.joint." and this. */
  id: string;
  tab: RigTab;
  /** Upper-body groups drive one bone; paired groups a left and a right bone. */
  bone?: string;
  left?: string;
  right?: string;
  joints: readonly (RigJoint & { rightSign?: 1 | -1 })[];
}

const joint = (part: string, name: string, axis: Axis, min: number, max: number, rightSign?: 1 | -1) => ({
  part,
  name,
  labelKey: `zezaze.director3d.joint.${part}.${name}`,
  axis,
  min,
  max,
  ...(rightSign ? { rightSign } : {}),
});

export const rigGroups: readonly RigGroup[] = [
  { id: 'body', tab: 'upper-body', bone: 'Hips', joints: [joint('body', 'forwardLean', 0, -180, 180), joint('body', 'turn', 1, -180, 180), joint('body', 'sideLean', 2, -180, 180)] },
  { id: 'torso', tab: 'upper-body', bone: 'Spine1', joints: [joint('torso', 'forwardLean', 0, -65, 140), joint('torso', 'twist', 1, -95, 95), joint('torso', 'sideLean', 2, -90, 90)] },
  { id: 'head', tab: 'upper-body', bone: 'Head', joints: [joint('head', 'nod', 0, -65, 45), joint('head', 'turn', 1, -90, 90), joint('head', 'tilt', 2, -45, 45)] },
  {
    id: 'armShoulder',
    tab: 'upper-limb',
    left: 'LeftArm',
    right: 'RightArm',
    joints: [joint('arm', 'raiseForward', 0, -90, 140, 1), joint('arm', 'abduction', 2, -90, 140, -1), joint('arm', 'twist', 1, -90, 90, -1)],
  },
  {
    id: 'elbow',
    tab: 'upper-limb',
    left: 'LeftForeArm',
    right: 'RightForeArm',
    joints: [joint('elbow', 'bend', 0, 0, 145, 1), joint('elbow', 'swing', 2, 0, 150, -1), joint('elbow', 'twist', 1, -90, 90, -1)],
  },
  {
    id: 'wrist',
    tab: 'upper-limb',
    left: 'LeftHand',
    right: 'RightHand',
    joints: [joint('wrist', 'bend', 0, -60, 60, 1), joint('wrist', 'twist', 1, -90, 90, -1), joint('wrist', 'tilt', 2, -45, 45, -1)],
  },
  {
    id: 'thigh',
    tab: 'lower-limb',
    left: 'LeftUpLeg',
    right: 'RightUpLeg',
    joints: [joint('thigh', 'raise', 0, -70, 170, 1), joint('thigh', 'abduction', 2, -45, 90, -1), joint('thigh', 'twist', 1, -75, 45, -1)],
  },
  { id: 'knee', tab: 'lower-limb', left: 'LeftLeg', right: 'RightLeg', joints: [joint('knee', 'bend', 0, -155, 0, 1), joint('knee', 'swing', 2, -40, 40, -1)] },
  {
    id: 'ankle',
    tab: 'lower-limb',
    left: 'LeftFoot',
    right: 'RightFoot',
    joints: [joint('ankle', 'raise', 0, -75, 40, 1), joint('ankle', 'twist', 1, -60, 60, -1), joint('ankle', 'tilt', 2, -45, 45, -1)],
  },
];

export const rigTabs: readonly { tab: RigTab; labelKey: string }[] = [
  { tab: 'upper-body', labelKey: 'zezaze.director3d.joint.upperBody' },
  { tab: 'upper-limb', labelKey: 'zezaze.director3d.joint.upperLimb' },
  { tab: 'lower-limb', labelKey: 'zezaze.director3d.joint.lowerLimb' },
];

/** One slider: a joint of a group on one bone, with the sign between stored and shown values. */
export interface RigSlider {
  id: string;
  bone: string;
  sign: 1 | -1;
  joint: RigJoint;
}

const capitalized = (text: string) => `${text[0]!.toUpperCase()}${text.slice(1)}`;

/** The sliders of a group: one list for an upper-body group, the left and the right list for a paired one ("leftArm.twist"). */
export function groupSliders(group: RigGroup): RigSlider[][] {
  if (group.bone) return [group.joints.map((j) => ({ id: `${j.part}.${j.name}`, bone: group.bone!, sign: 1, joint: j }))];
  const side = (prefix: 'left' | 'right', bone: string) =>
    group.joints.map((j) => ({ id: `${prefix}${capitalized(j.part)}.${j.name}`, bone, sign: prefix === 'right' ? (j.rightSign ?? 1) : 1, joint: j }));
  return [side('left', group.left!), side('right', group.right!)];
}

export const allSliders = (): RigSlider[] => rigGroups.flatMap((g) => groupSliders(g).flat());

const clamp = (v: number, min: number, max: number) => Math.min(max, Math.max(min, v));

/** The slider's travel: symmetric about 0 when the range spans 0, else the range itself. */
export function sliderTravel({ min, max }: RigJoint): [number, number] {
  if (min < 0 && max > 0) {
    const m = Math.max(Math.abs(min), Math.abs(max));
    return [-m, m];
  }
  return [min, max];
}

export const shownValue = (slider: RigSlider, stored: number) => Math.round(clamp(stored * slider.sign, slider.joint.min, slider.joint.max));
export const storedValue = (slider: RigSlider, sliderValue: number) => clamp(sliderValue, slider.joint.min, slider.joint.max) * slider.sign;

/** A copy of the map with one axis of one bone set (a bone without an entry starts at rest). */
export function withJointAxis(map: JointRotations | undefined, bone: string, axis: Axis, degrees: number): JointRotations {
  const next: JointRotations = Object.fromEntries(Object.entries(map ?? {}).map(([b, v]) => [b, [...v] as Vec3]));
  const entry: Vec3 = next[bone] ?? [0, 0, 0];
  entry[axis] = degrees + 0; // no negative zero in stored maps
  next[bone] = entry;
  return next;
}

export const storedAxis = (map: JointRotations | undefined, bone: string, axis: Axis) => map?.[bone]?.[axis] ?? 0;

/** The rig's axes that are not 0 in the map. */
export const nonZeroRigAxes = (map: JointRotations | undefined) => allSliders().filter((s) => storedAxis(map, s.bone, s.joint.axis) !== 0);
