// Runs in the browser: times the agent's canvas read at 1,000 and 2,000 nodes
// (edges, groups, a 60-row storyboard workbench), of a graph never read before
// and of an unchanged one, a one-target read, and the page work of one media
// sync pass over 50 running image tasks whose status reads answer at once;
// leaves the figures on the window for the driver. First reads are also given
// as the main thread's CPU time, which a loaded machine does not stretch.
import { ZezazeFactReader } from '../agent/runtime/facts/factReader';
import { ImageResultMonitor, imageResultPort, imageResultCompletion } from '../agent/runtime/media/mediaResultSync';
import { ExternalReceiptStore } from '../agent/runtime/records/recordStores';
import { initI18n } from '../shell/i18n';
import { textParts } from '../textParts';
import { createNode } from '../zezaze/model/catalogue';
import type { ZezazeEdge, ZezazeNode } from '../zezaze/model/types';
import { useProjectStore } from '../zezaze/projects/projectStore';
import { resetZezazeStore, useZezazeStore } from '../zezaze/store/zezazeStore';

const runs = 5;
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

function graph(count: number): { nodes: ZezazeNode[]; edges: ZezazeEdge[] } {
  const kinds = ['textNode', 'imageNode', 'exportImageNode', 'videoGenNode', 'uploadNode'] as const;
  const nodes: ZezazeNode[] = [];
  const groups = Math.floor(count / 50);
  for (let g = 0; g < groups; g++) nodes.push({ ...createNode('groupNode', { x: g * 4000, y: -2000 }, { label: `Group ${g}` }), id: `g${g}` });
  const rows = Array.from({ length: 60 }, (_, i) => ({ id: `row-${i}`, shotRevisionId: `s${i}`, shotNumber: String(i + 1), visualDescription: `shot ${i}`, durationSeconds: 3 }));
  nodes.push({ ...createNode('storyboardWorkbenchNode', { x: 0, y: -4000 }, { creativeProjectKind: 'storyboard', activeRevisionId: 'wr', revisions: [{ id: 'wr', status: 'draft', rows }] }), id: 'workbench' });
  while (nodes.length < count) {
    const i = nodes.length;
    const kind = kinds[i % kinds.length]!;
    const node = createNode(kind, { x: (i % 40) * 600, y: Math.floor(i / 40) * 500 }, {
      displayName: `Node ${i}`,
      ...(kind === 'exportImageNode' ? { imageUrl: `asset:${i}`, generationActualCost: 0.1 } : {}),
      ...(kind === 'imageNode' ? { prompt: `prompt ${i} `.repeat(6) } : {}),
    });
    nodes.push({ ...node, id: `n${i}`, ...(i % 7 === 0 && groups > 0 ? { parentId: `g${i % groups}` } : {}) });
  }
  const edges = nodes.slice(groups + 2).map((n, i) => ({ id: `e${i}`, source: nodes[groups + 1 + i]!.id, target: n.id, type: 'disconnectableEdge' }));
  return { nodes, edges };
}

function time(fn: () => void): number {
  const start = performance.now();
  fn();
  return performance.now() - start;
}

const page = window as unknown as { benchProfile?: boolean; benchThreadTimeMs?: () => Promise<number> };
const threadTimeMs = async () => (page.benchThreadTimeMs ? page.benchThreadTimeMs() : Number.NaN);

/** `fn` as it is, or with the runner's --profile sampled under `label`. */
function profiled(label: string, fn: () => void): () => void {
  if (!page.benchProfile) return fn;
  return () => {
    console.profile(label);
    fn();
    console.profileEnd(label);
  };
}

/** A fresh graph of `count` nodes in the store, not read yet. */
function freshGraph(count: number): void {
  const { nodes, edges } = graph(count);
  useZezazeStore.getState().setZezazeData(nodes, edges);
}

async function main() {
  // The string tables, as the interface sets them up: facts name node types in its language.
  await initI18n(textParts);
  useProjectStore.setState({ currentProjectId: 'bench' });
  const reader = new ZezazeFactReader();
  const result: Record<string, number> = {};
  for (const count of [1_000, 2_000]) {
    resetZezazeStore();
    // A graph never read before (fresh node and edge lists each run), then reads of an unchanged graph.
    // Each run reads a fresh graph right after it is stored, as the figures of earlier sittings did.
    const firstReads = Array.from({ length: runs }, (_, run) => {
      freshGraph(count);
      return time(profiled(`first read ${count} run ${run + 1}`, () => reader.readCurrentZezazeNow('bench')));
    });
    result[`readCurrentZezaze_${count}_first_ms`] = median(firstReads);
    // On a loaded machine the page is often descheduled mid-read: the fastest run is the work itself.
    result[`readCurrentZezaze_${count}_first_min_ms`] = Math.min(...firstReads);
    // The same work as main-thread CPU time, which load does not stretch: more fresh graphs, each read between
    // two asks for the thread's time (so the page idles just before and after, unlike the runs above).
    const cpu: number[] = [];
    for (let run = 0; run < runs; run++) {
      freshGraph(count);
      const start = await threadTimeMs();
      reader.readCurrentZezazeNow('bench');
      cpu.push((await threadTimeMs()) - start);
    }
    result[`readCurrentZezaze_${count}_first_cpu_ms`] = median(cpu);
    result[`readCurrentZezaze_${count}_unchanged_ms`] = median(Array.from({ length: runs }, () => time(() => reader.readCurrentZezazeNow('bench'))));
    result[`readTargets_one_${count}_ms`] = median(Array.from({ length: runs * 4 }, () => time(() => reader.readTargetsNow('bench', ['n500']))));
  }
  resetZezazeStore();
  const tasks = Array.from({ length: 50 }, (_, i) => ({
    ...createNode('exportImageNode', { x: i * 600, y: 0 }, {
      isGenerating: true,
      generationJobId: `job-${i}`,
      generationExternalTaskId: `task-${i}`,
      agentVNextGeneration: { actionId: `a${i}:0`, threadId: 't', providerTaskId: `task-${i}` },
    }),
    id: `img${i}`,
  }));
  useZezazeStore.getState().setZezazeData(tasks, []);
  let state = 0;
  const port = { ...imageResultPort, get: async () => ({ status: state++ % 2 === 0 ? 'queued' : 'running' }) };
  const monitor = new ImageResultMonitor(port, new ExternalReceiptStore(), Date.now, imageResultCompletion);
  const passes: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    await monitor.reconcile('bench', 't');
    passes.push(performance.now() - start);
  }
  result.syncPass_50_running_ms = median(passes);
  (window as unknown as { benchResult: unknown }).benchResult = result;
}

main().catch((error: unknown) => {
  (window as unknown as { benchResult: unknown }).benchResult = { error: String(error instanceof Error ? error.stack : error) };
});
