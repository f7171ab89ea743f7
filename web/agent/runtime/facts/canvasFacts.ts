// Pure builders of what the agent reads before it proposes anything: the
// bounded project map, a workbench's structure report, the creative
// opportunities of the production tables, a skill's reference descriptor and
// consultation policy, and the short content fingerprint of a text.
import { fnv1aHex } from '../../../shell/text/fnv1a';
import { activeRevision, inspectStoryboardWorkbenchStructure } from '../../../production';
import { nodeIndexOf } from '../../contracts/zezazeHelpers';
import { collides, nodeRect, nodeTitle, relationshipHealth, relationsOf, type Rect, type ZezazeEdge, type ZezazeNode } from '../../../zezaze';
import type { Data } from '../../../shell/records';

const isObject = (v: unknown): v is Data => v !== null && typeof v === 'object' && !Array.isArray(v);
const nonBlank = (v: unknown): string | undefined => (typeof v === 'string' && v.trim() !== '' ? v.trim() : undefined);
const dataOf = (node: ZezazeNode): Data => (isObject(node.data) ? node.data : {});

/** "fnv1a-" and the 32-bit FNV-1a of the UTF-16 code units, lower-case hex without padding. */
export const fnv1aFingerprint = (text: string): string => `fnv1a-${fnv1aHex(text)}`;

/** A node type's label; an image result's is its result kind's. */
export function typeLabelOf(type: string, data: Data = {}): string {
  return nodeTitle(type, type === 'exportImageNode' && typeof data.resultKind === 'string' ? { resultKind: data.resultKind } : {});
}

/** The first non-blank of displayName, title and label, else the type label. */
export function titleOf(node: ZezazeNode): string {
  const data = dataOf(node);
  return nonBlank(data.displayName) ?? nonBlank(data.title) ?? nonBlank(data.label) ?? typeLabelOf(node.type ?? '', data);
}

// ---------------------------------------------------------------------------
// Project map

/** What the model may see of the canvas at once; the rest is counted. */
export const projectMapLimits = { relationships: 64, groups: 64, children: 64 } as const;

export interface ProjectMapInput {
  zezazeVersion: number | string;
  nodes: readonly ZezazeNode[];
  edges: readonly ZezazeEdge[];
  selectedNodeIds: readonly string[];
  viewport?: { x: number; y: number; zoom: number };
  viewportSize?: { width: number; height: number };
}

const positiveFinite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v > 0;
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function boundsOf(rects: readonly Rect[]): Rect | null {
  if (rects.length === 0) return null;
  const left = Math.min(...rects.map((r) => r.x));
  const top = Math.min(...rects.map((r) => r.y));
  const right = Math.max(...rects.map((r) => r.x + r.width));
  const bottom = Math.max(...rects.map((r) => r.y + r.height));
  return { x: left, y: top, width: right - left, height: bottom - top };
}

