// Storyboard workbench checks the agent's writes rely on: finding a workbench's
// active revision, a row and its shot bridge before a draft is made, and the
// mutation receipt every successful workbench write yields.
import { isRecord } from './recordChecks';

export const storyboardWorkbenchMutationKinds = [
  'create-workbench',
  'patch-workbench',
  'insert-shot',
  'update-shot',
  'delete-shot',
  'reorder-shots',
  'replace-shots',
  'delete-workbench',
] as const;
export type StoryboardMutationKind = (typeof storyboardWorkbenchMutationKinds)[number];

export const kStoryboardBridgeRuleId = 'storyboard-workbench-companion-bridge';

export interface StoryboardWorkbenchMutationReceipt {
  schemaVersion: 1;
  kind: 'storyboard-workbench-mutation';
  mutationKind: StoryboardMutationKind;
  workbenchId: string;
  workbenchRevisionId: string;
  rowIds: string[];
  bridgeIds: string[];
  structureHealthy: boolean;
  structureRuleId: typeof kStoryboardBridgeRuleId;
  verifiedAt: number;
}

const blank = (value: unknown) => typeof value !== 'string' || value.trim() === '';

export function build_storyboard_mutation_receipt(input: {
  mutationKind: string;
  workbenchId: string;
  workbenchRevisionId: string;
  rowIds: readonly string[];
  bridgeIds: readonly string[];
  structureHealthy: boolean;
  verifiedAt: number;
}): StoryboardWorkbenchMutationReceipt {
  if (!(storyboardWorkbenchMutationKinds as readonly string[]).includes(input.mutationKind)) {
    throw new Error(`storyboard-workbench-mutation-kind-invalid:${input.mutationKind}`);
  }
  if (blank(input.workbenchId) || blank(input.workbenchRevisionId)) throw new Error('storyboard-workbench-mutation-receipt-missing-identity');
  if ([...input.rowIds, ...input.bridgeIds].some(blank)) throw new Error('storyboard-workbench-mutation-receipt-blank-ids');
  if (typeof input.verifiedAt !== 'number' || !Number.isFinite(input.verifiedAt)) throw new Error('storyboard-workbench-mutation-receipt-invalid-verified-at');
  return {
    schemaVersion: 1,
    kind: 'storyboard-workbench-mutation',
    mutationKind: input.mutationKind as StoryboardMutationKind,
    workbenchId: input.workbenchId,
    workbenchRevisionId: input.workbenchRevisionId,
    rowIds: [...input.rowIds],
    bridgeIds: [...input.bridgeIds],
    structureHealthy: input.structureHealthy,
    structureRuleId: kStoryboardBridgeRuleId,
    verifiedAt: input.verifiedAt,
  };
}

export const storyboard_post_write_readback_condition = (kind: StoryboardMutationKind) => `storyboard-workbench-${kind}-post-write-readback`;

interface CanvasNode {
  id: string;
  type?: string;
  data?: unknown;
}

type Row = Record<string, unknown>;

/** The revision whose id is activeRevisionId, else the first. */
export function active_revision(data: Row): Row | undefined {
  const revisions = Array.isArray(data.revisions) ? data.revisions.filter(isRecord) : [];
  return revisions.find((r) => r.id === data.activeRevisionId) ?? revisions[0];
}

const rowsOf = (revision: Row | undefined): Row[] => (revision && Array.isArray(revision.rows) ? revision.rows.filter(isRecord) : []);

function workbenchAt(nodes: readonly CanvasNode[], workbenchId: string, targetRevisionId: string) {
  const node = nodes.find((n) => n.id === workbenchId && n.type === 'storyboardWorkbenchNode');
  if (!node) return { reason: 'workbench-not-found' as const };
  const data = isRecord(node.data) ? node.data : {};
  const revision = active_revision(data);
  if (data.creativeProjectKind !== 'storyboard' || !revision || revision.id !== targetRevisionId) return { reason: 'target-invalid' as const };
  return { workbench: node, revision };
}

export function resolve_storyboard_shot_bridge(nodes: readonly CanvasNode[], workbenchId: string, rowId: string, targetRevisionId: string) {
  const found = workbenchAt(nodes, workbenchId, targetRevisionId);
  if ('reason' in found) return { status: 'rejected' as const, reason: found.reason };
  const row = rowsOf(found.revision).find((r) => r.id === rowId);
  const bridge = nodes.find((n) => n.type === 'shotBridgeNode' && isRecord(n.data) && n.data.workbenchNodeId === workbenchId && n.data.shotRowId === rowId);
  if (!row || !bridge) return { status: 'rejected' as const, reason: 'row-or-bridge-missing' as const };
  return { status: 'resolved' as const, source: { workbench: found.workbench, revision: found.revision, row, bridge } };
}

export function resolve_storyboard_rows(nodes: readonly CanvasNode[], workbenchId: string, rowIds: readonly string[], targetRevisionId: string) {
  const found = workbenchAt(nodes, workbenchId, targetRevisionId);
  if ('reason' in found) return { status: 'rejected' as const, reason: found.reason };
  const known = new Set(rowsOf(found.revision).map((r) => r.id));
  if (rowIds.length === 0 || new Set(rowIds).size !== rowIds.length || !rowIds.every((id) => known.has(id))) {
    return { status: 'rejected' as const, reason: 'target-invalid' as const };
  }
  return { status: 'resolved' as const, target: { workbench: found.workbench, revision: found.revision } };
}
