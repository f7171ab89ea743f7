// The canvas's keyboard shortcuts. Keys typed into a field, and every key while
// the 3D director editor is open, are left alone; Ctrl means Ctrl or Cmd.
import type { AlignMode, DistributeMode } from '../model/arrange';
import { nodeTypes } from '../model/catalogue';
import { useZezazeStore } from '../store/zezazeStore';
import {
  alignSelection,
  copySelection,
  deleteSelection,
  distributeSelection,
  duplicateSelection,
  fitAll,
  focusSelection,
  groupSelection,
  pasteClipboard,
  selectAllNodes,
  tidyUp,
  type CanvasContext,
} from './canvasActions';

const alignKeys: Record<string, AlignMode> = {
  l: 'align-left',
  r: 'align-right',
  t: 'align-top',
  b: 'align-bottom',
  e: 'align-center-h',
  v: 'align-center-v',
};
const distributeKeys: Record<string, DistributeMode> = { h: 'distribute-h', j: 'distribute-v' };

export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.tagName === 'SELECT';
}

const uploadTypes: ReadonlySet<string> = new Set([nodeTypes.upload, nodeTypes.uploadVideo, nodeTypes.uploadAudio]);
const mediaFields = ['imageUrl', 'videoUrl', 'audioUrl'];

/** The one selected node when it is an upload node without media (a pasted image goes there). */
export function selectedEmptyUploadNode() {
  const selected = useZezazeStore.getState().nodes.filter((n) => n.selected);
  const only = selected.length === 1 ? selected[0] : undefined;
  if (!only || !uploadTypes.has(only.type ?? '')) return undefined;
  return mediaFields.some((k) => typeof only.data[k] === 'string' && only.data[k]) ? undefined : only;
}

export interface PasteState {
  /** Set by the image paste when it took the last paste event. */
  taken: boolean;
}

/** Handles one key press; answers true when it was a canvas shortcut. */
export function handleCanvasShortcut(event: KeyboardEvent, ctx: CanvasContext, paste: PasteState): boolean {
  if (isTypingTarget(event.target) || isTypingTarget(document.activeElement)) return false;
  const s = useZezazeStore.getState();
  if (s.activeDirector3dEditor) return false;
  const ctrl = event.ctrlKey || event.metaKey;
  const key = event.key.toLowerCase();
  if (ctrl && !event.shiftKey && !event.altKey) {
    switch (key) {
      case 'c':
        copySelection(ctx);
        return true;
      case 'v':
        // The browser's paste event follows this key; an empty upload node gets the image first.
        if (selectedEmptyUploadNode()) {
          paste.taken = false;
          setTimeout(() => {
            if (!paste.taken) pasteClipboard(ctx);
          }, 0);
        } else pasteClipboard(ctx);
        return true;
      case 'z':
        event.preventDefault();
        if (s.undo()) ctx.saveNow();
        return true;
      case 'y':
        event.preventDefault();
        if (s.redo()) ctx.saveNow();
        return true;
      case 'g':
        event.preventDefault();
        groupSelection(ctx);
        return true;
      case 's':
        event.preventDefault();
        ctx.saveNow();
        return true;
      case 'a':
        event.preventDefault();
        selectAllNodes();
        return true;
      case 'd':
        event.preventDefault();
        duplicateSelection(ctx);
        return true;
      default:
        return false;
    }
  }
  if (ctrl && event.shiftKey && !event.altKey) {
    if (key === 'z') {
      event.preventDefault();
      if (s.redo()) ctx.saveNow();
      return true;
    }
    if (key === 'f') {
      event.preventDefault();
      tidyUp(ctx);
      return true;
    }
    if (alignKeys[key]) {
      event.preventDefault();
      alignSelection(ctx, alignKeys[key]);
      return true;
    }
    if (distributeKeys[key]) {
      event.preventDefault();
      distributeSelection(ctx, distributeKeys[key]);
      return true;
    }
    return false;
  }
  if (ctrl || event.altKey || event.shiftKey) return false;
  if (key === 'z') {
    focusSelection(ctx);
    return true;
  }
  if (key === 'x') {
    fitAll(ctx);
    return true;
  }
  if (event.key === 'Delete' || event.key === 'Backspace') {
    event.preventDefault();
    deleteSelection(ctx);
    return true;
  }
  return false;
}
