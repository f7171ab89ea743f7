// What the agent may carry out and under which contract (the reliable-hand
// registry), and the canvas's semantic catalogue: one capability entry per
// node type, one instance and opportunity per object, the specialised
// opportunities, the hard structure rules and the hands.
import { allowedRoles, buildNodePassport, catalogue, getDefinition, type NodePassport, type ZezazeEdge, type ZezazeNode } from '../../../zezaze';
import { activeOf, getRowStage, productionStages, type ProductionTable } from '../../../production';
import { parseAssetReference } from '../../../generation';
import { findZezazeCapability, type CapabilityEntry } from '../../contracts/capabilityCatalog';
import { assetVersionKeyOf, nodeIndexOf, normalizedReviewDecisions } from '../../contracts/zezazeHelpers';
import { buildCreativeOpportunities, type CreativeOpportunity } from '../facts/canvasFacts';
import { zezazeExecutionEntries } from '../authorization/admission';
import { check_hard_structure_rules, list_hard_structure_rules } from '../rules/hardStructureRules';
import { passportFor } from '../facts/objectFacts';
import { builtInSkillById } from '../knowledge/skills';
import type { Data } from '../../../shell/records';

const isObject = (v: unknown): v is Data => v !== null && typeof v === 'object' && !Array.isArray(v);
const nonBlank = (v: unknown): string | undefined => (typeof v === 'string' && v.trim() !== '' ? v.trim() : undefined);
const unique = (list: readonly string[]) => [...new Set(list)];

export type HandKind = 'external-execution' | 'structural-maintenance' | 'general-canvas' | 'domain-production';

export interface ReliableHandContract {
  id: string;
  handKind: HandKind;
  effect: 'external-write' | 'zezaze-write' | 'external-sync';
  purpose: string;
  input: { decision: 'coordination-action'; capabilityId: string };
  preconditions: string[];
  atomicScope: string;
  sideEffects: string[];
  requiredFreshFacts: string[];
  receipt: { postWriteReadback: boolean; reversible: boolean; externalReceiptRequired: boolean };
  externalEffect?: { effect: string; tracking: string; compensation: string; outcome: string };
  failureSemantics: 'preserve-facts-and-replan';
  exposure: 'coordination-only';
}

export function handKindOf(id: string): HandKind {
  if (id.startsWith('media.') || id === 'zezaze.project-handoff.export') return 'external-execution';
  if (id.startsWith('zezaze.agent-change.') || id.startsWith('zezaze.continuity-standard.')) return 'structural-maintenance';
  if (['zezaze.node.', 'zezaze.nodes.', 'zezaze.group.', 'zezaze.note'].some((prefix) => id.startsWith(prefix))) return 'general-canvas';
  return 'domain-production';
}

export function deriveReliableHand(id: string, catalog: (id: string) => CapabilityEntry | undefined): ReliableHandContract {
  const entry = catalog(id);
  if (!entry) throw new Error(`reliable-hand-capability-missing:${id}`);
  const exporting = id === 'zezaze.project-handoff.export';
  const external = id.startsWith('media.') || exporting;
  const contract: ReliableHandContract = {
    id,
    handKind: handKindOf(id),
    effect: external ? 'external-write' : 'zezaze-write',
    purpose: entry.instruction ?? '',
    input: { decision: 'coordination-action', capabilityId: id },
    preconditions: [
      'current-object-and-version-facts',
      'scope-and-lock-admission',
      ...(external || entry.requiresConfirmation === true ? ['explicit-confirmation'] : []),
    ],
    atomicScope: exporting ? 'single-user-selected-export' : external ? 'bounded-external-submission' : 'single-canvas-change',
    sideEffects: exporting ? ['local-handoff-package-export', 'zezaze-safe-export-receipt'] : external ? ['provider-submission', 'cost-may-be-incurred'] : ['zezaze-mutation'],
    requiredFreshFacts: exporting
      ? ['target-versions', 'structure', 'source-media', 'user-selected-destination']
      : external
        ? ['target-versions', 'authorization', 'price', 'provider-availability']
        : ['target-versions', 'locks', 'structure'],
    receipt: { postWriteReadback: true, reversible: !external, externalReceiptRequired: external },
    failureSemantics: 'preserve-facts-and-replan',
    exposure: 'coordination-only',
  };
  if (exporting) contract.externalEffect = { effect: 'irreversible-external', tracking: 'local-export-receipt', compensation: 'not-applicable', outcome: 'receipt-and-exact-canvas-readback' };
  else if (external) {
    contract.externalEffect = { effect: 'irreversible-external', tracking: 'provider-task-receipt', compensation: 'provider-refund-when-supported', outcome: 'receipt-and-exact-canvas-readback' };
  }
  return contract;
}

