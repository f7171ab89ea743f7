// The canvas side of an open project: loads the current project into the
// canvas store when it changes (and reports the canvas ready two frames after
// the viewport is restored), and saves the canvas 140 ms after each change, or
// at once when an input asks for it. No save runs while a project is restoring.
// When the page goes away (a reload, a closed tab) the pending save leaves at once.
import { useImageViewerStore } from '../../generation';
import { setCanvasProjectId } from '../projects/canvasOwner';
import { defaultViewport } from '../projects/document';
import { useProjectStore } from '../projects/projectStore';
import { hasUnsettledSave } from '../save/saveEngine';
import { useZezazeStore } from '../store/zezazeStore';

/** Edits within this time make one save request to the project store. */
export const canvasSaveDelayMs = 140;

export interface SessionOptions {
  /** Runs after the editor's viewport is set (the view passes its own). */
  applyViewport?: (viewport: { x: number; y: number; zoom: number }) => void;
  frame?: (run: () => void) => number;
  cancelFrame?: (handle: number) => void;
}

export interface ZezazeSession {
  stop: () => void;
  /** Saves the canvas after the delay (0: at once); a new request replaces a pending one. */
  scheduleSave: (delayMs?: number) => void;
  /** True between loading a project into the store and the end of its viewport restoration. */
  isRestoring: () => boolean;
}

export function startZezazeSession(options: SessionOptions = {}): ZezazeSession {
  const frame = options.frame ?? ((run) => requestAnimationFrame(run));
  const cancelFrame = options.cancelFrame ?? ((handle) => cancelAnimationFrame(handle));
  let restoring = false;
  let shownProjectId: string | null = null;
  let frames: number[] = [];
  let readyTimer: ReturnType<typeof setTimeout> | undefined;
  let saveTimer: ReturnType<typeof setTimeout> | undefined;

  const clearPending = () => {
    frames.forEach(cancelFrame);
    frames = [];
    if (readyTimer !== undefined) clearTimeout(readyTimer);
    if (saveTimer !== undefined) clearTimeout(saveTimer);
    readyTimer = saveTimer = undefined;
  };

  const saveNow = () => {
    saveTimer = undefined;
    const projects = useProjectStore.getState();
    if (restoring || !projects.getCurrentProject() || shownProjectId !== projects.currentProjectId) return;
    const canvas = useZezazeStore.getState();
    projects.saveCurrentProject(canvas.nodes, canvas.edges, canvas.currentViewport, canvas.history);
  };

  const scheduleSave = (delayMs = canvasSaveDelayMs) => {
    if (saveTimer !== undefined) clearTimeout(saveTimer);
    saveTimer = setTimeout(saveNow, delayMs);
  };

  // Leaving the shown project: nothing pending survives, and its canvas is saved at once while it is still current.
  const leaveShown = () => {
    const stillCurrent = shownProjectId !== null && useProjectStore.getState().currentProjectId === shownProjectId;
    clearPending();
    if (shownProjectId === null) return;
    useImageViewerStore.getState().closeImageViewer();
    if (stillCurrent) saveNow();
  };

  const load = (projectId: string | null) => {
    leaveShown();
    restoring = true;
    shownProjectId = projectId;
    const project = useProjectStore.getState().getCurrentProject();
    if (!projectId || !project || project.id !== projectId) {
      setCanvasProjectId(null);
      const viewport = defaultViewport();
      useZezazeStore.getState().setViewportState(viewport);
      options.applyViewport?.(viewport);
      readyTimer = setTimeout(() => {
        restoring = false;
      }, 0);
      return;
    }
    const canvas = useZezazeStore.getState();
    canvas.setZezazeData(project.nodes, project.edges, project.history);
    setCanvasProjectId(projectId);
    const viewport = project.viewport ?? defaultViewport();
    canvas.setViewportState(viewport);
    frames.push(
      frame(() => {
        options.applyViewport?.(viewport);
        frames.push(
          frame(() =>
            frames.push(
              frame(() => {
                restoring = false;
                if (useProjectStore.getState().currentProjectId === projectId) useProjectStore.getState().markProjectZezazeReady(projectId);
              }),
            ),
          ),
        );
      }),
    );
  };

  load(useProjectStore.getState().currentProjectId);
  const stopProjects = useProjectStore.subscribe((state, before) => {
    if (state.currentProjectId !== before.currentProjectId || state.projectOpenRevision !== before.projectOpenRevision) {
      load(state.currentProjectId);
    }
  });
  const stopCanvas = useZezazeStore.subscribe((state, before) => {
    if (state.projectDataVersion !== before.projectDataVersion && state.projectDataVersion !== 0) scheduleSave();
  });

  const onPageHide = () => {
    const projectId = useProjectStore.getState().currentProjectId;
    if (restoring || !projectId || projectId !== shownProjectId) return;
    if (saveTimer === undefined && !hasUnsettledSave(projectId)) return;
    clearPending();
    useProjectStore.getState().saveCurrentProjectNow();
  };
  if (typeof window !== 'undefined') window.addEventListener('pagehide', onPageHide);

  return {
    stop: () => {
      if (typeof window !== 'undefined') window.removeEventListener('pagehide', onPageHide);
      stopProjects();
      stopCanvas();
      leaveShown();
      shownProjectId = null;
      setCanvasProjectId(null);
    },
    scheduleSave,
    isRestoring: () => restoring,
  };
}
