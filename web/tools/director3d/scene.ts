// The 3D director's scene as a node stores it: actors (figures and primitive
// shapes), their names, places and shape parameters, and the reading of stored
// data that keeps only well-formed actors. Nothing here draws.
export type Vec3 = [number, number, number];
export type JointRotations = Record<string, Vec3>;

export const figureShapes = ['male', 'female'] as const;
export const primitiveKinds = ['cube', 'sphere', 'cylinder', 'cone', 'torus', 'prism', 'capsule', 'plane', 'polyhedron'] as const;
export type FigureShape = (typeof figureShapes)[number];
export type PrimitiveKind = (typeof primitiveKinds)[number];

export interface ShapeParams {
  filletRadius?: number;
  sphereArc?: number;
  radiusTop?: number;
  radiusBottom?: number;
  coneRadius?: number;
  tubeRadius?: number;
  sides?: number;
  cylinderLength?: number;
  faceCount?: number;
}

export interface Director3dActor {
  id: string;
  name: string;
  /** A figure shape, a primitive kind, or an unknown kind drawn as the cube. */
  shape: string;
  color: string;
  position: Vec3;
  /** Degrees, applied in X, Y, Z order. */
  rotation: Vec3;
  scale: Vec3;
  shapeParams?: ShapeParams;
  pose?: string;
  jointRotations?: JointRotations;
}

export const isFigure = (shape: string): shape is FigureShape => shape === 'male' || shape === 'female';

/** Figures turn and scale about a point this far above their feet. */
export const figureLift = 0.9;
export const defaultActorColor = '#4a90d9';
export const colorPalette = ['#4a90d9', '#d94a7b', '#4ad97a', '#d9c44a', '#9b4ad9', '#d97a4a', '#4ad9d9', '#d94a4a'] as const;
export const isHexColor = (text: string) => /^#[0-9a-fA-F]{6}$/.test(text);

export const actorKinds: readonly { shape: FigureShape | PrimitiveKind; prefix: string; color: string; labelKey: string }[] = [
  { shape: 'male', prefix: '男', color: '#4a90d9', labelKey: 'zezaze.director3d.male' },
  { shape: 'female', prefix: '女', color: '#d94a7b', labelKey: 'zezaze.director3d.female' },
  { shape: 'cube', prefix: '立方体', color: '#aaaaaa', labelKey: 'zezaze.director3d.cube' },
  { shape: 'sphere', prefix: '球体', color: '#aaaaaa', labelKey: 'zezaze.director3d.sphere' },
  { shape: 'cylinder', prefix: '圆柱', color: '#aaaaaa', labelKey: 'zezaze.director3d.cylinder' },
  { shape: 'cone', prefix: '圆锥', color: '#aaaaaa', labelKey: 'zezaze.director3d.cone' },
  { shape: 'torus', prefix: '圆环', color: '#aaaaaa', labelKey: 'zezaze.director3d.torus' },
  { shape: 'prism', prefix: '棱体', color: '#aaaaaa', labelKey: 'zezaze.director3d.prism' },
  { shape: 'capsule', prefix: '胶囊体', color: '#aaaaaa', labelKey: 'zezaze.director3d.capsule' },
  { shape: 'plane', prefix: '平面', color: '#aaaaaa', labelKey: 'zezaze.director3d.plane' },
  { shape: 'polyhedron', prefix: '多面体', color: '#aaaaaa', labelKey: 'zezaze.director3d.polyhedron' },
];
const unknownKindPrefix = '几何体';

export const kindOf = (shape: string) => actorKinds.find((k) => k.shape === shape);

/** The kind's prefix and one more than the largest number after it among actors of that kind. */
export function nextActorName(actors: readonly Director3dActor[], shape: string): string {
  const prefix = kindOf(shape)?.prefix ?? unknownKindPrefix;
  let largest = 0;
  for (const actor of actors) {
    if (actor.shape !== shape || !actor.name.startsWith(prefix)) continue;
    const digits = /^\d+/.exec(actor.name.slice(prefix.length));
    if (digits) largest = Math.max(largest, Number(digits[0]));
  }
  return `${prefix}${largest + 1}`;
}

/** Where the next actor goes: the origin, then alternately right and left, a row further back every two. */
export function newActorPosition(count: number): Vec3 {
  if (count === 0) return [0, 0, 0];
  const side = count % 2 === 1 ? 1 : -1;
  return [side * 1.5, 0, Math.floor((count - 1) / 2) * 1.2];
}

export function createActor(actors: readonly Director3dActor[], shape: string, id: string = crypto.randomUUID()): Director3dActor {
  return {
    id,
    name: nextActorName(actors, shape),
    shape,
    color: kindOf(shape)?.color ?? '#aaaaaa',
    position: newActorPosition(actors.length),
    rotation: [0, 0, 0],
    scale: [1, 1, 1],
  };
}

export interface ShapeParamDef {
  key: keyof ShapeParams;
  labelKey: string;
  min: number;
  max: number;
  step: number;
  defaultValue: number;
}

const param = (key: keyof ShapeParams, min: number, max: number, step: number, defaultValue: number, label: string = key): ShapeParamDef => ({
  key,
  labelKey: `zezaze.director3d.shapeParams.${label}`,
  min,
  max,
  step,
  defaultValue,
});

