// What automation reads of the 3D director: the live figures' bones, and the
// renderers' counts, loaded only when asked so the entry carries no renderer.
import { liveActorIds, liveFigure } from './liveFigures';

export const director3dAutomation = {
  boneRotation: (actorId: string, bone: string) => liveFigure(actorId)?.boneRotation(bone),
  liveActorIds,
  /** The node previews' shared renderer: pictures drawn so far, and losing its context on purpose. */
  editorDraws: () => import('./render/editorView').then((m) => m.editorDrawCount()),
  editorLastFrame: () => import('./render/editorView').then((m) => m.editorLastFrame()),
  editorCamera: () => import('./render/editorView').then((m) => m.editorCamera()),
  previews: () => import('./render/previewRenderer').then((m) => ({ drawCount: m.previewDrawCount(), contextLoss: m.simulatePreviewContextLoss() })),
};