export function buildZezazeProjectMap(input: ProjectMapInput): Data {
  const { nodes, edges } = input;
  const index = nodeIndexOf(nodes);
  const boxes = new Map(nodes.map((n) => [n.id, nodeRect(n, index)]));
  const { viewport, viewportSize } = input;
  const world =
    viewport && viewportSize && positiveFinite(viewport.zoom) && finite(viewport.x) && finite(viewport.y) && positiveFinite(viewportSize.width) && positiveFinite(viewportSize.height)
      ? { x: -viewport.x / viewport.zoom, y: -viewport.y / viewport.zoom, width: viewportSize.width / viewport.zoom, height: viewportSize.height / viewport.zoom }
      : undefined;
  const typeCounts: Record<string, number> = {};
  for (const node of nodes) typeCounts[node.type ?? ''] = (typeCounts[node.type ?? ''] ?? 0) + 1;

  const health = { healthy: 0, stale: 0, 'needs-review': 0, broken: 0, untyped: 0 };
  const relations: Data[] = [];
  const endpoint = (id: string) => {
    const node = index.get(id);
    return node ? { title: titleOf(node), label: typeLabelOf(node.type ?? '', dataOf(node)) } : { title: id, label: id };
  };
  for (const edge of edges) {
    const list = relationsOf(edge);
    if (list.length === 0) health.untyped += 1;
    for (const relation of list) {
      const state = relationshipHealth(relation, nodes);
      health[state] += 1;
      const source = endpoint(edge.source);
      const target = endpoint(edge.target);
      const entry: Data = {
        edgeId: edge.id,
        relationId: relation.relationId,
        sourceNodeId: edge.source,
        targetNodeId: edge.target,
        sourceTitle: source.title,
        targetTitle: target.title,
        sourceTypeLabel: source.label,
        targetTypeLabel: target.label,
        role: relation.role,
        lifecycle: relation.lifecycle,
        health: state,
      };
      const slot = edge.data?.inputSlot;
      if (relation.role === 'generation-text-slot' && slot) entry.inputSlot = { kind: slot.kind, transmit: slot.transmit };
      relations.push(entry);
    }
  }
  const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  relations.sort((a, b) => byText(String(a.edgeId), String(b.edgeId)) || byText(String(a.relationId), String(b.relationId)));

  const groups = nodes
    .filter((n) => n.type === 'groupNode')
    .sort((a, b) => boxes.get(a.id)!.y - boxes.get(b.id)!.y || boxes.get(a.id)!.x - boxes.get(b.id)!.x || byText(a.id, b.id));
  const membersByGroup = new Map<string, ZezazeNode[]>();
  for (const node of nodes) {
    if (node.parentId === undefined) continue;
    const members = membersByGroup.get(node.parentId);
    if (members) members.push(node);
    else membersByGroup.set(node.parentId, [node]);
  }
  let childBudget = projectMapLimits.children;
  const listedGroups = groups.slice(0, projectMapLimits.groups).map((group) => {
    const data = dataOf(group);
    const members = [...(membersByGroup.get(group.id) ?? [])].sort((a, b) => byText(a.id, b.id));
    const listed = members.slice(0, Math.max(0, childBudget));
    childBudget -= listed.length;
    const box = boxes.get(group.id)!;
    const entry: Data = {
      groupId: group.id,
      title: titleOf(group),
      childCount: members.length,
      children: listed.map((n) => ({ objectId: n.id, title: titleOf(n), type: n.type, typeLabel: typeLabelOf(n.type ?? '', dataOf(n)) })),
      omittedChildCount: members.length - listed.length,
      position: { x: box.x, y: box.y },
      size: { width: box.width, height: box.height },
    };
    if (typeof data.workflowStage === 'string') entry.stage = data.workflowStage;
    if (data.workflowDisposition !== undefined && data.workflowDisposition !== null) entry.disposition = data.workflowDisposition;
    return entry;
  });

  const has = (data: Data, key: string) => nonBlank(data[key]) !== undefined;
  return {
    kind: 'zezaze-project-map',
    zezazeVersion: input.zezazeVersion,
    objectCount: nodes.length,
    edgeCount: edges.length,
    selectedCount: new Set(input.selectedNodeIds).size,
    visibleObjectCount: world ? nodes.filter((n) => collides(boxes.get(n.id)!, world, 0)).length : 0,
    manuallyPositionedCount: nodes.filter((n) => dataOf(n).isPositionManuallyAdjusted === true).length,
    ungroupedObjectCount: nodes.filter((n) => n.type !== 'groupNode' && !n.parentId).length,
    zezazeBounds: boundsOf([...boxes.values()]),
    viewport: world && viewport && viewportSize ? { ...viewport, ...viewportSize, worldBounds: world } : null,
    typeCounts,
    relationshipHealthCounts: health,
    relationships: relations.slice(0, projectMapLimits.relationships),
    omittedRelationshipCount: Math.max(0, relations.length - projectMapLimits.relationships),
    generationCounts: {
      running: nodes.filter((n) => dataOf(n).isGenerating === true).length,
      failed: nodes.filter((n) => has(dataOf(n), 'generationError')).length,
      delivered: nodes.filter((n) => ['imageUrl', 'videoUrl', 'audioUrl'].some((k) => has(dataOf(n), k))).length,
    },
    groups: listedGroups,
    omittedGroupCount: Math.max(0, groups.length - projectMapLimits.groups),
  };
}

// ---------------------------------------------------------------------------
// Workbench structure and creative opportunities

export const companionBridgeRuleId = 'storyboard-workbench-companion-bridge';

export function buildWorkbenchStructureReport(input: { nodes: readonly ZezazeNode[]; edges: readonly ZezazeEdge[]; workbenchId: string }) {
  const health = inspectStoryboardWorkbenchStructure(input.nodes, input.edges, input.workbenchId);
  const lengths = (record: Record<string, string[]>, keys?: readonly string[]) =>
    (keys ?? Object.keys(record)).reduce((sum, key) => sum + (record[key]?.length ?? 0), 0);
  return {
    kind: 'storyboard-workbench-structure' as const,
    evaluatedHardStructureRuleIds: [companionBridgeRuleId],
    workbenchId: input.workbenchId,
    health,
    displayStatus: !health.workbenchExists ? ('missing' as const) : health.healthy ? ('healthy' as const) : ('unhealthy' as const),
    summary: {
      shotCount: health.rowIds.length,
      companionBridgeCount: lengths(health.singleShotBridgeIdsByRowId, health.rowIds),
      downstreamEdgeCount: lengths(health.downstreamEdgeIdsByBridgeId),
      missingBridgeCount: health.missingRowIds.length,
      duplicateBridgeCount: health.duplicateRowIds.length,
      orphanBridgeCount: health.orphanBridgeIds.length,
      staleBridgeCount: health.staleBridgeIds.length,
      missingOwnershipBridgeCount: health.missingOwnershipBridgeIds.length,
    },
  };
}

