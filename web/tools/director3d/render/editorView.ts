// The editor's 3D view: its renderer, lights, endless grid, name labels, orbit
// control and transform gizmo, picking by click, the camera poll that reports
// camera moves, and reading the view as a picture. It draws only when asked
// (a change, an orbit or gizmo move), never in an idle loop.
import {
  AmbientLight,
  Color,
  DirectionalLight,
  PCFSoftShadowMap,
  PerspectiveCamera,
  Raycaster,
  Scene,
  Vector2,
  Vector3,
  WebGLRenderer,
  type Material,
  type Object3D,
} from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { TransformControls } from 'three/addons/controls/TransformControls.js';
import { CSS2DObject, CSS2DRenderer } from 'three/addons/renderers/CSS2DRenderer.js';

import { registerLiveFigure } from '../liveFigures';
import { isBlankCanvas } from '../pictures';
import type { Director3dActor, Vec3 } from '../scene';
import { actorTransformOf, syncActorViews, type ActorView } from './actorView';
import { createEndlessGrid, recolorGrid } from './endlessGrid';
import { boneKey, loadFigureTemplates } from './figure';

export type Quat = [number, number, number, number];

export interface EditorViewEvents {
  select: (actorId: string | null) => void;
  transformStart: () => void;
  transform: (actorId: string, position: Vec3, rotation: Vec3, scale: Vec3) => void;
  transformEnd: () => void;
  camera: (position: Vec3, quaternion: Quat, fov: number) => void;
}

export interface ViewTheme {
  background: string;
  cellColor: string;
  sectionColor: string;
}

export interface EditorViewState {
  actors: readonly Director3dActor[];
  selectedId: string | null;
  mode: 'translate' | 'rotate' | 'scale';
  uniformScale: boolean;
}

export interface EditorView {
  update: (state: EditorViewState) => void;
  applyCamera: (position: Vec3 | undefined, quaternion: Quat | undefined, fov: number | undefined) => void;
  setTheme: (theme: ViewTheme) => void;
  /** The view as a PNG data URL; clean hides the gizmo for the picture. */
  capture: (clean: boolean) => { dataUrl: string; width: number; height: number; blank: boolean } | undefined;
  isContextLost: () => boolean;
  dispose: () => void;
}

/** How often the camera is compared with what was last reported. */
const cameraPollMs = 100;
const initialCamera: Vec3 = [5, 5, 5];
const initialFov = 50;
/** A press that moves less than this (pixels) is a click. */
const clickSlop = 4;
const labelHeight = 2.2;

let drawCount = 0;
let lastFrame: DrawnFrame = { calls: 0, triangles: 0, width: 0, height: 0, pixelRatio: 0, shadowMapEnabled: false };
/** Frames the editor has drawn so far (benchmarks read it to see that an idle editor draws nothing). */
export const editorDrawCount = () => drawCount;
/** What the editor's last frame drew (benchmarks compare it with a bare page's). */
export const editorLastFrame = () => lastFrame;
let openCamera: PerspectiveCamera | null = null;
/** Where the open editor's view looks from (automation compares it with the camera written into the node). */
export const editorCamera = () => (openCamera ? { position: openCamera.position.toArray(), quaternion: openCamera.quaternion.toArray() } : undefined);

export interface DrawnFrame {
  calls: number;
  triangles: number;
  width: number;
  height: number;
  pixelRatio: number;
  shadowMapEnabled: boolean;
}

/** The counts of the renderer's last render call and the size it drew at. */
export const drawnFrameOf = (renderer: WebGLRenderer): DrawnFrame => ({
  calls: renderer.info.render.calls,
  triangles: renderer.info.render.triangles,
  width: renderer.domElement.width,
  height: renderer.domElement.height,
  pixelRatio: renderer.getPixelRatio(),
  shadowMapEnabled: renderer.shadowMap.enabled,
});

const placeLabel = (label: CSS2DObject | undefined, [x, y, z]: Vec3) => label?.position.set(x, y + labelHeight, z);

const same = (a: readonly number[], b: readonly number[]) => a.length === b.length && a.every((v, i) => Math.abs(v - b[i]!) < 1e-6);

