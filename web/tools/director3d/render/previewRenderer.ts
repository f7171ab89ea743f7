// The node previews: one WebGL context for all of them, however many director
// nodes the canvas holds. Each preview keeps its own scene and camera and a 2D
// canvas in the node; the shared renderer draws a preview on demand (new
// actors, a resize, an orbit drag) and copies the picture into that canvas.
// While the context is lost the 2D canvases keep their last picture; once it
// is restored every preview is drawn again. Nothing draws while nothing changes.
import { AmbientLight, Color, DirectionalLight, GridHelper, PerspectiveCamera, Scene, WebGLRenderer } from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';

import type { Director3dActor } from '../scene';
import { disposeActorView, syncActorViews, type ActorView } from './actorView';
import { loadFigureTemplates, type FigureTemplates } from './figure';

const previewBackground = '#1a1b1e';

interface Preview {
  target: HTMLCanvasElement;
  scene: Scene;
  camera: PerspectiveCamera;
  controls: OrbitControls;
  views: Map<string, ActorView>;
  width: number;
  height: number;
}

let renderer: WebGLRenderer | null = null;
let contextLost = false;
/** Taken while the context lives: a lost context hands out no extensions. */
let loseContext: WEBGL_lose_context | null = null;
const previews = new Set<Preview>();
const dirty = new Set<Preview>();
let frame = 0;
let drawCount = 0;

function sharedRenderer(): WebGLRenderer {
  if (renderer) return renderer;
  const made = new WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  made.setClearColor(new Color(previewBackground));
  made.domElement.addEventListener('webglcontextlost', (event) => {
    event.preventDefault(); // lets the browser restore it
    contextLost = true;
  });
  made.domElement.addEventListener('webglcontextrestored', () => {
    contextLost = false;
    for (const preview of previews) dirty.add(preview);
    schedule();
  });
  loseContext = made.getContext().getExtension('WEBGL_lose_context');
  renderer = made;
  return made;
}

function schedule() {
  if (frame || dirty.size === 0) return;
  frame = requestAnimationFrame(() => {
    frame = 0;
    drawDirty();
  });
}

function drawDirty() {
  const r = sharedRenderer();
  if (contextLost || r.getContext().isContextLost()) return;
  const ratio = Math.min(window.devicePixelRatio || 1, 2);
  for (const preview of dirty) {
    const { target, width, height } = preview;
    if (width < 1 || height < 1) continue;
    const w = Math.round(width * ratio);
    const h = Math.round(height * ratio);
    if (target.width !== w || target.height !== h) {
      target.width = w;
      target.height = h;
    }
    r.setPixelRatio(1);
    r.setSize(w, h, false);
    preview.camera.aspect = width / height;
    preview.camera.updateProjectionMatrix();
    r.render(preview.scene, preview.camera);
    target.getContext('2d')?.drawImage(r.domElement, 0, 0, w, h, 0, 0, w, h);
    drawCount += 1;
  }
  dirty.clear();
}

function request(preview: Preview) {
  dirty.add(preview);
  schedule();
}

export interface PreviewHandle {
  setActors: (actors: readonly Director3dActor[]) => void;
  setSize: (width: number, height: number) => void;
  dispose: () => void;
}

let templates: Promise<FigureTemplates> | null = null;

export async function createPreview(target: HTMLCanvasElement): Promise<PreviewHandle> {
  templates ??= loadFigureTemplates();
  const loaded = await templates.catch((error: unknown) => {
    templates = null;
    throw error;
  });
  const scene = new Scene();
  scene.add(new AmbientLight(0xffffff, 0.6));
  const sun = new DirectionalLight(0xffffff, 0.8);
  sun.position.set(5, 5, 5);
  scene.add(sun);
  scene.add(new GridHelper(10, 10, 0x444444, 0x333333));
  const camera = new PerspectiveCamera(50, 1, 0.1, 100);
  camera.position.set(3, 3, 3);
  camera.lookAt(0, 0, 0);
  const controls = new OrbitControls(camera, target);
  controls.enablePan = false;
  controls.enableZoom = false;
  controls.maxPolarAngle = Math.PI / 2;
  controls.minDistance = 3;
  controls.maxDistance = 10;
  const preview: Preview = { target, scene, camera, controls, views: new Map(), width: target.clientWidth, height: target.clientHeight };
  controls.addEventListener('change', () => request(preview));
  previews.add(preview);
  return {
    setActors: (actors) => {
      syncActorViews(preview.views, actors, scene, loaded);
      request(preview);
    },
    setSize: (width, height) => {
      if (width === preview.width && height === preview.height) return;
      preview.width = width;
      preview.height = height;
      request(preview);
    },
    dispose: () => {
      controls.dispose();
      for (const view of preview.views.values()) disposeActorView(view);
      previews.delete(preview);
      dirty.delete(preview);
    },
  };
}

/** Pictures drawn so far (benchmarks and tests read it to see that idle previews draw nothing). */
export const previewDrawCount = () => drawCount;
/** Loses and restores the shared context, as a browser under pressure would. */
export function simulatePreviewContextLoss(): { lose: () => void; restore: () => void } | undefined {
  const ext = loseContext;
  return ext ? { lose: () => ext.loseContext(), restore: () => ext.restoreContext() } : undefined;
}
