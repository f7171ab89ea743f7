// The shot bridge's rules apart from its card: titles, the still and video
// drafts it makes for its row, and the grid node's re-derivation from the rows.
import type { TFunction } from 'i18next';

import { activeOf, buildStoryboardGridFrames, getRowProduction, updateRowProduction, type ProductionRevision, type ProductionRow, type ProductionTable } from '../../production';
import type { ZezazeEdge, ZezazeNode } from '../../zezaze';

type Data = Record<string, unknown>;
const text = (v: unknown) => (typeof v === 'string' ? v : '');
const isRecord = (v: unknown): v is Data => !!v && typeof v === 'object' && !Array.isArray(v);

export const bridgeRoles = {
  image: 'shot-bridge-to-image-prompt',
  video: 'shot-bridge-to-video-prompt',
  storyboard: 'shot-bridge-to-storyboard-prompt',
} as const;

export function bridgeTitle(t: TFunction, data: Data): string {
  if (data.isStoryboardBridge === true) return t('node.shotBridge.storyboardTitle');
  return `${t('node.shotBridge.title')} ${text(data.shotNumber) || '—'}`;
}

/** A collapsed section's glimpse of its prompt. */
export const promptGlimpse = (prompt: string) => [...(prompt.split('\n')[0] ?? '')].slice(0, 20).join('');

/** The table revision a bridge reads: the one it names when it composes a visual artifact, else the current one. */
export function bridgeRevision(table: Data | undefined, bridge: Data): ProductionRevision | undefined {
  if (!table) return undefined;
  if (text(bridge.visualCompositionKind)) {
    const named = Array.isArray(table.revisions) ? table.revisions.find((r: unknown) => isRecord(r) && r.id === bridge.workbenchRevisionId) : undefined;
    if (named) return named as ProductionRevision;
  }
  return activeOf(table as unknown as ProductionTable);
}

const rowOf = (revision: ProductionRevision | undefined, rowId: string): ProductionRow | undefined =>
  (Array.isArray(revision?.rows) ? revision.rows : []).find((r) => r.id === rowId);

/** What of the default video model a video draft uses. */
export interface DraftVideoModel {
  id: string;
  supportedDurations: readonly { value: string }[];
  defaultDuration: string;
  defaultAspectRatio: string;
  resolutions: readonly { value: string }[];
}

/** The row's duration (at least 1 second, 6 when it has none) when the model offers it, else the model's default. */
export function draftDuration(row: Data | undefined, model: DraftVideoModel): number {
  const stored = row?.durationSeconds;
  const wanted = typeof stored === 'number' && Number.isFinite(stored) ? Math.max(1, stored) : 6;
  return model.supportedDurations.some((d) => Number(d.value) === wanted) ? wanted : Number(model.defaultDuration);
}

export interface DraftPlan {
  data: Data;
  /** The table data with the row's status moved from "draft" to "ready", when it was a draft. */
  tableData?: Data;
}

/** The data of a still or video draft for the bridge's row, and the row's status step. */
export function planDraft(kind: 'still' | 'video', t: TFunction, bridge: Data, table: ZezazeNode | undefined, model: DraftVideoModel, now: number): DraftPlan {
  const shot = text(bridge.shotNumber);
  const tableData = table?.data as unknown as ProductionTable | undefined;
  const revision = tableData ? activeOf(tableData) : undefined;
  const row = rowOf(revision, text(bridge.shotRowId));
  const reference = table && revision && row ? { nodeId: table.id, revisionId: revision.id, rowId: row.id, label: t('node.productionTable.shotDetail', { shot }) } : undefined;
  const binding = table && revision && row ? { sourceNodeId: table.id, sourceRevisionId: revision.id, rowId: row.id, bridgeNodeId: text(bridge.id), createdAt: now } : undefined;
  const data: Data =
    kind === 'still'
      ? {
          prompt: text(bridge.imagePrompt),
          displayName: t('node.productionTable.keyframeDraftTitle', { shot: shot || '-' }),
          ...(reference ? { agentProductionReferences: [{ ...reference, roles: ['keyframe'] }] } : {}),
          ...(binding ? { keyframeWorkbenchSourceBinding: binding } : {}),
        }
      : {
          prompt: text(bridge.videoPrompt),
          displayName: t('node.productionTable.videoDraftTitle', { shot: shot || '—' }),
          model: model.id,
          duration: draftDuration(row, model),
          aspectRatio: model.defaultAspectRatio,
          requestAspectRatio: model.defaultAspectRatio,
          fps: 24,
          size: model.resolutions[0]?.value ?? '720P',
          ...(reference ? { agentProductionReferences: [reference] } : {}),
          ...(binding ? { videoWorkbenchSourceBinding: binding } : {}),
        };
  const ready = tableData && row && getRowProduction(tableData, row).status === 'draft' ? updateRowProduction(tableData, row, { status: 'ready' }, now) : undefined;
  return { data, ...(ready ? { tableData: ready as unknown as Data } : {}) };
}

