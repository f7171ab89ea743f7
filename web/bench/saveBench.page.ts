// Runs in the browser: times the save path of a 5,000-node canvas (the
// fingerprint pass, the delta of a one-node change, a whole save request) and
// one undo step, and leaves the figures on the window for the driver.
import { computeProjectDelta, nodeFingerprint, nodeFingerprintText, setDeltaBaseline } from '../zezaze/save/fingerprint';
import { buildSaveRequest } from '../zezaze/save/record';
import { createNode } from '../zezaze/model/catalogue';
import type { ZezazeEdge, ZezazeNode } from '../zezaze/model/types';
import type { ProjectDocument } from '../zezaze/projects/document';
import { resetZezazeStore, useZezazeStore } from '../zezaze/store/zezazeStore';

const nodeCount = 5_000;
const runs = 40;
const historySteps = 12;

function graph(): { nodes: ZezazeNode[]; edges: ZezazeEdge[] } {
  const kinds = ['textNode', 'imageNode', 'uploadNode', 'videoGenNode'] as const;
  const nodes = Array.from({ length: nodeCount }, (_, i) => {
    const node = createNode(kinds[i % kinds.length]!, { x: (i % 100) * 600, y: Math.floor(i / 100) * 500 }, {
      displayName: `Node ${i}`,
      ...(i % 4 === 2 ? { imageUrl: `asset:${i}` } : {}),
      ...(i % 4 === 1 ? { prompt: `prompt ${i} `.repeat(8) } : {}),
    });
    return { ...node, id: `n${i}`, width: 480, height: 360 };
  });
  const edges = nodes.slice(1).map((n, i) => ({ id: `e${i}`, source: nodes[i]!.id, target: n.id, type: 'disconnectableEdge' }));
  return { nodes, edges };
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const p95 = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.95)]!;

function time(run: (i: number) => void): { median: number; p95: number } {
  for (let i = 0; i < 5; i++) run(i);
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    run(i);
    samples.push(performance.now() - start);
  }
  return { median: median(samples), p95: p95(samples) };
}

const { nodes, edges } = graph();
const changeOne = (i: number) => nodes.map((n, k) => (k === 2500 ? { ...n, position: { x: n.position.x + i + 1, y: n.position.y } } : n));

// A pass over records never hashed before (the first save after an open), then over known ones.
const fresh = Array.from({ length: runs + 5 }, () => nodes.map((n) => ({ ...n })));
const fingerprintPass = time((i) => {
  for (const n of fresh[i % fresh.length]!) nodeFingerprint(n);
});
const knownFingerprintPass = time(() => {
  for (const n of nodes) nodeFingerprint(n);
});

setDeltaBaseline('bench', nodes, edges);
let deltaEntries = 0;
const delta = time((i) => {
  const d = computeProjectDelta('bench', changeOne(i), edges, i);
  deltaEntries = (d?.nodeDeltas.length ?? 0) + (d?.edgeDeltas.length ?? 0);
});

// A whole queued save request: export paths, media pool, 12-step history, delta.
const past = Array.from({ length: historySteps }, (_, i) => ({ nodes: changeOne(1000 + i), edges }));
const document: ProjectDocument = {
  id: 'bench-doc',
  name: 'bench',
  createdAt: 0,
  updatedAt: 0,
  nodeCount,
  color: '',
  nodes,
  edges,
  viewport: { x: 0, y: 0, zoom: 1 },
  history: { past, future: [] },
};
setDeltaBaseline('bench-doc', buildSaveRequest(document).nodes, edges);
let requestBytes = 0;
const saveRequest = time((i) => {
  const request = buildSaveRequest({ ...document, nodes: changeOne(i), updatedAt: i });
  requestBytes = JSON.stringify(request.delta).length + request.historyText().length;
});

resetZezazeStore();
useZezazeStore.getState().setZezazeData(nodes, edges);
const store = useZezazeStore.getState;
const undoOnly: number[] = [];
const undo = time((i) => {
  store().updateNodeData(`n${i % nodeCount}`, { displayName: `edit ${i}` });
  const start = performance.now();
  store().undo();
  undoOnly.push(performance.now() - start);
});

(window as unknown as { benchResult: unknown }).benchResult = {
  nodes: nodeCount,
  edges: edges.length,
  fingerprintPass: { ...fingerprintPass, hashedChars: nodes.reduce((sum, n) => sum + nodeFingerprintText(n).length, 0) },
  knownFingerprintPass,
  deltaOfOneNodeChange: { ...delta, entries: deltaEntries },
  wholeSaveRequest: { ...saveRequest, historySteps, bytes: requestBytes },
  editThenUndo: undo,
  undoStep: { median: median(undoOnly), p95: p95(undoOnly) },
};
