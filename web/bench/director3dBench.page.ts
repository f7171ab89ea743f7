// The 3D director benchmark's scene and its bare three.js page. Loaded with
// "?scene" it only leaves the scene on `window.benchScene` (21 actors: twelve
// figures posed by the built-in presets or by every joint axis of the rig, and
// the nine primitives; twenty custom presets). Loaded with "?w=..&h=.." it draws
// that scene with three alone at that size, as the editor does: the same
// lights, shadows, anti-aliasing, floor grid, name labels, orbit control and a
// gizmo on the first figure, drawing only when the orbit or the gizmo moves.
import { AmbientLight, Color, DirectionalLight, PCFSoftShadowMap, PerspectiveCamera, Scene, WebGLRenderer } from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { TransformControls } from 'three/addons/controls/TransformControls.js';
import { CSS2DObject, CSS2DRenderer } from 'three/addons/renderers/CSS2DRenderer.js';

import { allSliders, sliderTravel, storedValue } from '../tools/director3d/jointRig';
import { builtInPoses, getDefaultPoseRotations } from '../tools/director3d/poses';
import { liftOf, syncActorView } from '../tools/director3d/render/actorView';
import { drawnFrameOf, type DrawnFrame } from '../tools/director3d/render/editorView';
import { createEndlessGrid } from '../tools/director3d/render/endlessGrid';
import { loadFigureTemplates } from '../tools/director3d/render/figure';
import { createActor, primitiveKinds, type Director3dActor, type JointRotations } from '../tools/director3d/scene';

declare global {
  interface Window {
    benchScene?: { actors: Director3dActor[]; presets: { id: string; name: string; jointRotations: JointRotations; createdAt: number }[] };
    bare?: { draws: () => number; lastFrame: () => DrawnFrame; ready: boolean };
  }
}

/** Every axis of the rig turned to `share` of its upper travel, kept inside the joint's range. */
function everyAxis(share: number): JointRotations {
  const map: JointRotations = {};
  for (const slider of allSliders()) {
    const [, high] = sliderTravel(slider.joint);
    const entry = map[slider.bone] ?? [0, 0, 0];
    entry[slider.joint.axis] = storedValue(slider, high * share);
    map[slider.bone] = entry;
  }
  return map;
}

function benchScene() {
  const actors: Director3dActor[] = [];
  for (let i = 0; i < 12; i++) {
    const actor = createActor(actors, i % 2 === 0 ? 'male' : 'female', `figure-${i}`);
    if (i < 8) {
      const pose = builtInPoses[i]!.value;
      actors.push({ ...actor, pose, jointRotations: getDefaultPoseRotations(pose) });
    } else actors.push({ ...actor, jointRotations: everyAxis(0.15 + 0.05 * (i - 8)) });
  }
  for (const kind of primitiveKinds) actors.push(createActor(actors, kind, `shape-${kind}`));
  const presets = Array.from({ length: 20 }, (_, i) => ({
    id: `preset-${i}`,
    name: `P${i + 1}`,
    jointRotations: i % 2 === 0 ? getDefaultPoseRotations(builtInPoses[1 + (i % 7)]!.value) : everyAxis(0.1),
    createdAt: 1_700_000_000_000 + i,
  }));
  return { actors, presets };
}

async function drawBare(width: number, height: number) {
  const { actors } = benchScene();
  document.body.style.margin = '0';
  const box = document.createElement('div');
  Object.assign(box.style, { position: 'relative', width: `${width}px`, height: `${height}px` });
  document.body.appendChild(box);
  const templates = await loadFigureTemplates();
  const renderer = new WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
  renderer.shadowMap.enabled = true;
  renderer.shadowMap.type = PCFSoftShadowMap;
  // As in the editor: the shadow map is drawn again only when an actor moves.
  renderer.shadowMap.autoUpdate = false;
  renderer.shadowMap.needsUpdate = true;
  renderer.setSize(width, height);
  renderer.domElement.dataset.testid = 'bare-view-canvas';
  box.appendChild(renderer.domElement);
  const labels = new CSS2DRenderer();
  labels.setSize(width, height);
  Object.assign(labels.domElement.style, { position: 'absolute', inset: '0', pointerEvents: 'none' });
  box.appendChild(labels.domElement);

  const scene = new Scene();
  scene.background = new Color('#1a1b1e');
  scene.add(new AmbientLight(0xffffff, 0.6));
  const key = new DirectionalLight(0xffffff, 0.8);
  key.position.set(5, 8, 5);
  key.castShadow = true;
  key.shadow.mapSize.set(1024, 1024);
  Object.assign(key.shadow.camera, { left: -10, right: 10, top: 10, bottom: -10 });
  scene.add(key);
  const fill = new DirectionalLight(0xffffff, 0.3);
  fill.position.set(-3, 4, -5);
  scene.add(fill);
  scene.add(
    createEndlessGrid({ cellSize: 1, cellThickness: 0.5, sectionSize: 5, sectionThickness: 1, fadeDistance: 30, fadeStrength: 1, cellColor: '#3a3a3a', sectionColor: '#555555' }),
  );
  // Labels as the editor styles them, above each actor's place.
  const labelAbove = (label: CSS2DObject, x: number, y: number, z: number) => label.position.set(x, y + 2.2, z);
  const views = actors.map((actor) => {
    const view = syncActorView(undefined, actor, templates, true);
    scene.add(view.outer);
    const element = document.createElement('div');
    element.textContent = actor.name;
    Object.assign(element.style, {
      padding: '2px 6px',
      borderRadius: '4px',
      background: 'rgba(0, 0, 0, 0.55)',
      color: '#fff',
      font: "22px/1.2 'Noto Sans SC', 'Noto Sans CJK SC', 'Noto Sans CJK JP', 'Microsoft YaHei', 'PingFang SC', 'Helvetica Neue', Arial, 'Segoe UI', sans-serif",
      pointerEvents: 'none',
      whiteSpace: 'nowrap',
    });
    const label = new CSS2DObject(element);
    labelAbove(label, ...actor.position);
    scene.add(label);
    return { view, label, actor };
  });

  const camera = new PerspectiveCamera(50, width / height, 0.01, 500);
  camera.position.set(5, 5, 5);
  camera.lookAt(0, 0, 0);
  const orbit = new OrbitControls(camera, renderer.domElement);
  const gizmo = new TransformControls(camera, renderer.domElement);
  scene.add(gizmo.getHelper());
  const held = views[0]!;
  gizmo.attach(held.view.outer);
  // The held figure's label follows it, as in the editor.
  gizmo.addEventListener('objectChange', () => {
    const { x, y, z } = held.view.outer.position;
    labelAbove(held.label, x, y - liftOf(held.actor.shape), z);
    renderer.shadowMap.needsUpdate = true;
  });
  gizmo.addEventListener('dragging-changed', (event) => {
    orbit.enabled = !event.value;
  });

  let draws = 0;
  let frame = 0;
  const draw = () => {
    renderer.render(scene, camera);
    labels.render(scene, camera);
    draws += 1;
  };
  const requestDraw = () => {
    if (!frame)
      frame = requestAnimationFrame(() => {
        frame = 0;
        draw();
      });
  };
  orbit.addEventListener('change', requestDraw);
  gizmo.addEventListener('change', requestDraw);
  draw();
  window.bare = { draws: () => draws, lastFrame: () => drawnFrameOf(renderer), ready: true };
}

const query = new URLSearchParams(location.search);
if (query.has('scene')) window.benchScene = benchScene();
else void drawBare(Number(query.get('w') ?? 1280), Number(query.get('h') ?? 800));