export interface CreativeOpportunity {
  id: string;
  subjectId: string;
  kind: string;
  status: 'ready' | 'blocked-by-structure';
  requiredObjectIds: string[];
  affectedRowIds?: string[];
  hardRules: string[];
  qualityGuidance?: string;
}

const zeroCostDraft = (media: string) => `Preparing a draft is zero-cost and does not submit ${media} generation.`;
const repairRules = [
  'Every storyboard shot must own exactly one companion bridge.',
  'Each companion bridge must be bound to the workbench active revision.',
  'Each companion bridge must retain its workbench-shot-to-bridge ownership relationship.',
  'Downstream drafts must not be created from a workbench row until the companion-bridge invariant is restored.',
];

export function buildCreativeOpportunities(nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[]): CreativeOpportunity[] {
  const out: CreativeOpportunity[] = [];
  for (const table of nodes) {
    if (table.type !== 'storyboardWorkbenchNode') continue;
    const revision = activeRevision(dataOf(table));
    if (!revision) continue;
    const rows = (Array.isArray(revision.rows) ? revision.rows : []).filter(isObject);
    const bridgesOf = new Map<string, ZezazeNode[]>();
    for (const node of nodes) {
      const data = dataOf(node);
      if (node.type !== 'shotBridgeNode' || data.isStoryboardBridge === true || data.workbenchNodeId !== table.id) continue;
      const key = String(data.shotRowId ?? '');
      bridgesOf.set(key, [...(bridgesOf.get(key) ?? []), node]);
    }
    const owned = (rowId: string, bridge: ZezazeNode) =>
      edges.some(
        (e) =>
          e.source === table.id &&
          e.target === bridge.id &&
          relationsOf(e).some((r) => r.role === 'workbench-shot-to-bridge' && (r.sourceScopeIds ?? []).includes(rowId) && (r.targetScopeIds ?? []).includes(rowId)),
      );
    const broken = rows
      .map((row) => String(row.id))
      .filter((rowId) => {
        const mine = bridgesOf.get(rowId) ?? [];
        if (mine.length !== 1) return true;
        const data = dataOf(mine[0]!);
        const bound = nonBlank(data.boundWorkbenchRevisionId) ?? nonBlank(data.workbenchRevisionId);
        return bound !== revision.id || !owned(rowId, mine[0]!);
      });
    if (broken.length > 0) {
      out.push({
        id: `opportunity:${table.id}:storyboard-structure-repair`,
        subjectId: table.id,
        kind: 'storyboard-structure-repair',
        status: 'blocked-by-structure',
        requiredObjectIds: [table.id],
        affectedRowIds: broken,
        hardRules: [...repairRules],
      });
      continue;
    }
    if (rows.length === 0) continue;
    const bridgeOf = (row: Data) => bridgesOf.get(String(row.id))![0]!.id;
    out.push({
      id: `opportunity:${table.id}:storyboard-grid-draft`,
      subjectId: table.id,
      kind: 'storyboard-grid-draft',
      status: 'ready',
      requiredObjectIds: [table.id, ...rows.map(bridgeOf)],
      hardRules: ['A storyboard-grid draft is bound to an observed ordered set of workbench rows and its storyboard bridge.', zeroCostDraft('image')],
    });
    for (const row of rows) {
      const bridge = bridgeOf(row);
      out.push({
        id: `opportunity:${table.id}:${String(row.id)}:storyboard-static-frame-draft`,
        subjectId: bridge,
        kind: 'storyboard-static-frame-draft',
        status: 'ready',
        requiredObjectIds: [table.id, bridge],
        hardRules: ['The static-frame draft is created from this shot companion bridge, not a generic text node or a workbench-to-image edge.', zeroCostDraft('image')],
        qualityGuidance: 'A high-quality static frame can be used as a later video reference, but it is not required before direct video generation.',
      });
      out.push({
        id: `opportunity:${table.id}:${String(row.id)}:storyboard-direct-video-draft`,
        subjectId: bridge,
        kind: 'storyboard-direct-video-draft',
        status: 'ready',
        requiredObjectIds: [table.id, bridge],
        hardRules: ['The direct-video draft is created from this shot companion bridge, not a generic text node or a workbench-to-video edge.', zeroCostDraft('video')],
        qualityGuidance: 'A static frame first is a quality recommendation for visual control, not a prerequisite or product prohibition.',
      });
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Skills

const distinct = (list: unknown): string[] => [...new Set((Array.isArray(list) ? list : []).filter((v): v is string => typeof v === 'string'))];

