// The shortcut table, which drives both the canvas's key handling and the
// shortcut help. Keys typed into a field, and every key while the 3D director
// editor is open, are left alone; Ctrl means Ctrl or Cmd.
import type { AlignMode, DistributeMode } from '../model/arrange';
import { traitsOf } from '../model/catalogue';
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

export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.tagName === 'SELECT';
}

const mediaFields = ['imageUrl', 'videoUrl', 'audioUrl'];

/** The one selected node when it is an upload node without media (a pasted image goes there). */
export function selectedEmptyUploadNode() {
  const selected = useZezazeStore.getState().nodes.filter((n) => n.selected);
  const only = selected.length === 1 ? selected[0] : undefined;
  if (!only || !traitsOf(only.type).upload) return undefined;
  return mediaFields.some((k) => typeof only.data[k] === 'string' && only.data[k]) ? undefined : only;
}

export interface PasteState {
  /** Set by the image paste when it took the last paste event. */
  taken: boolean;
}

/** A key with the modifiers it needs; Ctrl means Ctrl or Cmd, and Alt is never part of a canvas shortcut. */
interface Chord {
  key: string;
  ctrl?: boolean;
  shift?: boolean;
}

type Section = 'canvas' | 'align' | 'generate' | 'viewer' | 'annotate' | 'global';

interface Shortcut {
  /** The name its help row and text take (zezaze.shortcuts.<name>). */
  name: string;
  /** The help section it is listed in; keys without one work but are not listed. */
  section?: Section;
  /** The keys as the help shows them. */
  label?: string;
  /** The keys the canvas handles; shortcuts without them are handled elsewhere (viewer, annotation, generation). */
  chords?: readonly Chord[];
  /** Keeps the browser's own action from running too. */
  preventDefault?: boolean;
  run?: (ctx: CanvasContext, paste: PasteState) => void;
}

const ctrl = (key: string): Chord => ({ key, ctrl: true });
const ctrlShift = (key: string): Chord => ({ key, ctrl: true, shift: true });
const saveWhen = (ctx: CanvasContext, changed: boolean) => changed && ctx.saveNow();
const undo = (ctx: CanvasContext) => saveWhen(ctx, useZezazeStore.getState().undo());
const redo = (ctx: CanvasContext) => saveWhen(ctx, useZezazeStore.getState().redo());

function paste(ctx: CanvasContext, state: PasteState) {
  // The browser's paste event follows this key; an empty upload node gets the image first.
  if (selectedEmptyUploadNode()) {
    state.taken = false;
    setTimeout(() => {
      if (!state.taken) pasteClipboard(ctx);
    }, 0);
  } else pasteClipboard(ctx);
}

const align = (name: string, key: string, mode: AlignMode): Shortcut => ({
  name,
  section: 'align',
  label: `Ctrl+Shift+${key.toUpperCase()}`,
  chords: [ctrlShift(key)],
  preventDefault: true,
  run: (ctx) => alignSelection(ctx, mode),
});
const distribute = (name: string, key: string, mode: DistributeMode): Shortcut => ({
  ...align(name, key, 'align-left'),
  run: (ctx) => distributeSelection(ctx, mode),
});