/** The WebGL renderer (its shadow map redrawn only when actors move) and the label layer over it. */
function createRenderers(container: HTMLElement) {
  const renderer = new WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
  renderer.shadowMap.enabled = true;
  renderer.shadowMap.type = PCFSoftShadowMap;
  // The shadows follow the actors, never the camera: an orbit draws with the map it has.
  renderer.shadowMap.autoUpdate = false;
  const shadowsMoved = () => {
    renderer.shadowMap.needsUpdate = true;
  };
  shadowsMoved();
  renderer.domElement.dataset.testid = 'director3d-view-canvas';
  container.appendChild(renderer.domElement);
  const labels = new CSS2DRenderer();
  Object.assign(labels.domElement.style, { position: 'absolute', inset: '0', pointerEvents: 'none' });
  container.appendChild(labels.domElement);
  return { renderer, labels, shadowsMoved };
}

/** The scene with its background, ambient, key and fill lights and the endless grid. */
function createLitScene(theme: ViewTheme) {
  const scene = new Scene();
  scene.background = new Color(theme.background);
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
  const grid = createEndlessGrid({
    cellSize: 1,
    cellThickness: 0.5,
    sectionSize: 5,
    sectionThickness: 1,
    fadeDistance: 30,
    fadeStrength: 1,
    cellColor: theme.cellColor,
    sectionColor: theme.sectionColor,
  });
  scene.add(grid);
  return { scene, grid };
}

const actorIdOf = (object: Object3D | null | undefined): string | undefined => {
  const id: unknown = object?.userData.actorId;
  return typeof id === 'string' ? id : undefined;
};

interface GizmoPorts {
  state: () => EditorViewState;
  views: ReadonlyMap<string, ActorView>;
  movedActor: (id: string) => void;
  /** Reports a move the drag has not reported yet. */
  flushMove: () => void;
  shadowsMoved: () => void;
  requestDraw: () => void;
}

/** Gizmo drags: orbiting off, one history transaction, every move written back. */
function listenForGizmoDrags(gizmo: TransformControls, orbit: OrbitControls, events: EditorViewEvents, ports: GizmoPorts) {
  let scaleBefore = new Vector3(1, 1, 1);
  gizmo.addEventListener('dragging-changed', (event) => {
    const dragging = Boolean(event.value);
    orbit.enabled = !dragging;
    if (dragging) {
      scaleBefore = gizmo.object?.scale.clone() ?? new Vector3(1, 1, 1);
      events.transformStart();
    } else {
      ports.flushMove();
      events.transformEnd();
    }
  });
  gizmo.addEventListener('objectChange', () => {
    const object = gizmo.object;
    const id = actorIdOf(object);
    const state = ports.state();
    const actor = id ? state.actors.find((a) => a.id === id) : undefined;
    const view = id ? ports.views.get(id) : undefined;
    if (!object || !actor || !view) return;
    if (state.mode === 'scale' && state.uniformScale) {
      // The axis that moved sets all three.
      const s = object.scale;
      const moved = [s.x - scaleBefore.x, s.y - scaleBefore.y, s.z - scaleBefore.z];
      const axis = moved.map(Math.abs).indexOf(Math.max(...moved.map(Math.abs)));
      const value = [s.x, s.y, s.z][axis]!;
      s.set(value, value, value);
    }
    ports.movedActor(actor.id);
    ports.shadowsMoved();
    ports.requestDraw();
  });
}

/** Clicks select: an actor under the pointer, or nothing; a press that moved or grabbed the gizmo is no click. Returns the removal. */
function listenForClicks(canvas: HTMLCanvasElement, camera: PerspectiveCamera, gizmo: TransformControls, views: ReadonlyMap<string, ActorView>, select: (id: string | null) => void) {
  const raycaster = new Raycaster();
  let pressedAt: { x: number; y: number } | null = null;
  const onPointerDown = (event: PointerEvent) => {
    pressedAt = event.button === 0 ? { x: event.clientX, y: event.clientY } : null;
  };
  const onPointerUp = (event: PointerEvent) => {
    const from = pressedAt;
    pressedAt = null;
    if (!from || event.button !== 0 || gizmo.dragging || gizmo.axis !== null) return;
    if (Math.hypot(event.clientX - from.x, event.clientY - from.y) > clickSlop) return;
    const box = canvas.getBoundingClientRect();
    const pointer = new Vector2(((event.clientX - box.left) / box.width) * 2 - 1, -((event.clientY - box.top) / box.height) * 2 + 1);
    raycaster.setFromCamera(pointer, camera);
    const hits = raycaster.intersectObjects([...views.values()].map((v) => v.outer), true);
    let hit: Object3D | null = hits[0]?.object ?? null;
    while (hit && !hit.userData.actorId) hit = hit.parent;
    select(actorIdOf(hit) ?? null);
  };
  canvas.addEventListener('pointerdown', onPointerDown);
  canvas.addEventListener('pointerup', onPointerUp);
  return () => {
    canvas.removeEventListener('pointerdown', onPointerDown);
    canvas.removeEventListener('pointerup', onPointerUp);
  };
}