const fixed = (
  id: string,
  handKind: HandKind,
  effect: ReliableHandContract['effect'],
  purpose: string,
  preconditions: string[],
  atomicScope: string,
  sideEffects: string[],
  requiredFreshFacts: string[],
  receipt: ReliableHandContract['receipt'],
  externalEffect?: ReliableHandContract['externalEffect'],
): ReliableHandContract => ({
  id,
  handKind,
  effect,
  purpose,
  input: { decision: 'coordination-action', capabilityId: id },
  preconditions,
  atomicScope,
  sideEffects,
  requiredFreshFacts,
  receipt,
  ...(externalEffect ? { externalEffect } : {}),
  failureSemantics: 'preserve-facts-and-replan',
  exposure: 'coordination-only',
});

const fixedHands: ReliableHandContract[] = [
  fixed(
    'media.task.sync',
    'external-execution',
    'external-sync',
    'Refresh exactly one already-submitted provider media task, persist a queued or running observation only when its provider lifecycle changes, and materialize a terminal provider receipt with exact canvas readback when it becomes available.',
    ['current-object-and-version-facts', 'exact-provider-task-identity', 'provider-status-availability', 'scope-and-lock-admission'],
    'single-provider-task-reconciliation',
    ['provider-status-read', 'durable-provider-observation-or-terminal-receipt', 'exact-canvas-readback'],
    ['target-versions', 'provider-availability'],
    { postWriteReadback: true, reversible: false, externalReceiptRequired: true },
    { effect: 'observed-external', tracking: 'provider-task-observation', compensation: 'not-applicable', outcome: 'receipt-and-exact-canvas-readback' },
  ),
  fixed(
    'zezaze.storyboard-grid-result.split',
    'domain-production',
    'zezaze-write',
    'Split one observed completed ordinary storyboard-grid result into bound frame candidates, preserve the whole grid, and write each candidate back only to its exact storyboard row.',
    ['current-result-version', 'completed-ordinary-grid-result', 'exact-workbench-row-binding', 'no-prior-grid-split'],
    'single-canvas-change',
    ['local-image-split', 'zezaze-mutation', 'shot-candidate-writeback'],
    ['target-versions', 'structure', 'source-media'],
    { postWriteReadback: true, reversible: true, externalReceiptRequired: false },
  ),
  fixed(
    'zezaze.storyboard-static-frame.use',
    'domain-production',
    'zezaze-write',
    'Apply one formally accepted storyboard static frame as an independent adopted image or as the exact reference, first frame, or last frame of the video draft bound to the same shot.',
    ['current-result-version', 'formal-accepted-media-review', 'exact-workbench-row-binding', 'current-target-video-version-when-applicable', 'no-conflicting-selected-video-input'],
    'single-canvas-change',
    ['zezaze-mutation', 'shot-stage-writeback', 'video-input-binding'],
    ['target-versions', 'structure', 'source-media'],
    { postWriteReadback: true, reversible: true, externalReceiptRequired: false },
  ),
];
const fixedIds = new Set(fixedHands.map((h) => h.id));

/** The start-up check of the registry; any failure stops the agent runtime. */
export function check_reliable_hand_registry(
  registry: readonly ReliableHandContract[],
  catalog: (id: string) => CapabilityEntry | undefined,
  entries: readonly string[],
): void {
  if (new Set(registry.map((h) => h.id)).size !== registry.length) throw new Error('reliable-hand-duplicate-id');
  if (registry.some((h) => !fixedIds.has(h.id) && !catalog(h.id))) throw new Error('reliable-hand-unknown-capability');
  if (entries.some((id) => !registry.some((h) => h.id === id))) throw new Error('reliable-hand-executor-unregistered');
}

export function build_reliable_hand_registry(catalog: (id: string) => CapabilityEntry | undefined = findZezazeCapability): ReliableHandContract[] {
  const registry = [...zezazeExecutionEntries.map((id) => deriveReliableHand(id, catalog)), ...fixedHands.map((h) => structuredClone(h))];
  check_reliable_hand_registry(registry, catalog, zezazeExecutionEntries);
  return registry;
}

