// How the selection and the open dialogs (tool dialog, 3D editor) follow the
// graph when nodes go away, hide or are restored.
import type { ZezazeNode } from '../model/types';
import type { ZezazeState } from './state';

/** Dialogs survive only while their node exists (and is visible, where that is asked for). */
export function keptDialogs(s: ZezazeState, nodes: readonly ZezazeNode[], closeIds: ReadonlySet<string> = new Set()) {
  const alive = (id: string | undefined) => !!id && !closeIds.has(id) && nodes.some((n) => n.id === id);
  return {
    activeToolDialog: s.activeToolDialog && alive(s.activeToolDialog.nodeId) ? s.activeToolDialog : null,
    activeDirector3dEditor: s.activeDirector3dEditor && alive(s.activeDirector3dEditor.nodeId) ? s.activeDirector3dEditor : null,
  };
}

/** Selection taken from the nodes' own flags; the single selection stays while its node exists. */
export function selectionFrom(nodes: readonly ZezazeNode[], current: string | null, preferFlagged = false) {
  const selected = nodes.filter((n) => n.selected === true).map((n) => n.id);
  const exists = current !== null && nodes.some((n) => n.id === current);
  const selectedNodeId = preferFlagged ? (selected[0] ?? (exists ? current : null)) : exists ? current : null;
  return { selectedNodeIds: selected, selectedNodeId };
}

/** The nodes with only this one selected (unchanged nodes keep their objects). */
export const onlySelected = (nodes: ZezazeNode[], id: string) =>
  nodes.map((n) => ((n.id === id) === (n.selected === true) ? n : { ...n, selected: n.id === id }));