/**
 * Shaders are compiled, and their programs first used, when content is built,
 * not when it first comes into view: a first use reads the link back from the
 * GPU, a wait for every frame queued before it, so mid-orbit it stalls.
 */
function createShaderWarmup(renderer: WebGLRenderer, scene: Scene, camera: PerspectiveCamera, views: ReadonlyMap<string, ActorView>) {
  const prepare = (materials: Set<Material>) => {
    for (const material of materials) (renderer.properties.get(material) as { currentProgram?: { getUniforms: () => unknown } }).currentProgram?.getUniforms();
  };
  let compiled = false;
  /** Compiles what was built since `built` (each view's content key before the change). */
  return (built: ReadonlyMap<string, string>) => {
    if (!compiled) {
      compiled = true;
      prepare(renderer.compile(scene, camera));
      return;
    }
    for (const [id, view] of views) if (built.get(id) !== view.contentKey) prepare(renderer.compile(view.outer, camera, scene));
  };
}

/** One name label per actor above it; labels of removed actors go. */
function syncLabels(labelObjects: Map<string, CSS2DObject>, views: ReadonlyMap<string, ActorView>, actors: readonly Director3dActor[], scene: Scene) {
  for (const [id, label] of labelObjects) {
    if (views.has(id)) continue;
    label.removeFromParent();
    label.element.remove();
    labelObjects.delete(id);
  }
  for (const actor of actors) {
    let label = labelObjects.get(actor.id);
    if (!label) {
      const element = document.createElement('div');
      element.className = 'director3d-label';
      label = new CSS2DObject(element);
      labelObjects.set(actor.id, label);
      scene.add(label);
    }
    // Rewriting an unchanged text would still make the page lay the labels out again.
    if (label.element.textContent !== actor.name) label.element.textContent = actor.name;
    placeLabel(label, actor.position);
  }
}

/** Each figure's bones are readable by automation while its view lives. */
function syncLiveFigures(unregister: Map<string, () => void>, views: ReadonlyMap<string, ActorView>) {
  for (const [id, stop] of unregister) {
    if (views.get(id)?.figure) continue;
    stop();
    unregister.delete(id);
  }
  for (const [id, view] of views) {
    const figure = view.figure;
    if (!figure || unregister.has(id)) continue;
    unregister.set(
      id,
      registerLiveFigure(id, {
        boneRotation: (bone) => {
          const found = figure.bones.find((b) => boneKey(b.name) === bone);
          const rest = found ? figure.rest.get(found.name) : undefined;
          return found && rest ? { rest: rest.toArray(), current: found.quaternion.toArray() } : undefined;
        },
      }),
    );
  }
}

/** Puts the camera where it was written, the orbit centre on its new line of sight; false when it is there already. */
function moveCamera(camera: PerspectiveCamera, orbit: OrbitControls, position: Vec3, quaternion: Quat, fov: number | undefined): boolean {
  const nextFov = fov ?? camera.fov;
  if (same(camera.position.toArray(), position) && same(camera.quaternion.toArray(), quaternion) && camera.fov === nextFov) return false;
  camera.position.set(...position);
  camera.quaternion.set(...quaternion);
  camera.fov = nextFov;
  camera.updateProjectionMatrix();
  // The orbit centre on the new line of sight, as far off as the origin was.
  const forward = new Vector3(0, 0, -1).applyQuaternion(camera.quaternion);
  orbit.target.copy(camera.position).addScaledVector(forward, Math.max(camera.position.length(), 1));
  orbit.update();
  camera.quaternion.set(...quaternion);
  return true;
}

