// Edge and input-slot actions: connections by the relationship rules, edge
// deletion, relationship roles, the text slots of generation nodes (order,
// transmission), and the connect step other actions reuse.
import { hasGenerationInputs, traitsOf } from '../model/catalogue';
import { createRelationshipConnection, incomingTextSlotEdges, isTextSlotEdge, normalizeInputSlot, relationsOf, roleAllowed, roleDefaults } from '../model/relationships';
import { roleRule } from '../model/relationshipRules';
import { applyAtomic } from './changeIntake';
import { revalidate } from './graphRules';
import { commit, type CommitEffects } from './history';
import type { ActionSlice, EdgeOptions, ZezazeState } from './state';

const edgeChange: CommitEffects = { redraw: true, save: true, undoStep: true };

/** Connects two nodes by the relationship rules; answers the new lists and the edge id, or nothing. */
export function connect(s: Pick<ZezazeState, 'nodes' | 'edges'>, sourceId: string, targetId: string, options: EdgeOptions) {
  const source = s.nodes.find((n) => n.id === sourceId);
  const target = s.nodes.find((n) => n.id === targetId);
  if (!source || !target) return undefined;
  const made = createRelationshipConnection(source, target, {
    selectedRole: options.selectedRole,
    selectedSlotKind: options.selectedSlotKind,
    existingEdges: s.edges,
    operationId: options.operationId,
    operationOrigin: options.operationOrigin,
  });
  if (!made) return undefined;
  const existing = s.edges.find((e) => e.source === sourceId && e.target === targetId);
  const edge = existing ? { ...made.edge, id: existing.id } : made.edge;
  const edges = existing ? s.edges.map((e) => (e === existing ? edge : e)) : [...s.edges, edge];
  let nodes = s.nodes.map((n) => (n.id === sourceId ? made.sourceNode : n.id === targetId ? made.targetNode : n));
  if (hasGenerationInputs(target.type ?? '')) nodes = revalidate(nodes, edges, new Set([targetId]));
  return { nodes, edges, edgeId: edge.id };
}

export const edgeActions: ActionSlice<
  'onConnect' | 'addEdge' | 'deleteEdge' | 'updateRelationshipRole' | 'updateEdgeSlot' | 'toggleTextNodeTransmit' | 'reorderEdgeSlots' | 'getNodeIncomingEdges'
> = (get, set) => ({
  onConnect: (connection, selectedRole, selectedSlotKind, operation) => {
    const s = get();
    const made = connect(s, connection.source, connection.target, { selectedRole, selectedSlotKind, ...operation });
    if (made) set(commit(s, { nodes: made.nodes, edges: made.edges }, edgeChange));
  },

  addEdge: (sourceId, targetId, options = {}) => {
    const s = get();
    const made = connect(s, sourceId, targetId, options);
    if (!made) return null;
    set(commit(s, { nodes: made.nodes, edges: made.edges }, { redraw: true, save: true }));
    return made.edgeId;
  },

  deleteEdge: (edgeId) => {
    const s = get();
    const edge = s.edges.find((e) => e.id === edgeId);
    if (!edge || relationsOf(edge).some((r) => roleRule(r.role)?.ownership)) return;
    const edges = s.edges.filter((e) => e !== edge);
    const target = s.nodes.find((n) => n.id === edge.target);
    const nodes = isTextSlotEdge(edge) && target && hasGenerationInputs(target.type ?? '') ? revalidate(s.nodes, edges, new Set([target.id])) : s.nodes;
    set(commit(s, { nodes, edges }, edgeChange));
  },

  updateRelationshipRole: (edgeId, relationId, role) => {
    const s = get();
    const edge = s.edges.find((e) => e.id === edgeId);
    const source = s.nodes.find((n) => n.id === edge?.source);
    const target = s.nodes.find((n) => n.id === edge?.target);
    if (!edge || !source || !target || relationsOf(edge).length === 0) return;
    if (!roleAllowed(role, source.type ?? '', target.type ?? '')) return;
    const defaults = roleDefaults(role)!;
    const relations = relationsOf(edge).map((r) =>
      r.relationId === relationId ? { ...r, role, ...defaults, operationId: `manual-role-change-${relationId}-${Date.now()}`, operationOrigin: 'manual' as const } : r,
    );
    set(commit(s, { edges: s.edges.map((e) => (e === edge ? { ...e, data: { ...e.data, relations } } : e)) }, edgeChange));
  },

  updateEdgeSlot: (edgeId, inputSlot) => {
    const s = get();
    const edge = s.edges.find((e) => e.id === edgeId);
    const target = s.nodes.find((n) => n.id === edge?.target);
    const slot = normalizeInputSlot(inputSlot);
    if (!edge || !target || !slot || !hasGenerationInputs(target.type ?? '')) return;
    const edges = s.edges.map((e) => (e === edge ? { ...e, data: { ...e.data, inputSlot: slot } } : e));
    const previous = edge.data?.inputSlot?.transmit;
    let nodes = s.nodes;
    if (typeof previous === 'boolean' && previous !== slot.transmit) {
      nodes = nodes.map((n) => (n.id === edge.source && traitsOf(n.type).keepsTransmitChoice ? { ...n, data: { ...n.data, transmitDefault: slot.transmit } } : n));
    }
    applyAtomic(get, set, nodes, edges, `update-edge-slot-${edgeId}-${Date.now()}`);
  },

  toggleTextNodeTransmit: (nodeId) => {
    const s = get();
    const note = s.nodes.find((n) => n.id === nodeId && traitsOf(n.type).keepsTransmitChoice);
    if (!note) return;
    const transmit = !(note.data.transmitDefault !== false);
    const edges = s.edges.map((e) => {
      if (e.source !== nodeId || !isTextSlotEdge(e) || !e.data?.inputSlot) return e;
      return { ...e, data: { ...e.data, inputSlot: { ...e.data.inputSlot, transmit } } };
    });
    const nodes = s.nodes.map((n) => (n === note ? { ...n, data: { ...n.data, transmitDefault: transmit } } : n));
    applyAtomic(get, set, nodes, edges, `toggle-text-transmit-${nodeId}-${Date.now()}`);
  },

  reorderEdgeSlots: (nodeId, orderedEdgeIds) => {
    const s = get();
    const node = s.nodes.find((n) => n.id === nodeId);
    if (!node || !hasGenerationInputs(node.type ?? '')) return;
    const incoming = incomingTextSlotEdges(nodeId, s.edges).map((e) => e.id);
    const unique = new Set(orderedEdgeIds);
    if (unique.size !== orderedEdgeIds.length || incoming.length !== orderedEdgeIds.length || incoming.some((id) => !unique.has(id))) return;
    const position = new Map(orderedEdgeIds.map((id, i) => [id, i]));
    const edges = s.edges.map((e) => {
      const index = position.get(e.id);
      if (index === undefined) return e;
      const slot = normalizeInputSlot(e.data?.inputSlot) ?? { kind: 'main-prompt' as const, index, transmit: true };
      return { ...e, data: { ...e.data, inputSlot: { ...slot, index } } };
    });
    applyAtomic(get, set, s.nodes, edges, `reorder-edge-slots-${nodeId}-${Date.now()}`);
  },

  getNodeIncomingEdges: (nodeId) => get().edges.filter((e) => e.target === nodeId),
});
