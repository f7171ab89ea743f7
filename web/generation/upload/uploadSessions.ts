// Each upload node's loader lives here while the node is on the canvas, not in
// its card: the canvas draws only the nodes in view, and a file dropped or
// pasted for a node out of view (or for one added a moment ago) must still
// reach it. The bus messages are routed here once; a mounted card reads its
// session's state and lends it the page's file input.
import { hostPageMode, invokeService } from '../../shell/host';
import { useZezazeStore, zezazeEventBus } from '../../zezaze';
import { fileNameAsTitle } from '../settingsAccess';
import { createUploadLoader, failedUpload, type UploadKind, type UploadLoader, type UploadStatus } from './uploadLoading';

export const uploadKindOfType: Record<string, UploadKind> = { uploadNode: 'image', uploadVideoNode: 'video', uploadAudioNode: 'audio' };

export const uploadFilters: Record<UploadKind, { name: string; extensions: string[] }> = {
  image: { name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp', 'gif', 'bmp', 'tiff', 'avif'] },
  video: { name: 'Videos', extensions: ['mp4', 'mov', 'avi', 'mkv', 'webm'] },
  audio: { name: 'Audio', extensions: ['wav', 'mp3', 'aac', 'flac', 'ogg', 'm4a'] },
};

/** The path the host's dialog answers; null when cancelled, undefined when the dialog could not be used. */
async function pickWithDialog(kind: UploadKind): Promise<string | null | undefined> {
  if (hostPageMode() !== 'window') return undefined;
  try {
    const chosen: unknown = await invokeService('dialog', 'open', { options: { multiple: false, directory: false, filters: [uploadFilters[kind]] } });
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    return typeof path === 'string' && path ? path : null;
  } catch (error) {
    console.warn('[UploadNode] open dialog failed, using the file input:', error);
    return undefined;
  }
}

export interface UploadView {
  status: UploadStatus;
  transient: { url: string; fileName: string } | null;
}

export interface UploadSession {
  readonly kind: UploadKind;
  readonly loader: UploadLoader;
  view: () => UploadView;
  subscribe: (listener: () => void) => () => void;
  /** The host's dialog in the window, else the mounted card's file input. */
  openPicker: () => void;
  /** The mounted card lends its file input; undefined when it goes. */
  lendFileInput: (open: (() => void) | undefined) => void;
  /** A load made elsewhere (a drop on the canvas) failed: the node shows it and offers to pick again. */
  reportFailure: (error: unknown, fileName: string) => void;
}

const sessions = new Map<string, UploadSession>();

function createSession(kind: UploadKind, nodeId: string): UploadSession {
  let view: UploadView = { status: { kind: 'idle' }, transient: null };
  const listeners = new Set<() => void>();
  const change = (patch: Partial<UploadView>) => {
    view = { ...view, ...patch };
    listeners.forEach((listener) => listener());
  };
  let fileInput: (() => void) | undefined;
  const loader = createUploadLoader(kind, {
    write: (patch, options) => {
      const store = useZezazeStore.getState();
      if (store.nodes.some((n) => n.id === nodeId)) store.updateNodeData(nodeId, patch, options);
    },
    fileNameAsTitle,
    showTransient: (transient) => change({ transient }),
    setStatus: (status) => change({ status }),
  });
  return {
    kind,
    loader,
    view: () => view,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    openPicker: () => {
      void pickWithDialog(kind).then((path) => {
        if (path) void loader.loadPath(path);
        else if (path === undefined) fileInput?.();
      });
    },
    lendFileInput: (open) => {
      fileInput = open;
    },
    reportFailure: (error, fileName) => change({ status: failedUpload(error, fileName), transient: null }),
  };
}

/** The node's session, made on first use. */
export function uploadSession(kind: UploadKind, nodeId: string): UploadSession {
  let session = sessions.get(nodeId);
  if (!session || session.kind !== kind) {
    session = createSession(kind, nodeId);
    sessions.set(nodeId, session);
  }
  return session;
}

let stopRouting: (() => void) | undefined;

/**
 * Routes the upload messages to their nodes' sessions, whether or not their
 * cards are drawn, and drops a session once its node has left the canvas.
 * Once while it runs; returns the stop.
 */
export function routeUploadMessages(): () => void {
  if (stopRouting) return stopRouting;
  const bus = zezazeEventBus;
  const sessionOf = (nodeId: string, only?: UploadKind) => {
    const node = useZezazeStore.getState().nodes.find((n) => n.id === nodeId);
    const kind = node?.type ? uploadKindOfType[node.type] : undefined;
    return kind && (!only || kind === only) ? uploadSession(kind, nodeId) : undefined;
  };
  const stops = [
    bus.subscribe('upload-node/reupload', (p) => sessionOf(p.nodeId)?.openPicker()),
    bus.subscribe('upload-node/drop-file-path', (p) => {
      if (p.filePath) void sessionOf(p.nodeId)?.loader.loadPath(p.filePath);
    }),
    bus.subscribe('upload-node/failed', (p) => sessionOf(p.nodeId)?.reportFailure(p.error, p.fileName)),
    bus.subscribe('upload-node/paste-image', (p) => {
      if (p.file) void sessionOf(p.nodeId, 'image')?.loader.loadFile(p.file);
    }),
    useZezazeStore.subscribe((state, previous) => {
      if (state.nodes === previous.nodes || sessions.size === 0) return;
      const present = new Set(state.nodes.map((n) => n.id));
      for (const id of sessions.keys()) if (!present.has(id)) sessions.delete(id);
    }),
  ];
  stopRouting = () => {
    stops.forEach((stop) => stop());
    stopRouting = undefined;
  };
  return stopRouting;
}
