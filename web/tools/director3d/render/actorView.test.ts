// Actors as the preview and the editor both draw them: primitives as their own
// shapes, every actor at its place, turn and scale, figures lifted about a
// pivot above their feet. The node preview once drew every actor as a figure
// at the origin, primitives as the female model.
import { BoxGeometry, Group, MathUtils, SphereGeometry, TorusGeometry } from 'three';
import { describe, expect, it } from 'vitest';

import type { Director3dActor } from '../scene';
import { syncActorViews, type ActorView } from './actorView';
import type { FigureTemplates } from './figure';

const template = (name: string) => {
  const g = new Group();
  g.name = name;
  return g;
};
const templates: FigureTemplates = { male: template('male'), female: template('female') };
const actor = (shape: string, extra: Partial<Director3dActor> = {}): Director3dActor => ({
  id: shape,
  name: shape,
  shape,
  color: '#aaaaaa',
  position: [0, 0, 0],
  rotation: [0, 0, 0],
  scale: [1, 1, 1],
  ...extra,
});

describe('actor views', () => {
  it('draw each kind at its own place, turn, scale and lift', () => {
    const views = new Map<string, ActorView>();
    const scene = new Group();
    syncActorViews(
      views,
      [
        actor('male', { position: [1, 0, 2], rotation: [0, 90, 0] }),
        actor('cube', { position: [-1.5, 0.5, 0], scale: [2, 2, 2] }),
        actor('sphere', { position: [0, 0, 1.2] }),
        actor('weird'),
      ],
      scene,
      templates,
    );
    const male = views.get('male')!;
    expect(male.outer.position.toArray()).toEqual([1, 0.9, 2]);
    expect(male.inner.position.y).toBeCloseTo(-0.9);
    expect(male.outer.rotation.y).toBeCloseTo(MathUtils.degToRad(90));
    expect(male.figure?.object.name).toBe('male');
    const cube = views.get('cube')!;
    expect(cube.outer.position.toArray()).toEqual([-1.5, 0.5, 0]);
    expect(cube.outer.scale.toArray()).toEqual([2, 2, 2]);
    expect(cube.mesh?.geometry).toBeInstanceOf(BoxGeometry);
    expect(cube.figure).toBeUndefined();
    expect(views.get('sphere')!.mesh?.geometry).toBeInstanceOf(SphereGeometry);
    expect(views.get('weird')!.mesh?.geometry).toBeInstanceOf(BoxGeometry);
    expect(scene.children).toHaveLength(4);
  });

  it('rebuild a shape when its kind or parameters change and drop removed actors', () => {
    const views = new Map<string, ActorView>();
    const scene = new Group();
    syncActorViews(views, [actor('torus', { id: 't' }), actor('cube', { id: 'c' })], scene, templates);
    const first = views.get('t')!.mesh;
    syncActorViews(views, [actor('torus', { id: 't', shapeParams: { tubeRadius: 0.4 }, color: '#ff0000' })], scene, templates);
    const rebuilt = views.get('t')!.mesh!;
    expect(rebuilt).not.toBe(first);
    expect((rebuilt.geometry as TorusGeometry).parameters.tube).toBe(0.4);
    expect(rebuilt.material.color.getHexString()).toBe('ff0000');
    expect([...views.keys()]).toEqual(['t']);
    expect(scene.children).toHaveLength(1);
  });
});
