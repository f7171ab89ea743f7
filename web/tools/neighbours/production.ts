// Stand-ins for the storyboard workbench's bridge helpers until they land in
// web/production, each in its least form: the row write (as the table data it
// gives, so the bridge stores its own copy and the row in one change), the
// placement beside the bridge column, and the grid derivation from the rows.
import type { ZezazeNode } from '../../zezaze';

type Data = Record<string, unknown>;
const isRecord = (v: unknown): v is Data => !!v && typeof v === 'object' && !Array.isArray(v);
const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** The table data with one field of the bridge's row set, in the revision the bridge names; none when bridge, table, revision or row is missing. */
export function shotRowFieldData(nodes: readonly ZezazeNode[], bridgeId: string, field: string, value: unknown): { tableId: string; data: Data } | undefined {
  const bridge = nodes.find((n) => n.id === bridgeId && n.type === 'shotBridgeNode');
  const table = bridge ? nodes.find((n) => n.id === bridge.data.workbenchNodeId) : undefined;
  if (!bridge || !table || !Array.isArray(table.data.revisions)) return undefined;
  const revisionId = text(bridge.data.workbenchRevisionId);
  const rowId = text(bridge.data.shotRowId);
  let found = false;
  const revisions = table.data.revisions.map((revision: unknown) => {
    if (!isRecord(revision) || revision.id !== revisionId || !Array.isArray(revision.rows)) return revision;
    const rows = revision.rows.map((row: unknown) => {
      if (!isRecord(row) || row.id !== rowId) return row;
      found = true;
      return { ...row, [field]: value };
    });
    return { ...revision, rows };
  });
  return found ? { tableId: table.id, data: { revisions } } : undefined;
}

const gridStep = 60;
const snap = (v: number) => Math.round(v / gridStep) * gridStep;
const bridgeColumnGap = 120;

/** Right of the bridge column, level with the bridge's centre less 250, on the canvas grid. */
export function placeBesideBridgeColumn(bridge: ZezazeNode, _table: ZezazeNode): { x: number; y: number } {
  const width = bridge.width ?? bridge.measured?.width ?? 240;
  const height = bridge.height ?? bridge.measured?.height ?? 160;
  return { x: snap(bridge.position.x + width + bridgeColumnGap), y: snap(bridge.position.y + height / 2 - 250) };
}

const grids: readonly [number, number][] = [
  [1, 1],
  [1, 2],
  [2, 2],
  [2, 2],
  [2, 3],
  [2, 3],
  [3, 3],
  [3, 3],
  [3, 3],
];
const gridFor = (count: number): [number, number] => grids[Math.min(Math.max(count, 1), grids.length) - 1] ?? [3, Math.ceil(count / 3)];

/** The grid's frames from the bridge's rows, their ids kept by position; the binding names the table, revision and bridge. */
export function deriveGridFramesFromBridge(gridData: Data, bridgeData: Data, revision: Data | undefined, now: number, bridgeId: string): Data {
  const rows = Array.isArray(revision?.rows) ? (revision.rows as Data[]) : [];
  const ids = Array.isArray(bridgeData.shotRowIds) ? bridgeData.shotRowIds.filter((v): v is string => typeof v === 'string') : [];
  const selected = ids.flatMap((id) => rows.filter((r) => r.id === id));
  if (selected.length === 0) return gridData;
  const oldFrames = Array.isArray(gridData.frames) ? (gridData.frames as Data[]) : [];
  const [gridRows, gridCols] = gridFor(selected.length);
  const binding = isRecord(gridData.workbenchSourceBinding) ? gridData.workbenchSourceBinding : undefined;
  return {
    ...gridData,
    gridRows,
    gridCols,
    frames: selected.map((row, index) => ({
      id: text(oldFrames[index]?.id) || crypto.randomUUID(),
      index,
      description: text(row.imagePrompt) || text(row.visualDescription),
      referenceImageUrl: null,
    })),
    workbenchSourceBinding: {
      sourceNodeId: text(bridgeData.workbenchNodeId),
      sourceRevisionId: text(revision?.id),
      rowIds: selected.map((r) => text(r.id)),
      bridgeNodeId: bridgeId,
      createdAt: typeof binding?.createdAt === 'number' ? binding.createdAt : now,
    },
  };
}
