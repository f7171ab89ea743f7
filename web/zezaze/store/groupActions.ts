// Group actions: making a group around nodes, ungrouping, collapsing, moving a
// node in or out of a group, the agent's group patch, a group's auto layout;
// and the arrangement of several nodes (align, distribute, tidy up).
import { alignPositions, distributePositions, tidyUpLayout } from '../model/arrange';
import { isGroup } from '../model/geometry';
import {
  addToGroup,
  createGroupAround,
  detachGroupMember,
  freeGroupMembers,
  layoutGroupMembers,
  patchGroupMembers,
  protectedNodeIds,
  toggleGroupCollapse,
} from '../model/groups';
import type { ZezazeNode } from '../model/types';
import { atomicRecord, commit, graphOf, type CommitEffects } from './history';
import { keptDialogs, onlySelected, selectionFrom } from './selection';
import type { ActionSlice, ZezazeState } from './state';

/** Every group change redraws, saves and takes an undo step. */
const groupChange: CommitEffects = { redraw: true, save: true, undoStep: true };
const arrangement: CommitEffects = { save: true, undoStep: true };

export const groupActions: ActionSlice<
  | 'groupNodes'
  | 'ungroupNode'
  | 'toggleGroupCollapsed'
  | 'detachNodeFromGroup'
  | 'addNodeToGroup'
  | 'patchGroup'
  | 'autoLayoutGroup'
  | 'alignNodes'
  | 'distributeNodes'
  | 'tidyUpZezaze'
> = (get, set) => {
  const change = (s: ZezazeState, next: Partial<ZezazeState>, effects = groupChange) => set(commit(s, next, effects));
  const arrangeWith = (arrange: (nodes: ZezazeNode[]) => ZezazeNode[]) => {
    const s = get();
    const nodes = arrange(s.nodes);
    if (nodes !== s.nodes) change(s, { nodes }, arrangement);
  };

  return {
    groupNodes: (nodeIds, options = {}) => {
      const s = get();
      const made = createGroupAround(nodeIds, s.nodes, s.nodes.filter(isGroup).length);
      if (!made) return null;
      let nodes = made.nodes.map((n) => (n.id !== made.groupId && n.selected ? { ...n, selected: false } : n));
      if (options.data) nodes = nodes.map((n) => (n.id === made.groupId ? { ...n, data: { ...n.data, ...options.data } } : n));
      const members = new Set(nodes.filter((n) => n.parentId === made.groupId).map((n) => n.id));
      const record = atomicRecord(s.history, options.operationId, graphOf(s), { nodes, edges: s.edges });
      change(s, {
        nodes,
        ...record,
        lastUndoneAtomicZezazeChange: null,
        selectedNodeId: made.groupId,
        selectedNodeIds: [made.groupId],
        ...keptDialogs(s, nodes, members),
      });
      return made.groupId;
    },

    ungroupNode: (groupId) => {
      const s = get();
      if (!isGroup(s.nodes.find((n) => n.id === groupId))) return false;
      const nodes = freeGroupMembers(groupId, s.nodes).filter((n) => n.id !== groupId);
      const edges = s.edges.filter((e) => e.source !== groupId && e.target !== groupId);
      change(s, { nodes, edges, ...selectionFrom(nodes, s.selectedNodeId), ...keptDialogs(s, nodes) });
      return true;
    },

    toggleGroupCollapsed: (groupId) => {
      const s = get();
      const toggled = toggleGroupCollapse(groupId, s.nodes);
      if (!toggled) return;
      const nodes = onlySelected(toggled, groupId);
      const hidden = new Set(nodes.filter((n) => n.hidden).map((n) => n.id));
      change(s, { nodes, selectedNodeId: groupId, selectedNodeIds: [groupId], ...keptDialogs(s, nodes, hidden) });
    },

    detachNodeFromGroup: (nodeId) => {
      const s = get();
      const detached = detachGroupMember(nodeId, s.nodes);
      if (!detached) return false;
      change(s, { nodes: detached, selectedNodeId: nodeId, selectedNodeIds: detached.filter((n) => n.selected).map((n) => n.id) });
      return true;
    },

    addNodeToGroup: (nodeId, groupId) => {
      const s = get();
      const added = addToGroup(nodeId, groupId, s.nodes);
      if (!added) return false;
      const nodes = onlySelected(added.nodes, nodeId);
      const closing = new Set([groupId, ...(added.formerGroupId ? [added.formerGroupId] : [])]);
      change(s, { nodes, selectedNodeId: nodeId, selectedNodeIds: [nodeId], ...keptDialogs(s, nodes, closing) });
      return true;
    },

    patchGroup: ({ operationId, ...patch }) => {
      const s = get();
      const patched = patchGroupMembers(s.nodes, patch);
      if (!patched) return false;
      const nodes = onlySelected(patched, patch.groupId);
      const record = atomicRecord(s.history, operationId, graphOf(s), { nodes, edges: s.edges });
      change(s, { nodes, ...record, selectedNodeId: patch.groupId, selectedNodeIds: [patch.groupId] });
      return true;
    },

    autoLayoutGroup: (groupId) => {
      const s = get();
      const locked = protectedNodeIds(s.nodes);
      const laid = layoutGroupMembers(groupId, s.nodes, (id) => locked.has(id));
      if (!laid) return false;
      change(s, { nodes: onlySelected(laid, groupId), selectedNodeId: groupId, selectedNodeIds: [groupId] });
      return true;
    },

    alignNodes: (nodeIds, mode) => arrangeWith((nodes) => alignPositions(nodes, nodeIds, mode)),
    distributeNodes: (nodeIds, mode) => arrangeWith((nodes) => distributePositions(nodes, nodeIds, mode)),
    tidyUpZezaze: () =>
      arrangeWith((nodes) => {
        const positions = tidyUpLayout({ nodes, edges: get().edges });
        if (positions.size === 0) return nodes;
        return nodes.map((n) => {
          const p = positions.get(n.id);
          return p && (p.x !== n.position.x || p.y !== n.position.y) ? { ...n, position: p } : n;
        });
      }),
  };
};
