// Builds the two figure models of the 3D director, low-poly skinned mannequins
// in T-pose, as binary glTF files under web/public/assets/director3d:
//   node tools/director3d/buildMannequins.mjs      (from web/)
// Each has 65 bones named "mixamorig:<Bone>" and two skinned meshes, the body
// and its joints, every part bound wholly to one bone. Bone frames follow the
// usual convention of such rigs (arms' Y along the arm, legs' Y down the leg),
// which is what the pose presets' angles assume.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import * as THREE from 'three';
import { GLTFExporter } from 'three/addons/exporters/GLTFExporter.js';
import { mergeGeometries } from 'three/addons/utils/BufferGeometryUtils.js';

// The exporter reads its binary output through FileReader, which Node lacks.
globalThis.FileReader ??= class {
  readAsArrayBuffer(blob) {
    void blob.arrayBuffer().then((buffer) => {
      this.result = buffer;
      this.onload?.({ target: this });
      this.onloadend?.({ target: this });
    });
  }
  readAsDataURL(blob) {
    void blob.arrayBuffer().then((buffer) => {
      this.result = `data:${blob.type || 'application/octet-stream'};base64,${Buffer.from(buffer).toString('base64')}`;
      this.onload?.({ target: this });
      this.onloadend?.({ target: this });
    });
  }
};

const here = dirname(fileURLToPath(import.meta.url));
const outDir = join(here, '..', '..', 'public', 'assets', 'director3d');

// World rest frames (columns X, Y, Z of the bone's axes) by body region.
const frames = {
  spine: new THREE.Matrix4(),
  leftArm: new THREE.Matrix4().makeBasis(new THREE.Vector3(0, 0, -1), new THREE.Vector3(1, 0, 0), new THREE.Vector3(0, -1, 0)),
  rightArm: new THREE.Matrix4().makeBasis(new THREE.Vector3(0, 0, 1), new THREE.Vector3(-1, 0, 0), new THREE.Vector3(0, -1, 0)),
  leg: new THREE.Matrix4().makeBasis(new THREE.Vector3(-1, 0, 0), new THREE.Vector3(0, -1, 0), new THREE.Vector3(0, 0, 1)),
};

/** The skeleton's joints: name, parent, world position, region. */
function skeletonLayout(body) {
  const { hipY, shoulderHalf, hipHalf, scale } = body;
  const s = (v) => v * scale;
  const joints = [];
  const add = (name, parent, position, frame = 'spine') => joints.push({ name, parent, position: position.map(s), frame });
  add('Hips', null, [0, hipY, 0]);
  add('Spine', 'Hips', [0, hipY + 0.1, 0]);
  add('Spine1', 'Spine', [0, hipY + 0.22, 0]);
  add('Spine2', 'Spine1', [0, hipY + 0.35, 0]);
  add('Neck', 'Spine2', [0, hipY + 0.53, 0]);
  add('Head', 'Neck', [0, hipY + 0.63, 0]);
  add('HeadTop_End', 'Head', [0, hipY + 0.85, 0]);
  for (const [side, sign] of [['Left', 1], ['Right', -1]]) {
    const frame = side === 'Left' ? 'leftArm' : 'rightArm';
    const y = hipY + 0.47;
    const x = (v) => sign * v;
    add(`${side}Shoulder`, 'Spine2', [x(0.06), y, 0], frame);
    add(`${side}Arm`, `${side}Shoulder`, [x(shoulderHalf), y, 0], frame);
    add(`${side}ForeArm`, `${side}Arm`, [x(shoulderHalf + 0.28), y, 0], frame);
    add(`${side}Hand`, `${side}ForeArm`, [x(shoulderHalf + 0.53), y, 0], frame);
    const hand = shoulderHalf + 0.53;
    const fingers = [
      ['Thumb', 0.03, 0.045, -0.01],
      ['Index', 0.09, 0.03, 0],
      ['Middle', 0.095, 0.01, 0],
      ['Ring', 0.09, -0.01, 0],
      ['Pinky', 0.085, -0.03, 0],
    ];
    for (const [finger, reach, z, dy] of fingers) {
      const lengths = [0.03, 0.025, 0.02];
      let along = hand + reach;
      let parent = `${side}Hand`;
      for (let i = 1; i <= 4; i++) {
        const name = `${side}Hand${finger}${i}`;
        add(name, parent, [x(along), y + dy, finger === 'Thumb' ? z + 0.01 * i : z], frame);
        parent = name;
        along += lengths[i - 1] ?? 0;
      }
    }
    add(`${side}UpLeg`, 'Hips', [x(hipHalf), hipY - 0.03, 0], 'leg');
    add(`${side}Leg`, `${side}UpLeg`, [x(hipHalf), hipY - 0.45, 0], 'leg');
    add(`${side}Foot`, `${side}Leg`, [x(hipHalf), 0.08, 0], 'leg');
    add(`${side}ToeBase`, `${side}Foot`, [x(hipHalf), 0.02, 0.12], 'leg');
    add(`${side}Toe_End`, `${side}ToeBase`, [x(hipHalf), 0.02, 0.2], 'leg');
  }
  return joints;
}