/** Reports the camera when it moved since its last report; the first report always goes. */
function createCameraReports(camera: PerspectiveCamera, events: EditorViewEvents) {
  let reported = { position: [0, 0, 0] as number[], quaternion: [0, 0, 0, 1] as number[], fov: initialFov };
  let checkedAt = 0;
  return {
    checkedAt: () => checkedAt,
    report: () => {
      checkedAt = performance.now();
      const position = camera.position.toArray();
      const quaternion = camera.quaternion.toArray();
      if (same(position, reported.position) && same(quaternion, reported.quaternion) && camera.fov === reported.fov) return;
      reported = { position, quaternion, fov: camera.fov };
      events.camera(position, quaternion, camera.fov);
    },
    /** The camera was put where its node says: that place needs no report. */
    markReported: () => {
      reported = { position: camera.position.toArray(), quaternion: camera.quaternion.toArray(), fov: camera.fov };
    },
  };
}

/** Keeps both renderers and the camera's aspect at the container's size, drawing at each change; returns the observer. */
function fitToContainer(container: HTMLElement, renderer: WebGLRenderer, labels: CSS2DRenderer, camera: PerspectiveCamera, draw: () => void) {
  const resize = () => {
    const width = Math.max(1, container.clientWidth);
    const height = Math.max(1, container.clientHeight);
    renderer.setSize(width, height);
    labels.setSize(width, height);
    camera.aspect = width / height;
    camera.updateProjectionMatrix();
    draw();
  };
  const observer = new ResizeObserver(resize);
  observer.observe(container);
  resize();
  return observer;
}

/** The view as a PNG (without the gizmo when clean), drawn again as it was; none while the context is lost. */
function captureView(renderer: WebGLRenderer, gizmoHelper: Object3D, clean: boolean, draw: () => void) {
  if (renderer.getContext().isContextLost()) return undefined;
  const visible = gizmoHelper.visible;
  if (clean) gizmoHelper.visible = false;
  draw();
  const dataUrl = renderer.domElement.toDataURL('image/png');
  const blank = isBlankCanvas(renderer.domElement);
  gizmoHelper.visible = visible;
  draw();
  return { dataUrl, width: renderer.domElement.width, height: renderer.domElement.height, blank };
}

/** The camera at its first place, its orbit control and the transform gizmo (its helper in the scene). */
function createCameraControls(canvas: HTMLCanvasElement, scene: Scene) {
  const camera = new PerspectiveCamera(initialFov, 1, 0.01, 500);
  camera.position.set(...initialCamera);
  camera.lookAt(0, 0, 0);
  const orbit = new OrbitControls(camera, canvas);
  orbit.minDistance = 0.01;
  orbit.maxDistance = 80;
  orbit.maxPolarAngle = Math.PI - 0.05;
  const gizmo = new TransformControls(camera, canvas);
  const gizmoHelper = gizmo.getHelper();
  scene.add(gizmoHelper);
  return { camera, orbit, gizmo, gizmoHelper };
}

