// Runs in the browser: on a 2,000-node canvas, the action executor's run of one
// approved note patch, and of one relative move whose placement tries its
// 1,024 nearest candidates (the reference sits inside a packed grid, so every
// one of them collides); medians of the runs. Leaves the figures on the window.
import { VNextZezazeActionExecutor } from '../agent/tools';
import { placeRelativeToReference } from '../agent/tools/validators/geometry';
import { createNoteDocument } from '../production';
import { createNode, resetZezazeStore, useProjectStore, useZezazeStore, type ZezazeNode } from '../zezaze';

const nodeCount = 2_000;
const runs = 9;
const columns = 50;
/** Boxes 100 wide, 10 apart: closer than the collision gap, so the grid has no free place. */
const pitch = 110;

function canvas(): ZezazeNode[] {
  const nodes = Array.from({ length: nodeCount - 1 }, (_, i) => ({
    ...createNode('textNode', { x: (i % columns) * pitch, y: Math.floor(i / columns) * pitch }, { ...createNoteDocument(`正文 ${i}`, 1), displayName: `n${i}` }),
    id: `n${i}`,
    measured: { width: 100, height: 100 },
  }));
  nodes.push({ ...createNode('textNode', { x: 0, y: 20_000 }, { ...createNoteDocument('移动我', 1), displayName: 'mover' }), id: 'mover', measured: { width: 100, height: 100 } });
  return nodes;
}

const median = (times: number[]) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)]!;
const signal = new AbortController().signal;

function facts(ids: string[], executor: VNextZezazeActionExecutor) {
  const port = (executor as unknown as { port: { readNode(p: string, id: string): { version: string } } }).port;
  return ids.map((id) => ({ id: `f-${id}`, scopeKind: 'zezaze', reference: id, version: port.readNode('p', id).version, value: {}, observedAt: 1 }));
}

function proposal(tool: string, operation: string, targets: string[], input: unknown, field: string, executor: VNextZezazeActionExecutor) {
  const read = facts(targets, executor);
  return {
    facts: read,
    conclusion: {
      conclusionId: `bench-${Math.random()}`,
      result: {
        kind: 'action-proposal',
        proposals: [
          {
            operation,
            targetIds: targets,
            targetVersions: read.map((f) => ({ targetId: f.reference, version: f.version })),
            toolIds: [tool],
            input,
            changeScope: targets.map((id) => ({ targetId: id, fields: [field] })),
            expectedChanges: [],
            forbiddenChanges: [],
            requiresConfirmation: false,
            requiredReceiptKinds: ['zezaze-mutation'],
          },
        ],
      },
    },
  };
}

const boundary = { allowedOperations: ['update'], forbiddenOperations: [], minExistingTargets: 1, maxExistingTargets: 1, constraints: [] };
const context = (factPackets: unknown[]) => ({ projectId: 'p', threadId: 't', turnId: 'u', factPackets: factPackets as never });

async function notePatchMs(): Promise<number> {
  const executor = new VNextZezazeActionExecutor();
  const target = 'n999';
  const data = useZezazeStore.getState().nodes.find((n) => n.id === target)!.data;
  const { facts: read, conclusion } = proposal('zezaze.note.patch', 'update', [target], { targetRevisionId: String(data.activeRevisionId), content: `改写 ${Math.random()}` }, 'content', executor);
  const started = performance.now();
  await executor.execute(context(read), conclusion, signal, boundary);
  return performance.now() - started;
}

async function relativeMove(): Promise<{ ms: number; outcome: string }> {
  const executor = new VNextZezazeActionExecutor();
  const reference = 'n1025';
  const version = facts([reference], executor)[0]!.version;
  const input = { placement: { referenceNodeId: reference, referenceVersion: version, direction: 'right', minimumGap: { unit: 'pixels', value: 0 } } };
  const { facts: read, conclusion } = proposal('zezaze.node.move', 'update', ['mover'], input, 'position', executor);
  const started = performance.now();
  const outcome = await executor.execute(context(read), conclusion, signal, boundary).then(
    (r) => `moved after ${String(r.receiptFacts[0]!.value.avoidedCollisionCount)} candidates`,
    (e: Error) => e.message,
  );
  return { ms: performance.now() - started, outcome };
}

async function main() {
  resetZezazeStore();
  useProjectStore.setState({ currentProjectId: 'p', currentProject: { id: 'p', name: 'bench' } as never });
  useZezazeStore.getState().setZezazeData(canvas(), []);
  const patches: number[] = [];
  const placements: number[] = [];
  const moves: number[] = [];
  let outcome = '';
  for (let i = 0; i < runs; i++) {
    patches.push(await notePatchMs());
    const move = await relativeMove();
    moves.push(move.ms);
    outcome = move.outcome;
    const started = performance.now();
    placeRelativeToReference(useZezazeStore.getState().nodes, 'mover', { kind: 'relative', referenceNodeId: 'n1025', referenceVersion: '', direction: 'right', minimumGap: { unit: 'pixels', value: 0 } });
    placements.push(performance.now() - started);
  }
  (window as unknown as { benchResult: unknown }).benchResult = { nodes: nodeCount, notePatchMs: median(patches), relativeMoveMs: median(moves),
    placementAloneMs: median(placements), relativeMoveOutcome: outcome };
}

main().catch((error: unknown) => ((window as unknown as { benchResult: unknown }).benchResult = { error: String(error instanceof Error ? error.stack : error) }));
