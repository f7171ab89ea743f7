// The shot bridge's rules apart from its card: titles, the still and video
// drafts it makes for its row, and the grid node's re-derivation from the rows.
import type { TFunction } from 'i18next';

import {
  activeOf,
  buildStoryboardGridFrames,
  compositionFrameText,
  compositionGridShape,
  getRowProduction,
  updateRowProduction,
  type ProductionRevision,
  type ProductionRow,
  type ProductionTable,
} from '../../production';
import { isNode, type ZezazeEdge, type ZezazeNode } from '../../zezaze';
import type { Data } from '../../shell/records';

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

/** The production table a bridge names, when the node is a workbench. */
export const tableDataOf = (table: ZezazeNode | undefined): ProductionTable | undefined => (isNode(table, 'storyboardWorkbenchNode') ? table.data : undefined);

/**
 * The table revision a bridge reads: a composition is frozen to the revision it
 * names (none when that is gone), other bridges follow the current one.
 */
export function bridgeRevision(table: ProductionTable | undefined, bridge: Data): ProductionRevision | undefined {
  if (!table) return undefined;
  if (text(bridge.visualCompositionKind)) return Array.isArray(table.revisions) ? table.revisions.find((r) => isRecord(r) && r.id === bridge.workbenchRevisionId) : undefined;
  return activeOf(table);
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
  const tableData = tableDataOf(table);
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
  return { data, ...(ready ? { tableData: ready } : {}) };
}

/** The row fields whose change re-derives a storyboard bridge's grid. */
export const gridSourceFields = ['shotNumber', 'imagePrompt', 'visualDescription', 'scene', 'shotSize', 'camera', 'dialogue', 'soundDirection'] as const;

/** What the grid is derived from: the table, the selection and the listed fields of the selected rows. */
export function gridSourceKey(bridge: Data, table: ZezazeNode | undefined): string {
  const ids = Array.isArray(bridge.shotRowIds) ? bridge.shotRowIds : [];
  const revision = bridgeRevision(tableDataOf(table), bridge);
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

/** The frame id at a position: the grid's shot binding there, else its frame there. */
function keptFrameId(grid: Data, index: number): string {
  const bindings = Array.isArray(grid.shotBindings) ? (grid.shotBindings as unknown[]) : [];
  const frames = Array.isArray(grid.frames) ? (grid.frames as unknown[]) : [];
  const binding = bindings[index];
  const frame = frames[index];
  return (isRecord(binding) ? text(binding.shotId) : '') || (isRecord(frame) ? text(frame.id) : '');
}

const filled = (v: unknown) => text(v).trim() !== '';

/**
 * A visual composition's frames, one per selected row in order, or nothing
 * while a row is missing or lacks what its kind needs.
 */
function composedGrid(grid: Data, kind: string, workbenchNodeId: string, revision: ProductionRevision | undefined, rowIds: readonly string[], now: number): Data | undefined {
  const rows = rowIds.map((id) => rowOf(revision, id));
  const complete = (row: ProductionRow | undefined): row is ProductionRow =>
    !!row && filled(row.imagePrompt) && (kind === 'long-poster' || (filled(row.scene) && filled(row.visualDescription) && filled(row.dialogue)));
  if (!revision || rows.length === 0 || !rows.every(complete)) return undefined;
  return {
    ...grid,
    ...compositionGridShape(kind, rows.length),
    frames: rows.map((row) => ({ id: crypto.randomUUID(), description: compositionFrameText(kind, row), referenceIndex: null })),
    workbenchSourceBinding: { sourceNodeId: workbenchNodeId, sourceRevisionId: text(revision.id), rowIds: rows.map((r) => r.id), createdAt: now },
  };
}

/**
 * The grid node's frames, grid and binding derived again from the bridge's rows,
 * or nothing when it already holds them. Frame ids stay by position and the
 * binding keeps its first time, so an unchanged derivation writes nothing.
 */
export function gridSyncPatch(grid: ZezazeNode, bridge: ZezazeNode, table: ZezazeNode | undefined, now: number): Data | undefined {
  const revision = bridgeRevision(tableDataOf(table), bridge.data);
  const ids = (Array.isArray(bridge.data.shotRowIds) ? bridge.data.shotRowIds : []).map(text);
  const kind = text(bridge.data.visualCompositionKind);
  const workbenchNodeId = text(bridge.data.workbenchNodeId);
  const derived = kind
    ? composedGrid(grid.data, kind, workbenchNodeId, revision, ids, now)
    : buildStoryboardGridFrames(grid.data, workbenchNodeId, revision as Pick<ProductionRevision, 'id' | 'rows'> | undefined, 'replace', now, ids);
  if (!derived || derived === grid.data) return undefined;
  const oldBinding = isRecord(grid.data.workbenchSourceBinding) ? grid.data.workbenchSourceBinding : undefined;
  const binding = derived.workbenchSourceBinding as Data;
  const next: Data = {
    ...derived,
    frames: (derived.frames as Data[]).map((frame, index) => ({ ...frame, id: keptFrameId(grid.data, index) || frame.id })),
    workbenchSourceBinding: {
      sourceNodeId: binding.sourceNodeId,
      sourceRevisionId: binding.sourceRevisionId,
      rowIds: binding.rowIds,
      ...(kind ? { artifactKind: kind } : {}),
      bridgeNodeId: bridge.id,
      createdAt: typeof oldBinding?.createdAt === 'number' ? oldBinding.createdAt : binding.createdAt,
    },
  };
  const patch = Object.fromEntries(gridKeys.filter((k) => JSON.stringify(next[k]) !== JSON.stringify(grid.data[k])).map((k) => [k, next[k]]));
  return Object.keys(patch).length > 0 ? patch : undefined;
}