export async function createEditorView(container: HTMLElement, theme: ViewTheme, events: EditorViewEvents): Promise<EditorView> {
  const templates = await loadFigureTemplates();
  const { renderer, labels, shadowsMoved } = createRenderers(container);
  const { scene, grid } = createLitScene(theme);

  const { camera, orbit, gizmo, gizmoHelper } = createCameraControls(renderer.domElement, scene);
  openCamera = camera;

  const views = new Map<string, ActorView>();
  const labelObjects = new Map<string, CSS2DObject>();
  const unregister = new Map<string, () => void>();
  let state: EditorViewState = { actors: [], selectedId: null, mode: 'translate', uniformScale: true };
  let frame = 0;

  // A drag reports its actor's place once a frame, however many moves the frame saw.
  let movedActor: string | null = null;
  const movedTransform = () => {
    const actor = movedActor ? state.actors.find((a) => a.id === movedActor) : undefined;
    const view = actor ? views.get(actor.id) : undefined;
    return actor && view ? { actor, transform: actorTransformOf(view, actor.shape) } : undefined;
  };
  const reportMove = (moved = movedTransform()) => {
    movedActor = null;
    if (moved) events.transform(moved.actor.id, moved.transform.position, moved.transform.rotation, moved.transform.scale);
  };

  const cameraReports = createCameraReports(camera, events);

  // Figures are posed when their actors change (syncActorViews), not per frame.
  let drawnAt = 0;
  const draw = () => {
    renderer.render(scene, camera);
    labels.render(scene, camera);
    drawCount += 1;
    lastFrame = drawnFrameOf(renderer);
    drawnAt = performance.now();
  };
  // Under software WebGL the page waits for the picture when it hands the frame
  // on, so what the editor does after sending the frame's drawing (the panels
  // rendering a moved actor, the camera written into the node) overlaps that
  // wait instead of adding to it. The drag's report re-renders the panels,
  // which ask for a draw: the one just made.
  let reporting = false;
  const afterDraw = (moved: ReturnType<typeof movedTransform>) => {
    renderer.getContext().flush();
    if (moved) {
      reportMove(moved);
      reporting = true;
      queueMicrotask(() => {
        reporting = false;
      });
    }
    if (drawnAt - cameraReports.checkedAt() >= cameraPollMs) cameraReports.report();
  };
  const requestDraw = () => {
    if (frame || reporting) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      const moved = movedTransform();
      // Its label goes along in this frame, as the report would place it.
      if (moved) placeLabel(labelObjects.get(moved.actor.id), moved.transform.position);
      draw();
      afterDraw(moved);
    });
  };
  orbit.addEventListener('change', requestDraw);
  gizmo.addEventListener('change', requestDraw);

  listenForGizmoDrags(gizmo, orbit, events, {
    state: () => state,
    views,
    movedActor: (id) => {
      movedActor = id;
    },
    flushMove: () => {
      if (movedActor) reportMove();
    },
    shadowsMoved,
    requestDraw,
  });
  const stopClicks = listenForClicks(renderer.domElement, camera, gizmo, views, (id) => events.select(id));
  // A restored context starts with an empty shadow map.
  const onContextRestored = () => {
    shadowsMoved();
    requestDraw();
  };
  renderer.domElement.addEventListener('webglcontextrestored', onContextRestored);

  // While frames are drawn they write the camera; once they stop, the poll writes where it came to rest.
  const poll = window.setInterval(() => {
    if (performance.now() - drawnAt >= cameraPollMs) cameraReports.report();
  }, cameraPollMs);

  const observer = fitToContainer(container, renderer, labels, camera, draw);

  const compileNew = createShaderWarmup(renderer, scene, camera, views);

  return {
    update: (next) => {
      state = next;
      const built = new Map([...views].map(([id, v]) => [id, v.contentKey]));
      syncActorViews(views, next.actors, scene, templates, true);
      compileNew(built);
      syncLabels(labelObjects, views, next.actors, scene);
      syncLiveFigures(unregister, views);
      shadowsMoved();
      const selected = next.selectedId ? views.get(next.selectedId) : undefined;
      if (selected && gizmo.object !== selected.outer) gizmo.attach(selected.outer);
      if (!selected && gizmo.object) gizmo.detach();
      gizmo.setMode(next.mode);
      requestDraw();
    },
    applyCamera: (position, quaternion, fov) => {
      if (!position || !quaternion || !moveCamera(camera, orbit, position, quaternion, fov)) return;
      cameraReports.markReported();
      draw();
    },
    setTheme: (next) => {
      scene.background = new Color(next.background);
      recolorGrid(grid, next.cellColor, next.sectionColor);
      requestDraw();
    },
    capture: (clean) => captureView(renderer, gizmoHelper, clean, draw),
    isContextLost: () => renderer.getContext().isContextLost(),
    dispose: () => {
      if (openCamera === camera) openCamera = null;
      window.clearInterval(poll);
      if (frame) cancelAnimationFrame(frame);
      observer.disconnect();
      for (const stop of unregister.values()) stop();
      stopClicks();
      renderer.domElement.removeEventListener('webglcontextrestored', onContextRestored);
      gizmo.detach();
      gizmo.dispose();
      orbit.dispose();
      syncActorViews(views, [], scene, templates);
      for (const label of labelObjects.values()) label.element.remove();
      renderer.dispose();
      renderer.forceContextLoss();
      renderer.domElement.remove();
      labels.domElement.remove();
    },
  };
}
