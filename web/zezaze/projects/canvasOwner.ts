// Which project the canvas store holds now. The canvas is loaded a moment after
// a project becomes current, so a save or a background write checks this before
// it takes the canvas graph for a project (or writes into it).
let owner: string | null = null;

export const canvasProjectId = () => owner;

export function setCanvasProjectId(projectId: string | null): void {
  owner = projectId;
}
