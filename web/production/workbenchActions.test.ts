// The workbench's writes through the canvas store: a bridge edit lands in the
// active revision only, a restore carries the bridges, a commit undoes as one.
import { beforeEach, describe, expect, it } from 'vitest';

import { resetZezazeStore, useZezazeStore, type ZezazeNode } from '../zezaze';
import { activeOf, approveProductionTable, createProductionRow, createProductionTable, updateProductionDraft, type ProductionTable } from './model';
import { inspectStoryboardWorkbenchStructure, prepareStoryboardWorkbenchCreation } from './shotBridges';
import { commitWorkbenchRows, restoreWorkbenchRevision, writeShotBridgeField } from './workbenchActions';

const store = () => useZezazeStore.getState();
const tableOf = () => store().nodes.find((n) => n.id === 'wb')!.data as unknown as ProductionTable;
const rows = (n: number) => Array.from({ length: n }, (_, i) => ({ ...createProductionRow(i + 1), id: `r${i + 1}`, imagePrompt: `p${i + 1}` }));

function load(approved: boolean, count = 2) {
  let table = updateProductionDraft(createProductionTable(1), { rows: rows(count) }, 1);
  if (approved) table = approveProductionTable(table, 2);
  const workbench: ZezazeNode = { id: 'wb', type: 'storyboardWorkbenchNode', position: { x: 0, y: 0 }, data: { ...(table as unknown as Record<string, unknown>), creativeProjectKind: 'storyboard' } };
  let n = 0;
  const made = prepareStoryboardWorkbenchCreation([], [], workbench, { createBridgeId: () => `b${++n}` });
  if (made.status !== 'prepared') throw new Error(made.reason);
  store().setZezazeData(made.nodes, made.edges);
}

beforeEach(() => {
  resetZezazeStore();
});

describe('workbench writes', () => {
  it('put a bridge edit into the active draft in place', () => {
    load(false);
    const before = tableOf();
    expect(writeShotBridgeField('b2', 'imagePrompt', 'new')).toBe(true);
    const after = tableOf();
    expect(after.revisions).toHaveLength(1);
    expect(activeOf(after)!.rows[1]).toMatchObject({ imagePrompt: 'new', shotRevisionId: activeOf(before)!.rows[1]!.shotRevisionId, fieldMetadata: {} });
  });

  it('fork a draft for a bridge edit of an approved plan, leaving the approved rows alone', () => {
    load(true);
    expect(writeShotBridgeField('b1', 'videoPrompt', 'moving')).toBe(true);
    const after = tableOf();
    expect(after.revisions.map((r) => r.status)).toEqual(['approved', 'draft']);
    expect(after.revisions[0]!.rows[0]!.videoPrompt).toBe('');
    expect(activeOf(after)!.rows[0]!.videoPrompt).toBe('moving');
    expect(inspectStoryboardWorkbenchStructure(store().nodes, store().edges, 'wb').healthy).toBe(true);
    expect(writeShotBridgeField('b1', 'shotNumber', '9')).toBe(false);
  });

  it('restore an older revision with its bridges, so later commits still go through, and undo a commit as one step', () => {
    load(true, 3);
    const first = tableOf().activeRevisionId;
    expect(commitWorkbenchRows('wb', activeOf(tableOf())!.rows.slice(0, 1))).toBe(true);
    expect(store().nodes.filter((n) => n.type === 'shotBridgeNode')).toHaveLength(1);
    store().undo();
    expect(store().nodes.filter((n) => n.type === 'shotBridgeNode')).toHaveLength(3);
    expect(activeOf(tableOf())!.rows).toHaveLength(3);

    expect(commitWorkbenchRows('wb', activeOf(tableOf())!.rows.slice(0, 2))).toBe(true);
    expect(restoreWorkbenchRevision('wb', first)).toBe(true);
    expect(inspectStoryboardWorkbenchStructure(store().nodes, store().edges, 'wb')).toMatchObject({ healthy: true, rowIds: ['r1', 'r2', 'r3'] });
    expect(commitWorkbenchRows('wb', activeOf(tableOf())!.rows.slice(1))).toBe(true);
  });
});
