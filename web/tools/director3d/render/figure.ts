// The figure model: the parsed asset of each shape (once), a clone per actor
// with its own skeleton and materials, its bones' rest rotations, and posing:
// every bone back to rest, then turned about its own X, Y and Z in turn.
import { MathUtils, MeshStandardMaterial, Quaternion, Vector3, type Bone, type Mesh, type Object3D } from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { clone as cloneSkinned } from 'three/addons/utils/SkeletonUtils.js';

import { figureModelBytes, figureModelOf, type FigureModel } from '../modelBytes';
import type { JointRotations } from '../scene';

const templates = new Map<FigureModel, Promise<Object3D>>();

function parseTemplate(model: FigureModel): Promise<Object3D> {
  return figureModelBytes(model)
    .then((bytes) => new GLTFLoader().parseAsync(bytes, ''))
    .then((gltf) => {
      // Normals once per asset; every clone shares the geometry.
      gltf.scene.traverse((o) => {
        if ((o as Mesh).isMesh) (o as Mesh).geometry.computeVertexNormals();
      });
      return gltf.scene;
    });
}

export function figureTemplate(shape: string): Promise<Object3D> {
  const model = figureModelOf(shape);
  let template = templates.get(model);
  if (!template) {
    template = parseTemplate(model);
    template.catch(() => templates.delete(model));
    templates.set(model, template);
  }
  return template;
}

/** Both templates, for callers that build figures synchronously afterwards. */
export const loadFigureTemplates = () => Promise.all([figureTemplate('male'), figureTemplate('female')]).then(([male, female]) => ({ male, female }));
export type FigureTemplates = Awaited<ReturnType<typeof loadFigureTemplates>>;

export interface Figure {
  object: Object3D;
  bones: Bone[];
  /** Each bone's key in a rotation map, in the order of `bones`. */
  keys: string[];
  rest: Map<string, Quaternion>;
  materials: MeshStandardMaterial[];
  /** The rotation map the bones were last posed with (maps are never changed in place). */
  posedWith?: JointRotations | null;
}

const prefix = /^mixamorig/;
export const boneKey = (name: string) => name.replace(prefix, '');

export function createFigure(templates: FigureTemplates, shape: string, color: string): Figure {
  const object = cloneSkinned(figureModelOf(shape) === 'male' ? templates.male : templates.female);
  const bones: Bone[] = [];
  const rest = new Map<string, Quaternion>();
  const materials: MeshStandardMaterial[] = [];
  object.traverse((o) => {
    if ((o as Bone).isBone) {
      bones.push(o as Bone);
      rest.set(o.name, o.quaternion.clone());
    }
    if ((o as Mesh).isMesh) {
      const material = new MeshStandardMaterial({ color, roughness: 0.5, metalness: 0.1, flatShading: false });
      materials.push(material);
      (o as Mesh).material = material;
      o.frustumCulled = false;
    }
  });
  return { object, bones, keys: bones.map((b) => boneKey(b.name)), rest, materials };
}

export function recolorFigure(figure: Figure, color: string): void {
  for (const material of figure.materials) material.color.set(color);
}

const axes = [new Vector3(1, 0, 0), new Vector3(0, 1, 0), new Vector3(0, 0, 1)];
const turn = new Quaternion();

export function poseFigure(figure: Figure, rotations: JointRotations | undefined): void {
  if (figure.posedWith === (rotations ?? null)) return;
  figure.posedWith = rotations ?? null;
  for (let i = 0; i < figure.bones.length; i++) {
    const bone = figure.bones[i]!;
    const rest = figure.rest.get(bone.name);
    if (!rest) continue;
    bone.quaternion.copy(rest);
    const angles = rotations?.[figure.keys[i]!];
    if (!angles) continue;
    for (let axis = 0; axis < 3; axis++) {
      const degrees = angles[axis] ?? 0;
      if (degrees !== 0) bone.quaternion.multiply(turn.setFromAxisAngle(axes[axis]!, MathUtils.degToRad(degrees)));
    }
  }
}

export function disposeFigure(figure: Figure): void {
  for (const material of figure.materials) material.dispose();
}