/** The row fields whose change re-derives a storyboard bridge's grid. */
export const gridSourceFields = ['shotNumber', 'imagePrompt', 'visualDescription', 'scene', 'shotSize', 'camera', 'dialogue', 'soundDirection'] as const;

/** What the grid is derived from: the table, the selection and the listed fields of the selected rows. */
export function gridSourceKey(bridge: Data, table: ZezazeNode | undefined): string {
  const ids = Array.isArray(bridge.shotRowIds) ? bridge.shotRowIds : [];
  const revision = table ? bridgeRevision(table.data, bridge) : undefined;
  const rows = ids.map((id) => {
    const row = rowOf(revision, text(id));
    return row ? gridSourceFields.map((f) => row[f] ?? null) : null;
  });
  return JSON.stringify([text(bridge.workbenchNodeId), ids, rows]);
}

/** The storyboard grid node connected from the bridge by its storyboard role. */
export function connectedGridNode(nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[], bridgeId: string): ZezazeNode | undefined {
  const edge = edges.find(
    (e) => e.source === bridgeId && (((e.data as Data | undefined)?.relations as { role?: string }[] | undefined) ?? []).some((r) => r.role === bridgeRoles.storyboard),
  );
  return edge ? nodes.find((n) => n.id === edge.target && n.type === 'storyboardGenNode') : undefined;
}

const gridKeys = ['frames', 'gridRows', 'gridCols', 'workbenchSourceBinding'] as const;

/**
 * The grid node's frames, grid and binding derived again from the bridge's rows,
 * or nothing when it already holds them. Frame ids stay by position and the
 * binding keeps its first time, so an unchanged derivation writes nothing.
 */
export function gridSyncPatch(grid: ZezazeNode, bridge: ZezazeNode, table: ZezazeNode | undefined, now: number): Data | undefined {
  const revision = table ? bridgeRevision(table.data, bridge.data) : undefined;
  const ids = (Array.isArray(bridge.data.shotRowIds) ? bridge.data.shotRowIds : []).map(text);
  const derived = buildStoryboardGridFrames(grid.data, text(bridge.data.workbenchNodeId), revision as Pick<ProductionRevision, 'id' | 'rows'> | undefined, 'replace', now, ids);
  if (derived === grid.data) return undefined;
  const oldFrames = Array.isArray(grid.data.frames) ? (grid.data.frames as Data[]) : [];
  const oldBinding = isRecord(grid.data.workbenchSourceBinding) ? grid.data.workbenchSourceBinding : undefined;
  const binding = derived.workbenchSourceBinding as Data;
  const next: Data = {
    ...derived,
    frames: (derived.frames as Data[]).map((frame, index) => ({ ...frame, id: text(oldFrames[index]?.id) || frame.id })),
    workbenchSourceBinding: { ...binding, bridgeNodeId: bridge.id, createdAt: typeof oldBinding?.createdAt === 'number' ? oldBinding.createdAt : binding.createdAt },
  };
  const patch = Object.fromEntries(gridKeys.filter((k) => JSON.stringify(next[k]) !== JSON.stringify(grid.data[k])).map((k) => [k, next[k]]));
  return Object.keys(patch).length > 0 ? patch : undefined;
}
