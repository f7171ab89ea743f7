// One actor as drawn, the same in the node preview and the editor: an outer
// group at the actor's place (figures lifted so they turn and scale about a
// point above their feet) holding an inner group, lowered again, with the
// posed figure or the primitive shape.
import {
  BoxGeometry,
  CapsuleGeometry,
  ConeGeometry,
  CylinderGeometry,
  DodecahedronGeometry,
  DoubleSide,
  Group,
  IcosahedronGeometry,
  MathUtils,
  Mesh,
  MeshStandardMaterial,
  OctahedronGeometry,
  PlaneGeometry,
  SphereGeometry,
  TetrahedronGeometry,
  TorusGeometry,
  type BufferGeometry,
  type Object3D,
} from 'three';
import { RoundedBoxGeometry } from 'three/addons/geometries/RoundedBoxGeometry.js';

import { figureLift, isFigure, shapeParam, type Director3dActor, type Vec3 } from '../scene';
import { createFigure, disposeFigure, poseFigure, recolorFigure, type Figure, type FigureTemplates } from './figure';

export function primitiveGeometry(actor: Pick<Director3dActor, 'shape' | 'shapeParams'>): BufferGeometry {
  const p = (key: Parameters<typeof shapeParam>[1]) => shapeParam(actor, key);
  switch (actor.shape) {
    case 'sphere':
      return new SphereGeometry(0.6, 32, 32, 0, Math.PI * 2, 0, p('sphereArc') * Math.PI);
    case 'cylinder':
      return new CylinderGeometry(p('radiusTop'), p('radiusBottom'), 1, 32);
    case 'cone':
      return new ConeGeometry(p('coneRadius'), 1, 32);
    case 'torus':
      return new TorusGeometry(0.5, p('tubeRadius'), 16, 32);
    case 'prism':
      return new CylinderGeometry(0.5, 0.5, 1, Math.max(3, Math.round(p('sides'))));
    case 'capsule':
      return new CapsuleGeometry(0.4, p('cylinderLength'), 8, 16);
    case 'plane':
      return new PlaneGeometry(1, 1);
    case 'polyhedron':
      switch (p('faceCount')) {
        case 4:
          return new TetrahedronGeometry(0.6);
        case 6:
          return new BoxGeometry(0.8, 0.8, 0.8);
        case 8:
          return new OctahedronGeometry(0.6);
        case 12:
          return new DodecahedronGeometry(0.6);
        default:
          return new IcosahedronGeometry(0.6);
      }
    default: {
      const fillet = p('filletRadius');
      return fillet > 0 ? new RoundedBoxGeometry(1, 1, 1, 4, fillet) : new BoxGeometry(1, 1, 1);
    }
  }
}

export interface ActorView {
  actorId: string;
  outer: Group;
  inner: Group;
  /** What the inner content was built from; a change rebuilds it. */
  contentKey: string;
  figure?: Figure;
  mesh?: Mesh<BufferGeometry, MeshStandardMaterial>;
  /** The actor record last drawn; records are never changed in place, so the same one needs nothing. */
  synced?: Director3dActor;
}

const contentKeyOf = (actor: Director3dActor) => (isFigure(actor.shape) ? actor.shape : `${actor.shape}:${JSON.stringify(actor.shapeParams ?? {})}`);
export const liftOf = (shape: string) => (isFigure(shape) ? figureLift : 0);

function buildContent(view: ActorView, actor: Director3dActor, templates: FigureTemplates, shadows: boolean) {
  let content: Object3D;
  if (isFigure(actor.shape)) {
    view.figure = createFigure(templates, actor.shape, actor.color);
    content = view.figure.object;
  } else {
    const material = new MeshStandardMaterial({ color: actor.color, roughness: 0.5, metalness: 0.1, side: actor.shape === 'plane' ? DoubleSide : undefined });
    view.mesh = new Mesh(primitiveGeometry(actor), material);
    content = view.mesh;
  }
  content.traverse((o) => {
    o.castShadow = shadows;
    o.receiveShadow = shadows;
    o.userData.actorId = actor.id;
  });
  view.inner.add(content);
  view.contentKey = contentKeyOf(actor);
}

function clearContent(view: ActorView) {
  if (view.figure) disposeFigure(view.figure);
  if (view.mesh) {
    view.mesh.geometry.dispose();
    view.mesh.material.dispose();
  }
  view.inner.clear();
  view.figure = undefined;
  view.mesh = undefined;
}

/** Brings a view (new when none) in line with the actor: content, colour, place, pose. */
export function syncActorView(view: ActorView | undefined, actor: Director3dActor, templates: FigureTemplates, shadows = false): ActorView {
  const next = view ?? { actorId: actor.id, outer: new Group(), inner: new Group(), contentKey: '' };
  if (!view) {
    next.outer.add(next.inner);
    next.outer.userData.actorId = actor.id;
  }
  if (next.synced === actor) return next;
  next.synced = actor;
  if (next.contentKey !== contentKeyOf(actor)) {
    clearContent(next);
    buildContent(next, actor, templates, shadows);
  } else if (next.figure) {
    recolorFigure(next.figure, actor.color);
  } else {
    next.mesh?.material.color.set(actor.color);
  }
  const lift = liftOf(actor.shape);
  const [x, y, z] = actor.position;
  next.outer.position.set(x, y + lift, z);
  next.outer.rotation.set(...(actor.rotation.map((d) => MathUtils.degToRad(d)) as Vec3), 'XYZ');
  next.outer.scale.set(...actor.scale);
  next.inner.position.set(0, -lift, 0);
  if (next.figure) poseFigure(next.figure, actor.jointRotations);
  return next;
}

/** The actor's place, turn and scale as the outer group holds them (after a gizmo drag). */
export function actorTransformOf(view: ActorView, shape: string): { position: Vec3; rotation: Vec3; scale: Vec3 } {
  const { position: p, rotation: r, scale: s } = view.outer;
  const round = (v: number, digits = 4) => Number(v.toFixed(digits));
  return {
    position: [round(p.x), round(p.y - liftOf(shape)), round(p.z)],
    rotation: [round(MathUtils.radToDeg(r.x), 2), round(MathUtils.radToDeg(r.y), 2), round(MathUtils.radToDeg(r.z), 2)],
    scale: [round(s.x), round(s.y), round(s.z)],
  };
}

export function disposeActorView(view: ActorView): void {
  clearContent(view);
  view.outer.removeFromParent();
}

/** Syncs a map of views to an actor list under a parent; answers the views that went away. */
export function syncActorViews(views: Map<string, ActorView>, actors: readonly Director3dActor[], parent: Object3D, templates: FigureTemplates, shadows = false): ActorView[] {
  const gone: ActorView[] = [];
  const ids = new Set(actors.map((a) => a.id));
  for (const [id, view] of views) {
    if (ids.has(id)) continue;
    disposeActorView(view);
    views.delete(id);
    gone.push(view);
  }
  for (const actor of actors) {
    const view = syncActorView(views.get(actor.id), actor, templates, shadows);
    if (!views.has(actor.id)) {
      views.set(actor.id, view);
      parent.add(view.outer);
    }
  }
  return gone;
}
