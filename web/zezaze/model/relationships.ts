// Relationships: which node types a role connects (the roles come from the
// features, installed as relationshipRules), the relation record an edge
// carries, input slots through which notes feed generation nodes, validation,
// health, and building an edge for a new connection.
import { findGenerationInputSlot, getGenerationInputSlots, getRequiredGenerationInputSlots, hasSourceHandle, hasTargetHandle, traitsOf } from './catalogue';
import { groupNode } from './groupNodeType';
import { createOperationProposal, validateOperationProposal } from './operations';
import { indexNodes } from './geometry';
import { relationshipRoles, roleRule, type RelationshipRole, type RoleDefaults } from './relationshipRules';
import {
  isRecord,
  type EdgeInputSlot,
  type OperationOrigin,
  type SlotKind,
  type ZezazeEdge,
  type ZezazeNode,
  type ZezazeRelation,
} from './types';

export { relationshipRoles, type RelationshipRole, type RoleDefaults } from './relationshipRules';

export const roleDefaults = (role: string): RoleDefaults | undefined => roleRule(role)?.defaults;
export const roleLabelKey = (role: string) => `zezaze.relationship.roles.${roleRule(role)?.labelKey ?? role}`;

const relationActions = new Set(['reference', 'transform', 'update-proposal', 'result-writeback']);
const slotKinds = new Set<SlotKind>(['main-prompt', 'sub-prompt', 'lyrics', 'shot-prompt']);

const listed = (types: RelationshipRole['targets'], type: string) => types !== 'same' && types.includes(type);

export function roleAllowed(role: string, sourceType: string, targetType: string): boolean {
  const rule = roleRule(role);
  if (!rule) return false;
  if (rule.sources === 'same') return sourceType === targetType && sourceType !== groupNode.type;
  if ('anyBut' in rule.sources) return !rule.sources.anyBut.includes(sourceType) && listed(rule.targets, targetType);
  return rule.sources.includes(sourceType) && listed(rule.targets, targetType);
}

export const allowedRoles = (sourceType: string, targetType: string): string[] =>
  relationshipRoles.filter((r) => roleAllowed(r.role, sourceType, targetType)).map((r) => r.role);

/**
 * The role that joins a media tool's output to its source: the tool-result role of the output's type when the two
 * may take it, else the only role they allow; none when neither (a plain edge).
 */
export function toolResultRole(sourceType: string, resultType: string): string | undefined {
  const exported = relationshipRoles.find((r) => r.toolResult && listed(r.targets, resultType))?.role;
  if (exported && roleAllowed(exported, sourceType, resultType)) return exported;
  const roles = allowedRoles(sourceType, resultType);
  return roles.length === 1 ? roles[0] : undefined;
}

const textList = (v: unknown): string[] | undefined => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : undefined);

export function normalizeRelation(relation: ZezazeRelation): ZezazeRelation {
  const defaults = roleDefaults(relation.role);
  const out: ZezazeRelation = {
    ...relation,
    schemaVersion: 2,
    health: relation.health ?? 'healthy',
    operationOrigin: relation.operationOrigin ?? 'manual',
  };
  if (defaults) {
    out.action = relation.action ?? defaults.action;
    out.purpose = relation.purpose ?? defaults.purpose;
    out.contentScope = relation.contentScope ?? defaults.contentScope;
    out.updateStrategy = relation.updateStrategy ?? defaults.updateStrategy;
  }
  const sourceIds = textList(relation.sourceScopeIds);
  const targetIds = textList(relation.targetScopeIds);
  if (sourceIds) out.sourceScopeIds = [...sourceIds];
  if (targetIds) out.targetScopeIds = [...targetIds];
  return out;
}

export function normalizeInputSlot(slot: unknown): EdgeInputSlot | undefined {
  if (!isRecord(slot) || !slotKinds.has(slot.kind as SlotKind)) return undefined;
  const index = typeof slot.index === 'number' && Number.isFinite(slot.index) && slot.index >= 0 ? Math.floor(slot.index) : 0;
  const out: EdgeInputSlot = { kind: slot.kind as SlotKind, index, transmit: typeof slot.transmit === 'boolean' ? slot.transmit : true };
  if (typeof slot.label === 'string' && slot.label !== '') out.label = slot.label;
  return out;
}

export const relationsOf = (edge: ZezazeEdge): ZezazeRelation[] =>
  Array.isArray(edge.data?.relations) ? (edge.data.relations as ZezazeRelation[]) : [];

export const isTextSlotEdge = (edge: ZezazeEdge) =>
  (edge.data?.inputSlot !== undefined && edge.data?.inputSlot !== null) || relationsOf(edge).some((r) => roleRule(r.role)?.feedsInputSlot === true);

export function incomingTextSlotEdges(nodeId: string, edges: readonly ZezazeEdge[]): ZezazeEdge[] {
  const index = (e: ZezazeEdge) => (typeof e.data?.inputSlot?.index === 'number' ? e.data.inputSlot.index : 0);
  return edges.filter((e) => e.target === nodeId && isTextSlotEdge(e)).sort((a, b) => index(a) - index(b));
}