export const reliableHandRegistry: readonly ReliableHandContract[] = build_reliable_hand_registry();
const handsById = new Map(reliableHandRegistry.map((h) => [h.id, h]));
export const reliableHandFor = (id: string): ReliableHandContract | undefined => handsById.get(id);

const hardStructureRules = list_hard_structure_rules();
check_hard_structure_rules(hardStructureRules);

// ---------------------------------------------------------------------------
// The semantic catalogue

const baseKnowledge = ['knowledge:canvas-semantic-capabilities', 'knowledge:canvas-node-combinations'];

/** The skill and hand references of a node type, each checked against its registry. */
export function nodeSemanticReferences(nodeType: string) {
  const references = getDefinition(nodeType)?.semanticReferences;
  const skillIds = unique(references?.professionalSkillIds ?? []);
  const handIds = unique(references?.reliableHandIds ?? []);
  for (const skill of skillIds) if (!builtInSkillById(skill)) throw new Error(`zezaze-semantic-capability-unknown-skill:${nodeType}:${skill}`);
  for (const hand of handIds) if (!handsById.has(hand)) throw new Error(`zezaze-semantic-capability-unknown-reliable-hand:${nodeType}:${hand}`);
  return { skillIds, handIds, knowledgeIds: unique([...baseKnowledge, ...(references?.knowledgeReferences ?? [])]) };
}

export function zezazeSemanticCapabilities(): Data[] {
  return catalogue.map((definition) => {
    const type = definition.type as string;
    const references = nodeSemanticReferences(type);
    const outputs = [...definition.connectivity.relationOutputs];
    const compatibleOutputs = catalogue
      .map((target) => ({ targetType: target.type as string, roles: allowedRoles(type, target.type).filter((role) => outputs.includes(role)) }))
      .filter((entry) => entry.roles.length > 0);
    return {
      schemaVersion: 1,
      id: `zezaze-node:${type}`,
      nodeType: type,
      objectRoles: [buildNodePassportCategory(type)],
      lifecycleContract: 'node-passport-v1',
      inputs: [...definition.connectivity.relationInputs],
      outputs,
      compatibleOutputs,
      hardRules: {
        allowedTargetTypes: [...(definition.connectivity.allowedTargetTypes ?? [])],
        targetHandleSlots: definition.connectivity.targetHandleSlots ?? 1,
        generationInputSlots: definition.connectivity.generationInputSlots.map((slot) => ({
          kind: slot.kind,
          defaultCount: slot.defaultCount,
          ...(slot.min !== undefined ? { min: slot.min } : {}),
          ...(slot.max !== undefined ? { max: slot.max } : {}),
          ...(slot.required !== undefined ? { required: slot.required } : {}),
        })),
      },
      softPaths: [],
      qualityGuidance: [],
      relatedKnowledgeIds: references.knowledgeIds,
      relatedSkillIds: references.skillIds,
      relatedReliableHandIds: references.handIds,
    };
  });
}

const categoryCache = new Map<string, string>();
function buildNodePassportCategory(type: string): string {
  let category = categoryCache.get(type);
  if (category === undefined) {
    category = buildNodePassport({ id: '', type, position: { x: 0, y: 0 }, data: {} }, []).category;
    categoryCache.set(type, category);
  }
  return category;
}

// Whether a node type has an execution entry; the catalogue is fixed, so each type is checked once.
const executionEntryByType = new Map<string, 'available' | 'unavailable'>();
function executionEntryOf(nodeType: string): 'available' | 'unavailable' {
  let entry = executionEntryByType.get(nodeType);
  if (entry === undefined) {
    entry = nodeSemanticReferences(nodeType).handIds.length > 0 ? 'available' : 'unavailable';
    executionEntryByType.set(nodeType, entry);
  }
  return entry;
}

export function semanticAvailability(passport: NodePassport, nodeType?: string) {
  const entry = nodeType === undefined ? 'not-evaluated' : executionEntryOf(nodeType);
  return {
    productSupported: true,
    executionEntry: entry,
    executionReadiness: entry === 'unavailable' ? 'execution-entry-unavailable' : 'requires-action-preflight',
    blockingReasons: entry === 'unavailable' ? ['execution-entry-unavailable'] : [],
    riskAdvice: [...(passport.warnings ?? [])],
    authorization: 'not-evaluated',
  };
}