/** The sliders of each primitive kind (the polyhedron's face count is chosen with buttons). */
export const shapeParamDefs: Partial<Record<PrimitiveKind, readonly ShapeParamDef[]>> = {
  cube: [param('filletRadius', 0, 0.3, 0.01, 0)],
  sphere: [param('sphereArc', 0.25, 1, 0.05, 1)],
  cylinder: [param('radiusTop', 0.05, 1, 0.05, 0.5), param('radiusBottom', 0.05, 1, 0.05, 0.5)],
  cone: [param('coneRadius', 0.05, 1, 0.05, 0.5)],
  torus: [param('tubeRadius', 0.05, 0.45, 0.01, 0.2)],
  prism: [param('sides', 3, 12, 1, 6)],
  capsule: [param('cylinderLength', 0, 1.5, 0.05, 0.6)],
};
export const polyhedronFaceCounts = [4, 6, 8, 12, 20] as const;
export const defaultFaceCount = 20;

/** A shape parameter's value, its default when absent. */
export function shapeParam(actor: Pick<Director3dActor, 'shape' | 'shapeParams'>, key: keyof ShapeParams): number {
  const stored = actor.shapeParams?.[key];
  if (typeof stored === 'number' && Number.isFinite(stored)) return stored;
  if (key === 'faceCount') return defaultFaceCount;
  for (const defs of Object.values(shapeParamDefs)) {
    const def = defs?.find((d) => d.key === key);
    if (def) return def.defaultValue;
  }
  return 0;
}

export const exportRatios = ['1:1', '16:9', '9:16', '4:3', '3:4', '21:9'] as const;
export type ExportRatio = (typeof exportRatios)[number];

/**
 * The largest rectangle of the ratio inside a width x height view, centred, in
 * whole pixels: the export crop and the frame drawn over the view.
 */
export function ratioRect(width: number, height: number, ratio: string): { x: number; y: number; width: number; height: number } {
  const [a, b] = ratio.split(':').map(Number);
  const r = a && b && a > 0 && b > 0 ? a / b : 1;
  if (width / height > r) {
    const cropWidth = Math.round(height * r);
    return { x: Math.round((width - cropWidth) / 2), y: 0, width: cropWidth, height };
  }
  const cropHeight = Math.round(width / r);
  return { x: 0, y: Math.round((height - cropHeight) / 2), width, height: cropHeight };
}

const isNumberList = (v: unknown, length: number): v is number[] => Array.isArray(v) && v.length === length && v.every((n) => typeof n === 'number' && Number.isFinite(n));
export const isVec3 = (v: unknown): v is Vec3 => isNumberList(v, 3);
/** A rotation as stored: the four numbers of a quaternion. */
export const isQuaternion = (v: unknown): v is [number, number, number, number] => isNumberList(v, 4);
export const isRecord = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

/** Maps this reader made: an actor copied with a new place keeps its map, so its figure is not posed again. */
const readMaps = new WeakSet<JointRotations>();

function readJointRotations(value: unknown): JointRotations | undefined {
  if (!isRecord(value)) return undefined;
  if (readMaps.has(value as JointRotations)) return value as JointRotations;
  const map = Object.fromEntries(Object.entries(value).filter((entry): entry is [string, Vec3] => isVec3(entry[1])));
  readMaps.add(map);
  return map;
}

/**
 * Each stored entry as read before, and each read actor as itself: stored data is never changed in place, so a
 * scene written back reads as the same records and a view redraws only the actors that changed.
 */
const readBefore = new WeakMap<object, Director3dActor>();

/** The actors of stored node data; a malformed entry is dropped, missing vectors take their neutral values. */
export function readActors(data: Record<string, unknown> | undefined): Director3dActor[] {
  const list = Array.isArray(data?.actors) ? data.actors : [];
  return list.flatMap((raw): Director3dActor[] => {
    if (!isRecord(raw) || typeof raw.id !== 'string' || typeof raw.shape !== 'string') return [];
    const known = readBefore.get(raw);
    if (known) return [known];
    const actor: Director3dActor = {
      id: raw.id,
      name: typeof raw.name === 'string' ? raw.name : '',
      shape: raw.shape,
      color: typeof raw.color === 'string' && isHexColor(raw.color) ? raw.color : defaultActorColor,
      position: isVec3(raw.position) ? raw.position : [0, 0, 0],
      rotation: isVec3(raw.rotation) ? raw.rotation : [0, 0, 0],
      scale: isVec3(raw.scale) ? raw.scale : [1, 1, 1],
    };
    if (isRecord(raw.shapeParams)) actor.shapeParams = raw.shapeParams as ShapeParams;
    if (typeof raw.pose === 'string') actor.pose = raw.pose;
    const joints = readJointRotations(raw.jointRotations);
    if (joints) actor.jointRotations = joints;
    readBefore.set(raw, actor);
    readBefore.set(actor, actor);
    return [actor];
  });
}

export const cloneActors = (actors: readonly Director3dActor[]): Director3dActor[] => structuredClone(actors as Director3dActor[]);