/** A node's text-slot edges in slot order (a missing index counts as 0). */
export const listTextSlotEdges = incomingTextSlotEdges;

export type ValidationState = 'valid' | 'invalid-no-input';

export function computeValidationState(type: string, edges: readonly ZezazeEdge[], nodeId: string): ValidationState {
  if (getGenerationInputSlots(type).length === 0) return 'valid';
  const feeding = incomingTextSlotEdges(nodeId, edges).filter((e) => e.data?.inputSlot?.transmit === true);
  if (feeding.length === 0) return 'invalid-no-input';
  const required = getRequiredGenerationInputSlots(type);
  if (required.length === 0) return 'valid';
  return required.every((slot) => feeding.some((e) => e.data?.inputSlot?.kind === slot.kind)) ? 'valid' : 'invalid-no-input';
}

export function nextInputSlot(
  targetType: string,
  edges: readonly ZezazeEdge[],
  targetId: string,
  kind: SlotKind,
  transmit = true,
): EdgeInputSlot {
  const definition = findGenerationInputSlot(targetType, kind);
  if (!definition) return { kind, index: 0, transmit };
  const used = new Set(
    incomingTextSlotEdges(targetId, edges)
      .filter((e) => e.data?.inputSlot?.kind === kind)
      .map((e) => e.data!.inputSlot!.index),
  );
  let index = 0;
  while (used.has(index)) index++;
  if (definition.max !== undefined && index >= definition.max) index = Math.max(0, definition.max - 1);
  return { kind, index, transmit };
}

export interface EdgeValidation {
  valid: boolean;
  errors: string[];
}

/** The canvas's nodes, as a list or indexed by id (a caller building many edges indexes once). */
export type NodeLookup = readonly ZezazeNode[] | ReadonlyMap<string, ZezazeNode>;
const lookUp = (nodes: NodeLookup, id: string) => ('get' in nodes ? nodes.get(id) : nodes.find((n) => n.id === id));

export function validateRelationshipEdge(edge: ZezazeEdge, nodes: NodeLookup): EdgeValidation {
  const relations = relationsOf(edge);
  if (relations.length === 0) return { valid: false, errors: ['missing_relationship_contract'] };
  const source = lookUp(nodes, edge.source);
  const target = lookUp(nodes, edge.target);
  if (!source || !target) return { valid: false, errors: ['missing_edge_endpoint'] };
  const errors: string[] = [];
  for (const relation of relations) {
    if (relation.schemaVersion !== 2 && relation.schemaVersion !== 1) {
      errors.push('unsupported_relationship_schema');
      continue;
    }
    if (!relation.relationId || !relation.operationId) errors.push('missing_relationship_identity');
    if (relation.sourceNodeId !== edge.source || relation.targetNodeId !== edge.target) errors.push('relationship_endpoint_mismatch');
    if (relation.scope === 'revision' && !(relation.sourceRevisionId && relation.targetRevisionId)) errors.push('missing_revision_scope');
    const normalized = normalizeRelation(relation);
    if (!relationActions.has(String(normalized.action))) errors.push('relationship_action_not_allowed');
    if (!normalized.purpose || !normalized.contentScope || !normalized.updateStrategy) errors.push('missing_relationship_semantics');
    if (!roleAllowed(relation.role, source.type ?? '', target.type ?? '')) errors.push('relationship_role_not_allowed');
  }
  return { valid: errors.length === 0, errors };
}

/** Stroke of relationship edges. */
export const relationshipEdgeStyle = { stroke: 'rgb(45 212 191)', strokeWidth: 2 } as const;

export function buildRelationshipEdge(
  args: { edgeId: string; source: string; target: string; relation: ZezazeRelation; inputSlot?: EdgeInputSlot; targetHandle?: string },
  nodes: NodeLookup,
): ZezazeEdge {
  const edge: ZezazeEdge = {
    id: args.edgeId,
    source: args.source,
    target: args.target,
    sourceHandle: 'source',
    targetHandle: args.targetHandle ?? 'target',
    type: 'disconnectableEdge',
    style: { ...relationshipEdgeStyle },
    data: { relations: [normalizeRelation(args.relation)], ...(args.inputSlot ? { inputSlot: args.inputSlot } : {}) },
  };
  const validation = validateRelationshipEdge(edge, nodes);
  if (!validation.valid) throw new Error(`Invalid relationship edge: ${validation.errors.join(', ')}`);
  return edge;
}

export const edgeIdFor = (source: string, target: string) => `e-${source}-${target}`;
export const relationIdFor = (source: string, target: string, role: string) => `relation-${source}-${target}-${role}`;

const text = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);
const activeRevisionId = (node: ZezazeNode) => text(node.data.activeRevisionId);

export interface ConnectionOptions {
  selectedRole?: string;
  selectedSlotKind?: SlotKind;
  existingEdges: readonly ZezazeEdge[];
  operationId?: string;
  operationOrigin?: OperationOrigin;
}