function buildSkeleton(layout) {
  const bones = new Map();
  const worldRotation = new Map();
  for (const joint of layout) {
    const bone = new THREE.Bone();
    bone.name = `mixamorig:${joint.name}`;
    const world = new THREE.Quaternion().setFromRotationMatrix(frames[joint.frame]);
    const position = new THREE.Vector3(...joint.position);
    if (joint.parent) {
      const parent = bones.get(joint.parent);
      const parentJoint = layout.find((j) => j.name === joint.parent);
      const parentRotation = worldRotation.get(joint.parent);
      const offset = position.clone().sub(new THREE.Vector3(...parentJoint.position)).applyQuaternion(parentRotation.clone().invert());
      bone.position.copy(offset);
      bone.quaternion.copy(parentRotation.clone().invert().multiply(world));
      parent.add(bone);
    } else {
      bone.position.copy(position);
      bone.quaternion.copy(world);
    }
    bones.set(joint.name, bone);
    worldRotation.set(joint.name, world);
  }
  return bones;
}

/** A piece bound wholly to one bone. */
function bound(geometry, boneIndex) {
  const g = geometry;
  g.deleteAttribute('uv');
  const count = g.getAttribute('position').count;
  g.setAttribute('skinIndex', new THREE.Uint16BufferAttribute(new Array(count * 4).fill(0).map((_, i) => (i % 4 === 0 ? boneIndex : 0)), 4));
  g.setAttribute('skinWeight', new THREE.Float32BufferAttribute(new Array(count * 4).fill(0).map((_, i) => (i % 4 === 0 ? 1 : 0)), 4));
  return g;
}

/** A capsule from a to b. */
function limb(a, b, radius, rounded = true) {
  const from = new THREE.Vector3(...a);
  const to = new THREE.Vector3(...b);
  const length = Math.max(from.distanceTo(to) - radius * 2, 0.001);
  const g = rounded ? new THREE.CapsuleGeometry(radius, length, 2, 8) : new THREE.BoxGeometry(radius * 2, from.distanceTo(to), radius * 2);
  const direction = to.clone().sub(from).normalize();
  g.applyQuaternion(new THREE.Quaternion().setFromUnitVectors(new THREE.Vector3(0, 1, 0), direction));
  g.translate((from.x + to.x) / 2, (from.y + to.y) / 2, (from.z + to.z) / 2);
  return g;
}

function block(center, size) {
  const g = new THREE.BoxGeometry(...size);
  g.translate(...center);
  return g;
}

