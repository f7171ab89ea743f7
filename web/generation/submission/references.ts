// The production references a submission records: which upstream nodes,
// document revisions and assets it used, merged with the roles and labels the
// node itself already knows for them. Each identity occurs once; the first wins.
import { collectPromptSlots, type ZezazeEdge, type ZezazeNode } from '../../zezaze';
import type { ProductionReference } from '../../documents';
import { parseAssetReference } from '../../media';

const mediaKeys = ['imageUrl', 'previewImageUrl', 'videoUrl', 'previewVideoUrl', 'thumbnailUrl', 'audioUrl', 'referenceImageUrl', 'firstFrameImageUrl', 'lastFrameImageUrl'];
const documentTypes = new Set(['creativeScriptNode', 'storyboardWorkbenchNode']);

const nonBlank = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export const referenceIdentity = (r: ProductionReference) => [r.nodeId, r.assetId ?? '', r.revisionId ?? '', r.rowId ?? ''].join(':');

function readReferences(value: unknown): ProductionReference[] {
  if (!Array.isArray(value)) return [];
  return value.filter((r): r is ProductionReference => isRecord(r) && nonBlank(r.nodeId));
}

function assetIdsOf(data: Record<string, unknown>): string[] {
  const ids: string[] = [];
  const add = (v: unknown) => {
    const id = parseAssetReference(v);
    if (id && !ids.includes(id)) ids.push(id);
  };
  const walk = (d: Record<string, unknown>) => {
    mediaKeys.forEach((k) => add(d[k]));
    if (Array.isArray(d.audioUrls)) d.audioUrls.forEach(add);
  };
  walk(data);
  if (Array.isArray(data.frames)) data.frames.forEach((f) => isRecord(f) && walk(f));
  return ids;
}

/** A missing value contradicts nothing. */
const agrees = (a: string | undefined, b: string | undefined) => a === undefined || b === undefined || a === b;

export function collectGenerationReferences(nodeId: string, nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[]) {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const own = readReferences(byId.get(nodeId)?.data.agentProductionReferences);
  const upstream = [...new Set(edges.filter((e) => e.target === nodeId).map((e) => e.source))];
  const references: ProductionReference[] = own.filter((r) => nonBlank(r.rowId) || r.roles?.includes('keyframe'));
  const added: ProductionReference[] = [];
  for (const id of upstream) {
    const source = byId.get(id);
    if (!source) continue;
    const label = nonBlank(source.data.displayName) ? source.data.displayName : undefined;
    added.push(...readReferences(source.data.agentProductionReferences));
    const revisionId = documentTypes.has(source.type ?? '') && nonBlank(source.data.activeRevisionId) ? source.data.activeRevisionId : undefined;
    if (revisionId) added.push({ nodeId: id, revisionId, ...(label ? { label } : {}) });
    const assets = assetIdsOf(source.data);
    assets.forEach((assetId) => added.push({ nodeId: id, assetId, ...(label ? { label } : {}) }));
    if (!revisionId && assets.length === 0) added.push({ nodeId: id, ...(label ? { label } : {}) });
  }
  for (const entry of added) {
    const matches = own.filter((o) => o.nodeId === entry.nodeId && agrees(o.assetId, entry.assetId) && agrees(o.revisionId, entry.revisionId) && agrees(o.rowId, entry.rowId));
    const roles = [...new Set([...(entry.roles ?? []), ...matches.flatMap((m) => m.roles ?? [])])];
    const label = entry.label ?? matches.find((m) => nonBlank(m.label))?.label;
    references.push({ ...entry, ...(roles.length ? { roles } : {}), ...(label ? { label } : {}) });
  }
  const seen = new Set<string>();
  const unique = references.filter((r) => {
    const key = referenceIdentity(r);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
  const previewInputs = collectPromptSlots(nodeId, nodes, edges)
    .orderedPreviewPrompts.split(' ')
    .filter((p) => p !== '');
  return { references: unique, referenceNodeIds: upstream.filter((id) => byId.has(id)), previewInputs };
}
