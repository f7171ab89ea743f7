// The clean-up context of this moment: the open project and every media
// reference on the canvas and in its nearest undo and redo steps, so that a
// scan never offers what the user can still see or bring back with one undo.
import type { StorageCleanupContext } from '../shell/host';
import { useProjectStore, useZezazeStore } from '../zezaze';

// An asset reference, a file URL, a drive path, a UNC or absolute path, or a
// path under one of the storage root's media folders.
const referencePattern = /^(?:asset:|file:\/\/|[a-z]:[\\/]|\\\\|\/|(?:assets|images|videos|audios|music|tts|director3d|media)[\\/])/i;

export function isZezazeReference(text: string): boolean {
  return referencePattern.test(text);
}

/** Adds every reference-like text found anywhere in the value to the set, trimmed. */
export function collectZezazeRefs(value: unknown, into: Set<string>): Set<string> {
  if (typeof value === 'string') {
    const trimmed = value.trim();
    if (isZezazeReference(trimmed)) into.add(trimmed);
  } else if (Array.isArray(value)) {
    for (const item of value) collectZezazeRefs(item, into);
  } else if (value !== null && typeof value === 'object') {
    for (const item of Object.values(value)) collectZezazeRefs(item, into);
  }
  return into;
}

export function buildCleanupContext(): StorageCleanupContext {
  const { nodes, history } = useZezazeStore.getState();
  const refs = collectZezazeRefs(nodes, new Set());
  const past = history?.past;
  const future = history?.future;
  if (past && past.length > 0) collectZezazeRefs(past[past.length - 1], refs);
  if (future && future.length > 0) collectZezazeRefs(future[future.length - 1], refs);
  return { activeProjectId: useProjectStore.getState().currentProjectId ?? null, currentZezazeRefs: [...refs] };
}