const materialDispositions = new Set(['candidate', 'adopted', 'standby', 'discarded']);
const reviewRoles: Record<string, string> = {
  keep: 'formally-reviewed:accepted',
  reject: 'formally-reviewed:rejected',
  'needs-review': 'formally-reviewed:needs-review',
  'revision-requested': 'formally-reviewed:revision-requested',
};
const sourceVersionOf = (data: Data) => nonBlank(data.sourceVersionId) ?? nonBlank(data.activeRevisionId) ?? nonBlank(data.shotRevisionId);
const refNode = (ref: unknown) => (isObject(ref) ? nonBlank(ref.nodeId) : undefined);

/** Each object's role strings, sorted. */
export function zezazeObjectRoles(nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[]): Map<string, string[]> {
  // Most objects have no role: a set is made only for one that has.
  const present = nodeIndexOf(nodes);
  const roles = new Map<string, Set<string>>();
  const add = (id: string | undefined, role: string) => {
    if (id === undefined || !present.has(id)) return;
    const set = roles.get(id);
    if (set) set.add(role);
    else roles.set(id, new Set([role]));
  };
  for (const node of nodes) {
    const data = node.data ?? {};
    if (materialDispositions.has(data.workflowMaterialDisposition as string)) add(node.id, `material:${String(data.workflowMaterialDisposition)}`);
    if (assetVersionKeyOf(node, parseAssetReference)) {
      const version = sourceVersionOf(data);
      const decisions = normalizedReviewDecisions(data.reviewDecisions)
        .filter((d) => d.nodeId === node.id && d.sourceVersionId === version)
        .sort((a, b) => b.createdAt - a.createdAt || (a.id < b.id ? 1 : a.id > b.id ? -1 : 0));
      if (decisions[0]) add(node.id, reviewRoles[decisions[0].disposition]!);
    }
    for (const ref of Array.isArray(data.agentProductionReferences) ? data.agentProductionReferences : []) {
      if (!isObject(ref)) continue;
      for (const role of Array.isArray(ref.roles) ? ref.roles : []) if (nonBlank(role)) add(node.id, `production-reference:${nonBlank(role)!}`);
    }
    if (node.type === 'storyboardWorkbenchNode') {
      const table = data as ProductionTable;
      const rows = (activeOf(table)?.rows ?? []).filter(isObject);
      for (const row of rows) {
        for (const stage of productionStages) {
          const state = getRowStage(table, row, stage);
          for (const ref of state.candidateRefs) add(refNode(ref), `shot-candidate:${stage}`);
          add(refNode(state.acceptedRef), `shot-accepted:${stage}`);
        }
      }
    }
  }
  for (const edge of edges) {
    for (const relation of Array.isArray(edge.data?.relations) ? edge.data.relations : []) {
      const role = nonBlank(relation?.role);
      if (!role) continue;
      add(edge.source, `used-as:${role}`);
      add(edge.target, `receives:${role}`);
    }
  }
  const sorted = new Map<string, string[]>();
  for (const node of nodes) {
    const set = roles.get(node.id);
    sorted.set(node.id, set ? [...set].sort() : []);
  }
  return sorted;
}

const readEntrypoints = ['read_zezaze_directory', 'read_zezaze_objects'];

function relationshipPrerequisites(nodeId: string, passport: NodePassport): Data[] {
  const out: Data[] = [];
  for (const e of passport.relationSummary.incoming) out.push({ kind: 'zezaze-relationship', reference: `relationship:${e.nodeId}->${nodeId}`, objectId: e.nodeId });
  for (const e of passport.relationSummary.outgoing) out.push({ kind: 'zezaze-relationship', reference: `relationship:${nodeId}->${e.nodeId}`, objectId: e.nodeId });
  return out;
}
function subjectOf(nodeId: string, passport: NodePassport | undefined): Data {
  const subject: Data = { kind: 'zezaze-object', reference: nodeId, objectId: nodeId };
  if (passport) subject.version = passport.currentRevisionId ?? `zezaze:${passport.contentFingerprint}`;
  return subject;
}

// The capability entries follow the fixed node catalogue, so they are spelled out once.
let fixedCapabilities: Data[] | undefined;

