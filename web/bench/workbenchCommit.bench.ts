// A field edit on a "storyboard" workbench of 200 shots in a 2,000-node canvas,
// committed the way the workbench does it: the edit, the renumbering, the bridge
// inspection and preparation, and one atomic change of the canvas store.
//   npx vitest bench --run bench/workbenchCommit.bench.ts
import { bench, describe } from 'vitest';

import { createNode, resetZezazeStore, useZezazeStore, type ZezazeNode } from '../zezaze';
import {
  activeOf,
  applyRowUserEdit,
  commitWorkbenchRows,
  createProductionRow,
  createProductionTable,
  prepareStoryboardWorkbenchCreation,
  updateProductionDraft,
  type ProductionTable,
} from '../production';

const shotCount = 200;
const canvasSize = 2_000;

function loadCanvas() {
  resetZezazeStore();
  const rows = Array.from({ length: shotCount }, (_, i) => ({
    ...createProductionRow(i + 1),
    scene: `Scene ${i + 1}`,
    visualDescription: `Shot ${i + 1}: a lantern swings over black water`,
    imagePrompt: `image prompt ${i + 1}`,
    videoPrompt: `video prompt ${i + 1}`,
  }));
  const table = updateProductionDraft(createProductionTable(1), { rows }, 1);
  const workbench: ZezazeNode = { id: 'wb', type: 'storyboardWorkbenchNode', position: { x: 0, y: 0 }, data: { ...(table as unknown as Record<string, unknown>), creativeProjectKind: 'storyboard' } };
  const made = prepareStoryboardWorkbenchCreation([], [], workbench, { createBridgeId: () => crypto.randomUUID() });
  if (made.status !== 'prepared') throw new Error(made.reason);
  const others: ZezazeNode[] = [];
  const kinds = ['textNode', 'imageNode', 'exportImageNode', 'videoGenNode'] as const;
  for (let i = made.nodes.length; i < canvasSize; i++) {
    others.push({ ...createNode(kinds[i % kinds.length]!, { x: 2000 + (i % 40) * 400, y: Math.floor(i / 40) * 300 }, { displayName: `Node ${i}` }), id: `n${i}` });
  }
  useZezazeStore.getState().setZezazeData([...made.nodes, ...others], made.edges);
}

let edits = 0;
function editOneField() {
  const table = useZezazeStore.getState().nodes.find((n) => n.id === 'wb')!.data as unknown as ProductionTable;
  const rows = activeOf(table)!.rows;
  const target = rows[edits % shotCount]!;
  const patch = { visualDescription: `edited ${edits++}` };
  const edited = applyRowUserEdit(target, patch);
  if (!commitWorkbenchRows('wb', rows.map((r) => (r.id === target.id ? edited : r)), { fieldPatch: { rowId: target.id, patch } })) throw new Error('commit refused');
}

describe('storyboard workbench commit', () => {
  loadCanvas();
  bench('field edit, 200 shots, 2,000 nodes', editOneField, { time: 3_000, warmupIterations: 5 });
});
