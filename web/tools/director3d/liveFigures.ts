// The posed figures currently drawn by the editor, by actor id, so automation
// can read a bone's rest and current rotation (quaternions x, y, z, w).
// The editor registers here; automation reads through director3dAutomation.
export interface LiveFigure {
  boneRotation: (bone: string) => { rest: number[]; current: number[] } | undefined;
}

const figures = new Map<string, LiveFigure>();

export const liveFigure = (actorId: string) => figures.get(actorId);
export const liveActorIds = () => [...figures.keys()];

export const registerLiveFigure = (actorId: string, figure: LiveFigure) => {
  figures.set(actorId, figure);
  return () => {
    if (figures.get(actorId) === figure) figures.delete(actorId);
  };
};