/** `creativeOpportunities` are the graph's, when the caller has worked them out already. */
export function zezazeSemanticCatalog(
  nodes: readonly ZezazeNode[],
  edges: readonly ZezazeEdge[],
  creativeOpportunities: readonly CreativeOpportunity[] = buildCreativeOpportunities(nodes, edges),
): Data {
  const capabilities = (fixedCapabilities ??= zezazeSemanticCapabilities());
  const capabilityByType = new Map(capabilities.map((c) => [c.nodeType as string, c]));
  // What a node's type declares, spelled out once per type; each node gets its own copies.
  const declaredByType = new Map<string, { directions: string[]; rules: string[] }>();
  const declaredFor = (type: string, inputs: string[], outputs: string[]) => {
    let declared = declaredByType.get(type);
    if (!declared) {
      declared = {
        directions: [...inputs.map((r) => `input:${r}`), ...outputs.map((r) => `output:${r}`)],
        rules: [...inputs.map((r) => `declared-input:${r}`), ...outputs.map((r) => `declared-output:${r}`)],
      };
      declaredByType.set(type, declared);
    }
    return declared;
  };
  // The passport of an id is that of the last node holding it, as an id index keeps.
  const index = nodeIndexOf(nodes);
  const passportOf = (id: string) => {
    const node = index.get(id);
    return node ? passportFor(node, edges, nodes) : undefined;
  };
  const objectRoles = zezazeObjectRoles(nodes, edges);
  const instances: Data[] = [];
  const opportunities: Data[] = [];
  for (const node of nodes) {
    const type = node.type ?? '';
    const capability = capabilityByType.get(type);
    if (!capability) throw new Error(`zezaze-semantic-capability-missing:${type}`);
    const passport = passportOf(node.id)!;
    const availability = semanticAvailability(passport, type);
    const subject = subjectOf(node.id, passport);
    instances.push({
      capabilityId: `zezaze-node:${type}`,
      subject,
      passport,
      objectRoles: [passport.category, ...(objectRoles.get(node.id) ?? [])],
      availability,
    });
    const declared = declaredFor(type, capability.inputs as string[], capability.outputs as string[]);
    opportunities.push({
      schemaVersion: 1,
      id: `opportunity:node:${node.id}`,
      subject,
      kind: 'node-capability',
      availability,
      viableDirections: [...declared.directions],
      prerequisites: relationshipPrerequisites(node.id, passport),
      hardRules: [...declared.rules],
      qualityGuidance: [],
      relatedKnowledgeIds: capability.relatedKnowledgeIds,
      relatedSkillIds: capability.relatedSkillIds,
      readEntrypoints,
    });
  }
  for (const opportunity of creativeOpportunities) {
    const subjectNode = index.get(opportunity.subjectId);
    const subjectType = subjectNode ? (subjectNode.type ?? '') : undefined;
    const capability = subjectType !== undefined ? capabilityByType.get(subjectType) : undefined;
    opportunities.push({
      schemaVersion: 1,
      id: opportunity.id,
      subject: subjectOf(opportunity.subjectId, passportOf(opportunity.subjectId)),
      kind: 'specialized-opportunity',
      availability: {
        productSupported: true,
        executionEntry: 'not-evaluated',
        executionReadiness: 'requires-action-preflight',
        blockingReasons: opportunity.status === 'blocked-by-structure' ? ['structure-invariant-not-satisfied'] : [],
        riskAdvice: [],
        authorization: 'not-evaluated',
      },
      viableDirections: [opportunity.kind],
      prerequisites: opportunity.requiredObjectIds.map((id) => {
        const { kind: _kind, ...rest } = subjectOf(id, passportOf(id));
        return { kind: 'zezaze-object', ...rest };
      }),
      hardRules: [...(opportunity.hardRules ?? [])],
      qualityGuidance: [...(opportunity.qualityGuidance ?? [])],
      relatedKnowledgeIds: capability ? capability.relatedKnowledgeIds : [...baseKnowledge],
      relatedSkillIds: capability ? capability.relatedSkillIds : [],
      readEntrypoints,
    });
  }
  return {
    kind: 'zezaze-semantic-catalog',
    schemaVersion: 1,
    capabilities,
    instances,
    opportunities,
    hardStructureRules,
    reliableHands: reliableHandRegistry.map((h) => ({ id: h.id, handKind: h.handKind, effect: h.effect, exposure: h.exposure })),
  };
}
