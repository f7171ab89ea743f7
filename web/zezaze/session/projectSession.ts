// The canvas side of an open project: loads the current project into the
// canvas store when it changes, and saves the canvas 140 ms after each change,
// or at once when an input asks for it. No save runs while a project is restoring.
// When the page goes away (a reload, a closed tab) the pending save leaves at once.
// The session runs from app start, whether or not the canvas view is drawn yet:
// the view attaches when it mounts, gets the shown viewport, and the canvas is
// reported ready two frames after a view has restored it.
import { useImageViewerStore } from '../overlays/imageViewer';
import { setCanvasProjectId } from '../projects/canvasOwner';
import { defaultViewport } from '../projects/document';
import { useProjectStore } from '../projects/projectStore';
import { hasUnsettledSave, noteProjectEdit } from '../save/saveEngine';
import { viewportNow } from '../store/liveViewport';
import { useZezazeStore } from '../store/zezazeStore';

/** Edits within this time make one save request to the project store. */
export const canvasSaveDelayMs = 140;

export interface SessionView {
  /** Runs after the editor's viewport is set. */
  applyViewport: (viewport: { x: number; y: number; zoom: number }) => void;
}

export interface SessionOptions {
  frame?: (run: () => void) => number;
  cancelFrame?: (handle: number) => void;
}

export interface ZezazeSession {
  stop: () => void;
  /** Saves the canvas after the delay (0: at once); a new request replaces a pending one. */
  scheduleSave: (delayMs?: number) => void;
  /** True between loading a project into the store and the end of its viewport restoration. */
  isRestoring: () => boolean;
  /** The mounted canvas view; the returned call detaches it. */
  attachView: (view: SessionView) => () => void;
}

export function startZezazeSession(options: SessionOptions = {}): ZezazeSession {
  const frame = options.frame ?? ((run) => requestAnimationFrame(run));
  const cancelFrame = options.cancelFrame ?? ((handle) => cancelAnimationFrame(handle));
  let restoring = false;
  let view: SessionView | null = null;
  /** The shown project whose viewport no view has restored yet. */
  let awaitingView: string | null = null;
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
    projects.saveCurrentProject(canvas.nodes, canvas.edges, viewportNow(canvas), canvas.history);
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

  const markReady = (projectId: string) => {
    if (useProjectStore.getState().currentProjectId === projectId) useProjectStore.getState().markProjectZezazeReady(projectId);
  };

  // Two frames after the view drew the viewport, the canvas is shown.
  const restoreInView = (projectId: string, viewport: { x: number; y: number; zoom: number }, shownView: SessionView) => {
    awaitingView = null;
    shownView.applyViewport(viewport);
    frames.push(frame(() => frames.push(frame(() => markReady(projectId)))));
  };

  const load = (projectId: string | null) => {
    leaveShown();
    restoring = true;
    awaitingView = null;
    shownProjectId = projectId;
    const project = useProjectStore.getState().getCurrentProject();
    if (!projectId || !project || project.id !== projectId) {
      setCanvasProjectId(null);
      const viewport = defaultViewport();
      useZezazeStore.getState().setViewportState(viewport);
      view?.applyViewport(viewport);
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
    // Restoring ends on its own frames, so edits made before any view mounts are saved.
    frames.push(
      frame(() => {
        const shownView = view;
        if (shownView) restoreInView(projectId, viewport, shownView);
        else awaitingView = projectId;
        frames.push(
          frame(() =>
            frames.push(
              frame(() => {
                restoring = false;
              }),
            ),
          ),
        );
      }),
    );
  };

  const attachView = (attached: SessionView) => {
    view = attached;
    const shown = shownProjectId;
    const viewport = useZezazeStore.getState().currentViewport;
    // A view mounted again (after a failed draw) shows where the canvas was.
    if (shown !== null && awaitingView === shown) restoreInView(shown, viewport, attached);
    else if (shown !== null) attached.applyViewport(viewport);
    return () => {
      if (view === attached) view = null;
    };
  };

  load(useProjectStore.getState().currentProjectId);
  const stopProjects = useProjectStore.subscribe((state, before) => {
    if (state.currentProjectId !== before.currentProjectId || state.projectOpenRevision !== before.projectOpenRevision) {
      load(state.currentProjectId);
    }
  });
  const stopCanvas = useZezazeStore.subscribe((state, before) => {
    if (state.projectDataVersion !== before.projectDataVersion && state.projectDataVersion !== 0) {
      scheduleSave();
      if (shownProjectId !== null) noteProjectEdit(shownProjectId);
    }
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
    attachView,
  };
}

let appSession: ZezazeSession | null = null;

/** The app's one session, started on first use (app start, or the canvas if it mounts first). */
export function projectSession(): ZezazeSession {
  appSession ??= startZezazeSession();
  return appSession;
}
