// The posed figures currently drawn by the editor, by actor id, so automation
// can read a bone's rest and current rotation (quaternions x, y, z, w).
export interface LiveFigure {
  boneRotation: (bone: string) => { rest: number[]; current: number[] } | undefined;
}

const figures = new Map<string, LiveFigure>();

export const registerLiveFigure = (actorId: string, figure: LiveFigure) => {
  figures.set(actorId, figure);
  return () => {
    if (figures.get(actorId) === figure) figures.delete(actorId);
  };
};

export const director3dAutomation = {
  boneRotation: (actorId: string, bone: string) => figures.get(actorId)?.boneRotation(bone),
  liveActorIds: () => [...figures.keys()],
  /** The node previews' shared renderer: pictures drawn so far, and losing its context on purpose. */
  editorDraws: () => import('./render/editorView').then((m) => m.editorDrawCount()),
  editorLastFrame: () => import('./render/editorView').then((m) => m.editorLastFrame()),
  editorCamera: () => import('./render/editorView').then((m) => m.editorCamera()),
  previews: () => import('./render/previewRenderer').then((m) => ({ drawCount: m.previewDrawCount(), contextLoss: m.simulatePreviewContextLoss() })),
};