/** Every shortcut: the canvas's key handling and the shortcut help both read this table, in help order. */
export const shortcuts: readonly Shortcut[] = [
  { name: 'undo', section: 'canvas', label: 'Ctrl+Z / ⌘Z', chords: [ctrl('z')], preventDefault: true, run: (ctx) => undo(ctx) },
  { name: 'redo', section: 'canvas', label: 'Ctrl+Y / ⌘Y', chords: [ctrl('y'), ctrlShift('z')], preventDefault: true, run: (ctx) => redo(ctx) },
  { name: 'copy', section: 'canvas', label: 'Ctrl+C / ⌘C', chords: [ctrl('c')], run: (ctx) => copySelection(ctx) },
  { name: 'paste', section: 'canvas', label: 'Ctrl+V / ⌘V', chords: [ctrl('v')], run: paste },
  { name: 'group', section: 'canvas', label: 'Ctrl+G / ⌘G', chords: [ctrl('g')], preventDefault: true, run: (ctx) => groupSelection(ctx) },
  { name: 'save', section: 'canvas', label: 'Ctrl+S / ⌘S', chords: [ctrl('s')], preventDefault: true, run: (ctx) => ctx.saveNow() },
  { name: 'selectAll', section: 'canvas', label: 'Ctrl+A / ⌘A', chords: [ctrl('a')], preventDefault: true, run: () => selectAllNodes() },
  { name: 'duplicate', section: 'canvas', label: 'Ctrl+D / ⌘D', chords: [ctrl('d')], preventDefault: true, run: (ctx) => duplicateSelection(ctx) },
  { name: 'delete', section: 'canvas', label: 'Delete / Backspace', chords: [{ key: 'delete' }, { key: 'backspace' }], preventDefault: true, run: (ctx) => deleteSelection(ctx) },
  { name: 'focusZoom', section: 'canvas', label: 'Z', chords: [{ key: 'z' }], run: (ctx) => focusSelection(ctx) },
  { name: 'fitAll', section: 'canvas', label: 'X', chords: [{ key: 'x' }], run: (ctx) => fitAll(ctx) },
  { name: 'altDuplicate', section: 'canvas', label: 'Alt + Drag' },
  align('alignLeft', 'l', 'align-left'),
  align('alignRight', 'r', 'align-right'),
  align('alignTop', 't', 'align-top'),
  align('alignBottom', 'b', 'align-bottom'),
  align('alignCenterH', 'e', 'align-center-h'),
  align('alignCenterV', 'v', 'align-center-v'),
  distribute('distributeH', 'h', 'distribute-h'),
  distribute('distributeV', 'j', 'distribute-v'),
  { name: 'tidyUp', chords: [ctrlShift('f')], preventDefault: true, run: (ctx) => tidyUp(ctx) },
  { name: 'triggerGenerate', section: 'generate', label: 'Ctrl+Enter / ⌘Enter' },
  { name: 'viewerNavigate', section: 'viewer', label: '← / →' },
  { name: 'viewerClose', section: 'viewer', label: 'Escape' },
  { name: 'annotateUndo', section: 'annotate', label: 'Ctrl+Z / ⌘Z' },
  { name: 'annotateRedo', section: 'annotate', label: 'Ctrl+Y / ⌘Y' },
  { name: 'annotateDelete', section: 'annotate', label: 'Delete / Backspace' },
  { name: 'annotateSubmit', section: 'annotate', label: 'Ctrl+Enter / ⌘Enter' },
  { name: 'newProject', section: 'global', label: 'Ctrl+N / ⌘N' },
];

const sectionOrder: readonly Section[] = ['canvas', 'align', 'generate', 'viewer', 'annotate', 'global'];

/** The shortcut help's sections: rows of keys and the name of what they do. */
export const shortcutSections: readonly { category: Section; rows: readonly [keys: string, name: string][] }[] = sectionOrder.map((category) => ({
  category,
  rows: shortcuts.filter((s) => s.section === category).map((s): [string, string] => [s.label ?? '', s.name]),
}));

const matches = (chord: Chord, event: KeyboardEvent, key: string) =>
  chord.key === key && !!chord.ctrl === (event.ctrlKey || event.metaKey) && !!chord.shift === event.shiftKey && !event.altKey;

/** Handles one key press; answers true when it was a canvas shortcut. */
export function handleCanvasShortcut(event: KeyboardEvent, ctx: CanvasContext, paste: PasteState): boolean {
  if (isTypingTarget(event.target) || isTypingTarget(document.activeElement)) return false;
  if (useZezazeStore.getState().activeDirector3dEditor) return false;
  const key = event.key.toLowerCase();
  const shortcut = shortcuts.find((s) => s.run && s.chords?.some((c) => matches(c, event, key)));
  if (!shortcut?.run) return false;
  if (shortcut.preventDefault) event.preventDefault();
  shortcut.run(ctx, paste);
  return true;
}