function mannequin(body) {
  const layout = skeletonLayout(body);
  const bones = buildSkeleton(layout);
  const root = bones.get('Hips');
  root.updateMatrixWorld(true);
  const names = layout.map((j) => j.name);
  const index = (name) => names.indexOf(name);
  const at = (name) => layout[index(name)].position;
  const s = body.scale;
  const parts = [];
  const part = (bone, geometry) => parts.push(bound(geometry, index(bone)));

  const mid = (a, b) => at(a).map((v, i) => (v + at(b)[i]) / 2);
  part('Hips', block(mid('Hips', 'Spine'), [body.pelvisWidth * s, 0.16 * s, 0.2 * s]));
  part('Spine', block(mid('Spine', 'Spine1'), [body.waistWidth * s, 0.13 * s, 0.18 * s]));
  part('Spine1', block(mid('Spine1', 'Spine2'), [body.chestWidth * s * 0.95, 0.14 * s, 0.2 * s]));
  part('Spine2', block(mid('Spine2', 'Neck'), [body.chestWidth * s, 0.18 * s, 0.22 * s]));
  part('Neck', limb(at('Neck'), at('Head'), 0.05 * s));
  const head = new THREE.SphereGeometry(0.11 * s, 10, 8);
  head.scale(0.9, 1.1, 1);
  head.translate(at('Head')[0], at('Head')[1] + 0.1 * s, at('Head')[2]);
  part('Head', head);
  for (const side of ['Left', 'Right']) {
    part(`${side}Shoulder`, limb(at(`${side}Shoulder`), at(`${side}Arm`), 0.055 * s));
    part(`${side}Arm`, limb(at(`${side}Arm`), at(`${side}ForeArm`), 0.05 * s));
    part(`${side}ForeArm`, limb(at(`${side}ForeArm`), at(`${side}Hand`), 0.042 * s));
    const hand = at(`${side}Hand`);
    const sign = side === 'Left' ? 1 : -1;
    part(`${side}Hand`, block([hand[0] + sign * 0.05 * s, hand[1], hand[2]], [0.1 * s, 0.03 * s, 0.085 * s]));
    for (const finger of ['Thumb', 'Index', 'Middle', 'Ring', 'Pinky']) {
      for (let i = 1; i <= 3; i++) part(`${side}Hand${finger}${i}`, limb(at(`${side}Hand${finger}${i}`), at(`${side}Hand${finger}${i + 1}`), 0.009 * s, false));
    }
    part(`${side}UpLeg`, limb(at(`${side}UpLeg`), at(`${side}Leg`), body.thighRadius * s));
    part(`${side}Leg`, limb(at(`${side}Leg`), at(`${side}Foot`), 0.055 * s));
    const foot = at(`${side}Foot`);
    part(`${side}Foot`, block([foot[0], 0.04 * s, foot[2] + 0.05 * s], [0.09 * s, 0.08 * s, 0.18 * s]));
    part(`${side}ToeBase`, block([foot[0], 0.025 * s, at(`${side}ToeBase`)[2] + 0.03 * s], [0.085 * s, 0.05 * s, 0.07 * s]));
  }

  const jointParts = [];
  for (const name of names) {
    if (name.endsWith('_End') || /Hand(Thumb|Index|Middle|Ring|Pinky)4$/.test(name) || name === 'Hips') continue;
    const finger = name.includes('Hand') && name !== 'LeftHand' && name !== 'RightHand';
    const radius = (finger ? 0.011 : name.includes('Spine') || name === 'Neck' ? 0.045 : 0.055) * s;
    const g = new THREE.SphereGeometry(radius, 6, 4);
    g.translate(...at(name));
    jointParts.push(bound(g, index(name)));
  }

  const skeleton = new THREE.Skeleton(names.map((n) => bones.get(n)));
  const skinned = (geometries, color, name) => {
    const mesh = new THREE.SkinnedMesh(mergeGeometries(geometries), new THREE.MeshStandardMaterial({ color, roughness: 0.5, metalness: 0.1 }));
    mesh.name = name;
    mesh.geometry.computeVertexNormals();
    return mesh;
  };
  const bodyMesh = skinned(parts, 0xb0b4ba, 'Body');
  const jointMesh = skinned(jointParts, 0x70757d, 'Joints');
  const armature = new THREE.Group();
  armature.name = 'Armature';
  armature.add(root, bodyMesh, jointMesh);
  armature.updateMatrixWorld(true);
  bodyMesh.bind(skeleton);
  jointMesh.bind(skeleton);
  const scene = new THREE.Scene();
  scene.add(armature);
  return { scene, boneCount: names.length };
}

const exporter = new GLTFExporter();
const bodies = {
  'YB_TPose.glb': { scale: 1, hipY: 0.95, shoulderHalf: 0.19, hipHalf: 0.095, pelvisWidth: 0.32, waistWidth: 0.3, chestWidth: 0.38, thighRadius: 0.07 },
  'XB_TPose.glb': { scale: 0.94, hipY: 0.95, shoulderHalf: 0.17, hipHalf: 0.1, pelvisWidth: 0.36, waistWidth: 0.26, chestWidth: 0.33, thighRadius: 0.075 },
};
mkdirSync(outDir, { recursive: true });
for (const [file, body] of Object.entries(bodies)) {
  const { scene, boneCount } = mannequin(body);
  if (boneCount !== 65) throw new Error(`${file}: ${boneCount} bones`);
  const glb = await exporter.parseAsync(scene, { binary: true });
  writeFileSync(join(outDir, file), Buffer.from(glb));
  console.log(`${file}: ${boneCount} bones, ${Buffer.from(glb).length} bytes`);
}