export interface Connection {
  sourceNode: ZezazeNode;
  targetNode: ZezazeNode;
  edge: ZezazeEdge;
}

/** Whether an edge of this role into a target of this type feeds one of its input slots. */
function feedsSlot(role: string, targetType: string): boolean {
  const feeds = roleRule(role)?.feedsInputSlot;
  return feeds === true || (feeds !== undefined && feeds.includes(targetType));
}

export function createRelationshipConnection(sourceNode: ZezazeNode, targetNode: ZezazeNode, options: ConnectionOptions): Connection | undefined {
  const sourceType = sourceNode.type ?? '';
  const targetType = targetNode.type ?? '';
  if (!hasSourceHandle(sourceType) || !hasTargetHandle(targetType)) return undefined;
  const allowed = allowedRoles(sourceType, targetType);
  const role =
    options.selectedRole && allowed.includes(options.selectedRole) ? options.selectedRole : allowed.length === 1 ? allowed[0] : undefined;
  const edgeId = edgeIdFor(sourceNode.id, targetNode.id);
  if (!role) {
    if (allowed.length > 1) return undefined;
    return {
      sourceNode,
      targetNode,
      edge: {
        id: edgeId,
        source: sourceNode.id,
        target: targetNode.id,
        sourceHandle: 'source',
        targetHandle: 'target',
        type: traitsOf(targetType).annotationTarget ? 'annotationEdge' : 'disconnectableEdge',
      },
    };
  }
  const origin = options.operationOrigin ?? 'manual';
  const proposal = createOperationProposal({
    operationId: options.operationId,
    kind: 'relationship',
    origin: origin === 'agent' ? 'agent' : 'manual',
    risk: 'reversible',
    title: `Create ${role} relationship`,
    affectedNodeIds: [sourceNode.id, targetNode.id],
    affectedRevisionIds: [],
    confirmedByUser: false,
  });
  if (!validateOperationProposal(proposal, [sourceNode, targetNode]).valid) return undefined;
  const rule = roleRule(role);
  const now = Date.now();
  const joined = rule?.connect ? rule.connect(sourceNode, targetNode, now) : { source: sourceNode, target: targetNode };
  if (!joined) return undefined;
  const { source, target } = joined;

  const sourceRevisionId = joined.sourceRevisionId ?? activeRevisionId(source);
  const targetRevisionId = activeRevisionId(target);
  const scoped = !!sourceRevisionId && !!targetRevisionId;
  const scope = joined.scopeIds ?? { source: [], target: [] };
  const relation: ZezazeRelation = {
    schemaVersion: 2,
    relationId: relationIdFor(source.id, target.id, role),
    role,
    sourceNodeId: source.id,
    targetNodeId: target.id,
    scope: scoped ? 'revision' : 'node',
    ...(scoped ? { sourceRevisionId, targetRevisionId } : {}),
    ...(scope.source.length > 0 ? { sourceScopeIds: scope.source } : {}),
    ...(scope.target.length > 0 ? { targetScopeIds: scope.target } : {}),
    lifecycle: 'active',
    operationId: proposal.operationId,
    operationOrigin: origin,
    createdAt: now,
  };

  let inputSlot: EdgeInputSlot | undefined;
  if (feedsSlot(role, targetType)) {
    const firstSlot = getGenerationInputSlots(targetType).find((s) => s.defaultCount > 0);
    const kind: SlotKind = options.selectedSlotKind ?? traitsOf(targetType).textSlotKind ?? firstSlot?.kind ?? 'main-prompt';
    const transmit = traitsOf(sourceType).keepsTransmitChoice ? source.data.transmitDefault !== false : true;
    inputSlot = nextInputSlot(targetType, options.existingEdges, target.id, kind, transmit);
  }
  const edge = buildRelationshipEdge({ edgeId, source: source.id, target: target.id, relation, inputSlot }, [source, target]);
  return { sourceNode: source, targetNode: target, edge };
}

export type ShownHealth = 'healthy' | 'stale' | 'needs-review' | 'broken';

// Every relationship edge in view asks on every canvas change; the index is built once per node list.
const nodeIndexes = new WeakMap<readonly ZezazeNode[], ReadonlyMap<string, ZezazeNode>>();

export function relationshipHealth(relation: ZezazeRelation, nodes: readonly ZezazeNode[]): ShownHealth {
  let index = nodeIndexes.get(nodes);
  if (!index) nodeIndexes.set(nodes, (index = indexNodes(nodes)));
  const source = index.get(relation.sourceNodeId);
  const target = index.get(relation.targetNodeId);
  if (!source || !target) return 'broken';
  const sourceActive = activeRevisionId(source);
  if (relation.scope === 'revision' && relation.sourceRevisionId && sourceActive && sourceActive !== relation.sourceRevisionId) {
    return normalizeRelation(relation).updateStrategy === 'fixed' ? 'stale' : 'needs-review';
  }
  if (relation.health === 'broken') return 'broken';
  return 'healthy';
}

/** The name the production documents use. */
export const buildRelationEdge = buildRelationshipEdge;
