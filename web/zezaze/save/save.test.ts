// The save engine through the real bridge against an in-memory host: hashes,
// deltas, media pooling, the history codec, record parsing and the queue's
// state machine, including the faults it mends.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { ProjectRecord } from '../../shell/host';
import type { ZezazeEdge, ZezazeNode } from '../model/types';
import type { ProjectDocument } from '../projects/document';
import { deferred, installFakeHost, type FakeHost } from '../test/fakeHost';
import { runSaveScenario, saveScenarios } from '../test/saveScenarios';
import { computeProjectDelta, discardDeltaBaseline, fnv1a_base36, nodeFingerprint, nodeFingerprintText, setDeltaBaseline } from './fingerprint';
import { decodeProjectHistory, encodeProjectHistory } from './historyCodec';
import { poolMediaUrls } from './media';
import { buildSaveRequest, maxParsedHistoryLength, parseProjectRecord, pooledDocument, scanImagePool } from './record';
import {
  deleteProjectWhenIdle,
  noteProjectEdit,
  persistProjectNow,
  persistProjectWhileLeaving,
  placeholderDesignerJson,
  queueProjectPersist,
  queueViewportPersist,
  rememberStoredDesigner,
  resetSaveEngine,
  saveTiming,
  whenProjectSaved,
} from './saveEngine';

const node = (id: string, extra: Partial<ZezazeNode> = {}): ZezazeNode => ({
  id,
  type: 'textNode',
  position: { x: 0, y: 0 },
  data: { text: id },
  ...extra,
});
const edge = (id: string, source: string, target: string): ZezazeEdge => ({ id, source, target, type: 'disconnectableEdge' });

let seq = 0;
function doc(nodes: ZezazeNode[] = [], edges: ZezazeEdge[] = [], extra: Partial<ProjectDocument> = {}): ProjectDocument {
  return {
    id: 'p1',
    name: 'Film',
    createdAt: 1,
    updatedAt: ++seq,
    nodeCount: nodes.length,
    color: '',
    nodes,
    edges,
    viewport: { x: 0, y: 0, zoom: 1 },
    history: { past: [], future: [] },
    ...extra,
  };
}

let host: FakeHost;
beforeEach(() => {
  resetSaveEngine();
  discardDeltaBaseline('p1');
  host = installFakeHost();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('fingerprints', () => {
  it('hash UTF-16 code units with FNV-1a in base 36', () => {
    expect(fnv1a_base36('abc')).toBe('7aigaz');
    expect(fnv1a_base36('中')).toBe('b7cu2g');
    expect(nodeFingerprint(node('n', { position: { x: 10, y: 20 }, data: { text: 'a' } }))).toBe('sw5lm9');
    expect(fnv1a_base36('{"t":"textNode","p":[10,20],"d":{"text":"a"}}')).toBe('sw5lm9');
  });

  it('keeps a null member and leaves an absent one out', () => {
    const a = node('n', { width: null as unknown as number });
    expect(nodeFingerprint(a)).toBe(fnv1a_base36('{"t":"textNode","p":[0,0],"d":{"text":"n"},"w":null}'));
  });
});

describe('delta', () => {
  it('lists node inserts, deletes, then updates; edges in canvas order, then deletes', () => {
    setDeltaBaseline('p1', [node('a'), node('b'), node('c')], [edge('e1', 'a', 'b'), edge('e2', 'b', 'c')]);
    const delta = computeProjectDelta(
      'p1',
      [node('a', { position: { x: 5, y: 0 } }), node('c'), node('d')],
      [edge('e3', 'c', 'd'), { ...edge('e1', 'a', 'b'), data: { relations: [] } }],
      99,
    )!;
    expect(delta.nodeDeltas.map((d) => `${d.op}:${d.nodeId}`)).toEqual(['insert:d', 'delete:b', 'update:a']);
    expect(delta.edgeDeltas.map((d) => `${d.op}:${d.edgeId}`)).toEqual(['insert:e3', 'update:e1', 'delete:e2']);
    expect(delta.nodeDeltas[2]).toEqual({
      nodeId: 'a',
      op: 'update',
      positionX: 5,
      positionY: 0,
      width: null,
      height: null,
      parentId: null,
      parentIdChanged: true,
      dataJson: '{"text":"a"}',
    });
    expect(delta).toMatchObject({ projectId: 'p1', updatedAt: 99, nodeCount: 3 });
    // The baseline moved: the same graph again is no delta.
    expect(computeProjectDelta('p1', [node('a', { position: { x: 5, y: 0 } }), node('c'), node('d')], delta ? [edge('e3', 'c', 'd'), { ...edge('e1', 'a', 'b'), data: { relations: [] } }] : [], 100)).toBeUndefined();
  });

  // A type changed in place used to be lost: an update never writes the stored type.
  it('replaces a node whose type changed or whose size was removed', () => {
    setDeltaBaseline('p1', [node('a'), node('b', { width: 300, height: 200 })], []);
    const delta = computeProjectDelta('p1', [node('a', { type: 'imageNode' }), node('b')], [], 5)!;
    expect(delta.nodeDeltas.map((d) => `${d.op}:${d.nodeId}`)).toEqual(['delete:a', 'insert:a', 'delete:b', 'insert:b']);
    expect(delta.nodeDeltas[1]).toMatchObject({ op: 'insert', nodeType: 'imageNode' });
  });
});

describe('media pool', () => {
  it('pools each URL once and falls back per field for blob URLs', () => {
    const a = node('a', { data: { imageUrl: 'asset:1', videoUrl: 'blob:x', referenceImageUrl: 'blob:y', audioUrls: ['blob:z', 'https://a/1.mp3'] } });
    const b = node('b', { data: { imageUrl: 'asset:1', previewImageUrl: 'blob:q', frames: [{ imageUrl: 'data:image/png;base64,AA', thumbnailUrl: 'blob:t' }] } });
    const past = [{ nodes: [a], edges: [] }];
    const pooled = poolMediaUrls([a, b], { past, future: [] });
    expect(pooled.pool).toEqual(['asset:1', 'https://a/1.mp3', 'data:image/png;base64,AA']);
    expect(pooled.nodes[0]!.data).toEqual({ imageUrl: '__img_ref__:0', videoUrl: '', audioUrls: ['blob:z', '__img_ref__:1'] });
    expect(pooled.nodes[1]!.data).toEqual({ imageUrl: '__img_ref__:0', previewImageUrl: null, frames: [{ imageUrl: '__img_ref__:2', thumbnailUrl: '' }] });
    // The same node object in the history maps to the same pooled object.
    expect(pooled.history.past[0]!.nodes[0]).toBe(pooled.nodes[0]);
    expect(a.data.imageUrl).toBe('asset:1');
  });

  it('removes export paths but keeps the file names', () => {
    const a = node('a', {
      data: {
        lastLocalExport: { path: 'C:\\out\\shot.png', byteLength: 3 },
        lastHandoffExport: { directory: '/home/u/pkg-7', manifestPath: '/m', markdownPath: '/k' },
      },
    });
    const { nodes } = poolMediaUrls([a], { past: [], future: [] });
    expect(nodes[0]!.data).toEqual({ lastLocalExport: { byteLength: 3, fileName: 'shot.png' }, lastHandoffExport: { packageName: 'pkg-7' } });
  });
});

const record = (extra: Partial<ProjectRecord>): ProjectRecord => ({
  id: 'p1',
  name: 'Film',
  createdAt: 1,
  updatedAt: 2,
  nodeCount: 9,
  nodesJson: '[]',
  edgesJson: '[]',
  viewportJson: '{"x":1,"y":2,"zoom":0.5}',
  historyJson: '',
  designerJson: '',
  color: '',
  ...extra,
});

describe('history codec and record parsing', () => {
  it('stores snapshots as diffs with geometry and reads them back where and as they were', () => {
    const base = { nodes: [node('a'), node('b')], edges: [edge('e', 'a', 'b')] };
    const moved = { nodes: [node('a', { position: { x: 300, y: 40 }, width: 200 }), node('b'), node('c', { type: 'imageNode', position: { x: 7, y: 8 } })], edges: [] };
    const encoded = encodeProjectHistory([base, moved], []);
    expect(encoded.past[0]).toEqual({ nodes: [], edges: [] });
    expect(encoded.past[1]!.edges).toEqual([{ edgeId: 'e', type: 'removed' }]);
    const decoded = decodeProjectHistory(JSON.parse(JSON.stringify(encoded)))!;
    const back = decoded.past[1]!.nodes;
    expect(back.map((n) => [n.id, n.type, n.position, n.width])).toEqual([
      ['a', 'textNode', { x: 300, y: 40 }, 200],
      ['b', 'textNode', { x: 0, y: 0 }, undefined],
      ['c', 'imageNode', { x: 7, y: 8 }, undefined],
    ]);
  });

  it('reads diffs of older documents that carry data only', () => {
    const older = {
      version: 2,
      base: { nodes: [node('a', { position: { x: 9, y: 9 } })], edges: [] },
      past: [{ nodes: [{ nodeId: 'a', type: 'modified', data: { text: 'x' } }, { nodeId: 'z', type: 'added', data: { k: 1 } }], edges: [] }],
      future: [],
    };
    const past = decodeProjectHistory(older)!.past[0]!.nodes;
    expect(past).toEqual([
      { ...node('a', { position: { x: 9, y: 9 } }), data: { text: 'x' } },
      { id: 'z', type: 'exportImageNode', position: { x: 0, y: 0 }, data: { k: 1 } },
    ]);
  });

  it.each([
    ['older whole snapshots', { past: [{ nodes: [], edges: [] }], future: [] }, true],
    ['version 3', { version: 3, past: [], future: [] }, false],
    ['no stacks', { version: 2 }, false],
    ['a broken diff', { version: 2, base: { nodes: [], edges: [] }, past: [{ nodes: 'x' }], future: [] }, false],
  ])('decodes %s: %s', (_name, value, accepted) => {
    expect(decodeProjectHistory(value) !== undefined).toBe(accepted);
  });

  it('takes undecodable stacks unchanged and keeps only a well-formed agent change', () => {
    const whole = [{ nodes: [node('a')], edges: [] }];
    const change = { operationId: 'op', status: 'applied', before: { nodes: [], edges: [] }, after: { nodes: [], edges: [] }, extra: 1 };
    const parsed = parseProjectRecord(record({ historyJson: JSON.stringify({ past: [], future: whole, agentChange: change }) }));
    expect(parsed.history.future).toEqual(whole);
    expect(parsed.history.agentChange).toEqual({ operationId: 'op', status: 'applied', before: change.before, after: change.after });
    const v3 = parseProjectRecord(record({ historyJson: JSON.stringify({ version: 3, past: whole, future: [], agentChange: { ...change, status: 'x' } }) }));
    expect(v3.history).toEqual({ past: whole, future: [] });
  });

  it('never fails: each bad part takes its default; node count and legacy slots are recomputed', () => {
    const nodes = [node('n1'), node('img', { type: 'imageNode' })];
    const parsed = parseProjectRecord(
      record({ nodesJson: JSON.stringify(nodes), edgesJson: JSON.stringify([edge('e', 'n1', 'img')]), viewportJson: '{bad', historyJson: 'nope', decisionRecordsJson: '[1]' }),
    );
    expect(parsed.viewport).toEqual({ x: 0, y: 0, zoom: 1 });
    expect(parsed.nodeCount).toBe(2);
    expect(parsed.history).toEqual({ past: [], future: [] });
    expect(parsed.decisionRecords).toEqual([1]);
    expect(parsed.operationReceipts).toEqual([]);
    expect(parsed.edges[0]!.data?.inputSlot).toEqual({ kind: 'main-prompt', index: 0, transmit: true });
  });

  it('resolves pool references on load, with the field fallbacks', () => {
    const data = { imageUrl: '__img_ref__:99', videoUrl: '__img_ref__:99', previewImageUrl: '__img_ref__:x', thumbnailUrl: '__img_ref__:-1', audioUrl: '__img_ref__:1' };
    const parsed = parseProjectRecord(record({ nodesJson: JSON.stringify([node('a', { data })]), historyJson: JSON.stringify({ version: 2, base: { nodes: [], edges: [] }, past: [], future: [], imagePool: ['a', 'b', 'c'] }) }));
    expect(parsed.nodes[0]!.data).toEqual({ imageUrl: null, videoUrl: '', previewImageUrl: '__img_ref__:x', thumbnailUrl: '__img_ref__:-1', audioUrl: 'b' });
  });

  it('opens a too long history empty but resolves media through the scanned pool', () => {
    const pool = ['x]"\\[', 'asset:7'];
    const head = JSON.stringify({ imagePool: pool, past: [] }).slice(0, -1);
    const historyJson = `${head},"pad":"${'p'.repeat(maxParsedHistoryLength + 1 - head.length - 10)}"}`;
    expect(historyJson.length).toBe(maxParsedHistoryLength + 1);
    expect(scanImagePool(historyJson)).toEqual(pool);
    const parsed = parseProjectRecord(record({ historyJson, nodesJson: JSON.stringify([node('a', { data: { imageUrl: '__img_ref__:1' } })]) }));
    expect(parsed.history).toEqual({ past: [], future: [] });
    expect(parsed.nodes[0]!.data.imageUrl).toBe('asset:7');
  });

  it('writes the same history text when its work was done in steps first', () => {
    const graph = (texts: string[]) => ({ nodes: texts.map((t, i) => node(`n${i}`, { data: { text: t, imageUrl: `asset:${t}` } })), edges: [edge('e', 'n0', 'n1')] });
    const history = () => ({
      past: [graph(['a', 'b']), graph(['a', 'b2']), graph(['a3', 'b2', 'c'])],
      future: [graph(['a'])],
      agentChange: { operationId: 'op', status: 'applied' as const, before: graph(['x']), after: graph(['y', 'z']) },
    });
    const expected = buildSaveRequest(doc([], [], { history: history() })).historyText();
    const pooled = pooledDocument(doc([], [], { history: history() }));
    expect([...pooled.historySteps()].length).toBeGreaterThan(4);
    expect(pooled.historyText()).toBe(expected);
    // A diff kept against one base is not taken for another.
    const { past } = history();
    encodeProjectHistory(past.slice(1), []);
    expect(encodeProjectHistory(past, [])).toEqual(encodeProjectHistory(history().past, []));
  });

  it('caps the stored history at 12 steps each way', () => {
    const steps = Array.from({ length: 20 }, (_, i) => ({ nodes: [node(`n${i}`)], edges: [] }));
    const request = buildSaveRequest(doc([], [], { history: { past: steps, future: steps } }));
    const history = JSON.parse(request.historyText());
    expect(Object.keys(history)).toEqual(['version', 'base', 'past', 'future', 'imagePool']);
    expect(history.past).toHaveLength(12);
    expect(history.future).toHaveLength(12);
    expect(history.base.nodes[0].id).toBe('n8');
  });
});

const settle = () => vi.advanceTimersByTimeAsync(2_000);

describe('queued saves', () => {
  beforeEach(() => vi.useFakeTimers());

  it('saves a new project in full, then by delta (an unchanged history left out); an unchanged graph goes in full', async () => {
    rememberStoredDesigner('p1', '');
    queueProjectPersist(doc([node('a')]), { immediate: true });
    await settle();
    queueProjectPersist(doc([node('a'), node('b')]));
    await settle();
    queueProjectPersist(doc([node('a'), node('b')], [], { viewport: { x: 5, y: 5, zoom: 1 } }));
    await settle();
    expect(host.commands()).toEqual(['upsert_project_record_v2', 'upsert_project_delta', 'upsert_project_record_v2']);
    const delta = host.callsOf('upsert_project_delta')[0]!.args.payload as Record<string, unknown>;
    expect(delta.nodeDeltas).toEqual([expect.objectContaining({ nodeId: 'b', op: 'insert' })]);
    expect(Object.keys(delta)).toEqual([
      'projectId',
      'updatedAt',
      'nodeCount',
      'nodeDeltas',
      'edgeDeltas',
      'viewportJson',
      'decisionRecordsJson',
      'operationReceiptsJson',
    ]);
  });

  // The history's text holds the whole canvas; sending it with every delta while typing took the frame.
  describe('the undo history', () => {
    const a0 = node('a');
    const stepsOf = (...texts: string[]) => texts.map((text) => node('a', { data: { text } }));
    /** Documents of typed edits, each with the one before as its undo step. */
    function typed(texts: string[], extraNodes: ZezazeNode[] = []) {
      const lists = [[a0], ...stepsOf(...texts).map((n) => [n, ...extraNodes])];
      return texts.map((_, i) => doc(lists[i + 1], [], { history: { past: lists.slice(0, i + 1).map((nodes) => ({ nodes, edges: [] })), future: [] } }));
    }
    const deltas = () => host.callsOf('upsert_project_delta').map((c) => c.args.payload as { nodeDeltas: unknown[]; historyJson?: string });
    const storedPast = () => JSON.parse(host.projects.get('p1')!.historyJson).past.length as number;
    /** Past the debounce and the idle wait, well within the history's pause. */
    const nextKey = () => vi.advanceTimersByTimeAsync(saveTiming.projectDebounceMs + saveTiming.idleFallbackMs + 20);

    beforeEach(async () => {
      rememberStoredDesigner('p1', '');
      queueProjectPersist(doc([a0]), { immediate: true });
      await settle();
    });

    it('is left out of queued deltas while edits go on and follows alone once they pause', async () => {
      for (const d of typed(['t', 'ty', 'typ'])) {
        queueProjectPersist(d);
        await nextKey();
      }
      expect(deltas().map((d) => [d.nodeDeltas.length, d.historyJson])).toEqual([
        [1, undefined],
        [1, undefined],
        [1, undefined],
      ]);
      expect(host.projects.get('p1')!.historyJson).not.toContain('typ');
      let saved = false;
      void whenProjectSaved('p1').then(() => (saved = true));
      await vi.advanceTimersByTimeAsync(saveTiming.historySettleMs - 50);
      expect(saved).toBe(false);
      // An edit the canvas has not queued yet (it waits for its own pause) puts it off again.
      noteProjectEdit('p1');
      await vi.advanceTimersByTimeAsync(100);
      expect(deltas()).toHaveLength(3);
      await settle();
      expect(saved).toBe(true);
      expect(deltas().at(-1)).toMatchObject({ nodeDeltas: [], edgeDeltas: [] });
      expect(storedPast()).toBe(3);
      // Read back, the project undoes to the first text.
      const reopened = parseProjectRecord(host.record('p1')!);
      expect(reopened.history.past.map((s) => s.nodes[0]!.data.text)).toEqual(['a', 't', 'ty']);
      expect(host.commands().filter((c) => c.startsWith('upsert_'))).toHaveLength(5);
    });

    it.each([
      ['a changed media pool (nodes name it by index)', typed(['t'], [node('img', { type: 'imageNode', data: { imageUrl: 'asset:x' } })]), 0],
      ['edits going on past the longest delay', typed(['t', 'ty']), saveTiming.historyMaxDeferMs],
    ])('goes with the delta at once for %s', async (_case, docs, gap) => {
      for (const d of docs) {
        queueProjectPersist(d);
        await nextKey();
        vi.setSystemTime(Date.now() + gap);
      }
      expect(deltas().at(-1)!.historyJson).toBeDefined();
      expect(deltas().at(-1)!.nodeDeltas).not.toHaveLength(0);
    });

    it('goes with the save sent as the page goes away', async () => {
      const [first, second] = typed(['t', 'ty']);
      queueProjectPersist(first!);
      await nextKey();
      expect(deltas().at(-1)!.historyJson).toBeUndefined();
      persistProjectWhileLeaving(second!);
      expect(deltas().at(-1)!.historyJson).toBeDefined();
      await settle();
      expect(storedPast()).toBe(2);
    });
  });

  it('sends only the latest of two documents queued within the debounce, and one queued during a save right after it', async () => {
    rememberStoredDesigner('p1', '');
    queueProjectPersist(doc([node('a')]));
    await vi.advanceTimersByTimeAsync(100);
    queueProjectPersist(doc([node('b')]));
    await settle();
    expect(host.callsOf('upsert_project_record_v2')).toHaveLength(1);
    expect((host.callsOf('upsert_project_record_v2')[0]!.args.nodes as { nodeId: string }[])[0]!.nodeId).toBe('b');

    const gate = deferred();
    host.on('upsert_project_delta', () => gate.promise);
    queueProjectPersist(doc([node('b'), node('c')]));
    await settle();
    queueProjectPersist(doc([node('b'), node('c'), node('d')]));
    await settle();
    expect(host.callsOf('upsert_project_delta')).toHaveLength(1);
    gate.resolve(null);
    await settle();
    expect(host.callsOf('upsert_project_delta')).toHaveLength(2);
  });

  it('falls back to a full save when a queued delta fails, and discards the baseline when that fails too', async () => {
    rememberStoredDesigner('p1', '');
    queueProjectPersist(doc([node('a')]), { immediate: true });
    await settle();
    host.on('upsert_project_delta', () => Promise.reject('locked'));
    host.on('upsert_project_record_v2', () => Promise.reject('locked'));
    queueProjectPersist(doc([node('a'), node('b')]));
    await settle();
    expect(host.commands().slice(1)).toEqual(['upsert_project_delta', 'upsert_project_record_v2']);
    host.handlers.clear();
    queueProjectPersist(doc([node('a'), node('b'), node('c')]));
    await settle();
    expect(host.commands().at(-1)).toBe('upsert_project_record_v2');
  });

  // Queued saves used to write an empty placeholder over the stored designer document.
  it('keeps the stored designer document', async () => {
    await persistProjectNow(doc([node('a')])).catch(() => undefined);
    host.projects.get('p1')!.designerJson = '{"activeDomain":"video"}';
    resetSaveEngine();
    discardDeltaBaseline('p1');
    queueProjectPersist(doc([node('a'), node('b')]));
    await settle();
    queueProjectPersist(doc([node('a'), node('c')]));
    await settle();
    expect(host.commands()).toContain('upsert_project_delta');
    expect(host.projects.get('p1')!.designerJson).toBe('{"activeDomain":"video"}');
    expect(JSON.stringify(host.calls)).not.toContain(JSON.stringify(placeholderDesignerJson).slice(1, -1));
  });

  // The immediate save used to run beside a queued one, so the two could land in either order.
  it('serialises the immediate save with the queued saves of the project', async () => {
    rememberStoredDesigner('p1', '');
    queueProjectPersist(doc([node('a')]), { immediate: true });
    await settle();
    const gates = [deferred(), deferred(), deferred()];
    let n = 0;
    const sent: string[] = [];
    host.on('upsert_project_delta', (args) => {
      const payload = args.payload as { nodeDeltas: { nodeId: string }[] };
      sent.push(payload.nodeDeltas.map((d) => d.nodeId).join());
      return gates[n++]!.promise;
    });
    queueProjectPersist(doc([node('a'), node('b')]));
    await settle();
    const now = persistProjectNow(doc([node('a'), node('b'), node('c')]));
    await settle();
    queueProjectPersist(doc([node('a'), node('b'), node('c'), node('d')]));
    await settle();
    expect(sent).toEqual(['b']);
    gates[0]!.resolve(null);
    await settle();
    expect(sent).toEqual(['b', 'c']);
    gates[1]!.resolve(null);
    await now;
    await settle();
    expect(sent).toEqual(['b', 'c', 'd']);
    gates[2]!.resolve(null);
    await settle();
    expect(host.maxActive).toBe(1);
    await expect(whenProjectSaved('p1')).resolves.toBeUndefined();
  });

  // The page's last edit used to wait for the lane and leave after the page, without keepalive, and be cancelled.
  describe('as the page goes away', () => {
    const storedTexts = () => host.projects.get('p1')!.nodes.map((r) => JSON.parse(String(r.dataJson)).text as string);

    it.each([
      ['waits for an idle moment', false],
      ['is with the host', true],
    ])('sends the last document at once, outliving the page, while a queued save %s', async (_when, sent) => {
      rememberStoredDesigner('p1', '');
      queueProjectPersist(doc([node('a')]), { immediate: true });
      await settle();
      // The host stores the first delta at once and answers it only when the test says so.
      const answer = deferred();
      host.on('upsert_project_delta', async (args) => {
        const stored = host.builtIn('upsert_project_delta', args);
        if (host.callsOf('upsert_project_delta').length === 1) await answer.promise;
        return stored;
      });
      queueProjectPersist(doc([node('a', { data: { text: 'edit 1' } })]));
      await vi.advanceTimersByTimeAsync(saveTiming.projectDebounceMs);
      if (sent) await vi.advanceTimersByTimeAsync(saveTiming.idleTimeoutMs);
      expect(host.callsOf('upsert_project_delta')).toHaveLength(sent ? 1 : 0);
      const before = host.calls.length;
      persistProjectWhileLeaving(doc([node('a', { data: { text: 'edit 2' } })]));
      const leaving = host.calls.slice(before);
      expect(leaving).toEqual([expect.objectContaining({ cmd: 'upsert_project_delta', keepalive: true })]);
      answer.resolve(null);
      await settle();
      expect(host.calls.filter((c) => c.cmd.startsWith('upsert_')).at(-1)).toBe(leaving[0]);
      expect(storedTexts()).toEqual(['edit 2']);
      await expect(whenProjectSaved('p1')).resolves.toBeUndefined();
    });

    // A queued save works in slices once its idle wait ends; the page may go away between two of them.
    it('gives way to the leaving save when the page goes away while a queued save works in slices', async () => {
      rememberStoredDesigner('p1', '');
      queueProjectPersist(doc([node('a')]), { immediate: true });
      await settle();
      const budget = saveTiming.sliceBudgetMs;
      saveTiming.sliceBudgetMs = 0;
      try {
        const steps = [node('a', { data: { text: 'step 1' } }), node('a', { data: { text: 'step 2' } })].map((n) => ({ nodes: [n], edges: [] }));
        // A new media pool carries the history, so the save has its text to write in slices too.
        queueProjectPersist(doc([node('a', { data: { text: 'queued', imageUrl: 'asset:1' } })], [], { history: { past: steps, future: [] } }));
        await vi.advanceTimersByTimeAsync(saveTiming.projectDebounceMs + saveTiming.idleFallbackMs - 1);
        await vi.advanceTimersToNextTimerAsync();
        expect(host.callsOf('upsert_project_delta')).toHaveLength(0);
        persistProjectWhileLeaving(doc([node('a', { data: { text: 'left' } })]));
        await settle();
      } finally {
        saveTiming.sliceBudgetMs = budget;
      }
      expect(host.callsOf('upsert_project_delta')).toHaveLength(1);
      expect(storedTexts()).toEqual(['left']);
    });

    // A save runs while the user may be typing: its slices take the page's idle moments and end when a key waits.
    it.each([
      { waiting: 'no input', inputPending: false, slicesAtLeast: 1, slicesAtMost: 3 },
      { waiting: 'a key', inputPending: true, slicesAtLeast: 5, slicesAtMost: Infinity },
    ])('works on a queued save only in idle moments, each ending early while $waiting waits', async ({ inputPending, slicesAtLeast, slicesAtMost }) => {
      rememberStoredDesigner('p1', '');
      queueProjectPersist(doc([node('a')]), { immediate: true });
      await settle();
      const idle: ((deadline: IdleDeadline) => void)[] = [];
      vi.stubGlobal('requestIdleCallback', (run: (deadline: IdleDeadline) => void) => idle.push(run));
      vi.stubGlobal('navigator', { scheduling: { isInputPending: () => inputPending } });
      try {
        const steps = ['1', '2', '3', '4', '5'].map((text) => ({ nodes: [node('a', { data: { text } })], edges: [] }));
        // A new media pool carries the history, so the save has its text to write in slices.
        queueProjectPersist(doc([node('a', { data: { text: 'queued', imageUrl: 'asset:1' } })], [], { history: { past: steps, future: [] } }));
        await settle();
        let moments = 0;
        while (idle.length > 0) {
          expect(host.callsOf('upsert_project_delta')).toHaveLength(0);
          idle.shift()!({ didTimeout: false, timeRemaining: () => 50 });
          moments++;
          await settle();
        }
        expect(host.callsOf('upsert_project_delta')).toHaveLength(1);
        // The wait for the first idle moment, then the slices.
        expect(moments - 1).toBeGreaterThanOrEqual(slicesAtLeast);
        expect(moments - 1).toBeLessThanOrEqual(slicesAtMost);
      } finally {
        vi.unstubAllGlobals();
      }
      expect(storedTexts()).toEqual(['queued']);
    });

    it('queues the document again in full when the leaving save fails and the page stays', async () => {
      rememberStoredDesigner('p1', '');
      queueProjectPersist(doc([node('a')]), { immediate: true });
      await settle();
      host.on('upsert_project_delta', () => Promise.reject('locked'));
      persistProjectWhileLeaving(doc([node('a'), node('b')]));
      await settle();
      expect(host.commands().slice(1)).toEqual(['upsert_project_delta', 'upsert_project_record_v2']);
      expect(host.projects.get('p1')!.nodes.map((r) => r.nodeId)).toEqual(['a', 'b']);
    });

    it('numbers each save as its request leaves, so the host runs the leaving save after the one still with it', async () => {
      rememberStoredDesigner('p1', '');
      queueProjectPersist(doc([node('a')]), { immediate: true });
      await settle();
      const gate = deferred();
      host.on('upsert_project_delta', () => gate.promise);
      queueProjectPersist(doc([node('a', { data: { text: 'edit 1' } })]), { immediate: true });
      await settle();
      persistProjectWhileLeaving(doc([node('a', { data: { text: 'edit 2' } })]));
      const orders = host.calls.filter((c) => c.cmd.startsWith('upsert_')).map((c) => c.args.saveOrder as { session: string; sequence: number });
      expect(orders.map((o) => o.sequence)).toEqual([1, 2, 3]);
      expect(new Set(orders.map((o) => o.session)).size).toBe(1);
      gate.resolve(null);
      await settle();
      // A new page numbers its saves from 1 in a session of its own.
      resetSaveEngine();
      await persistProjectNow(doc([node('b')]));
      const next = host.calls.at(-1)!.args.saveOrder as { session: string; sequence: number };
      expect(next.sequence).toBe(1);
      expect(next.session).not.toBe(orders[0]!.session);
    });
  });

  it('rejects an immediate save with the host text', async () => {
    host.on('upsert_project_record_v2', () => Promise.reject('disk full'));
    rememberStoredDesigner('p1', '');
    await expect(persistProjectNow(doc([node('a')]))).rejects.toMatchObject({ message: 'disk full' });
  });

  it('does not delete a project whose save stays with the host for more than 800 ms', async () => {
    rememberStoredDesigner('p1', '');
    const gate = deferred();
    host.on('upsert_project_record_v2', () => gate.promise);
    queueProjectPersist(doc([node('a')]), { immediate: true });
    const deleting = deleteProjectWhenIdle('p1');
    await vi.advanceTimersByTimeAsync(900);
    await deleting;
    expect(host.callsOf('delete_project_record')).toHaveLength(0);
    gate.resolve(null);
    await settle();
    await deleteProjectWhenIdle('p1');
    expect(host.callsOf('delete_project_record')).toHaveLength(1);
  });

  it('saves the viewport after 280 ms, only the latest', async () => {
    queueViewportPersist('p1', { x: 1, y: 1, zoom: 1 });
    await vi.advanceTimersByTimeAsync(200);
    queueViewportPersist('p1', { x: 2, y: 3, zoom: 1 });
    await vi.advanceTimersByTimeAsync(279);
    expect(host.calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.callsOf('update_project_viewport_record').map((c) => c.args.viewportJson)).toEqual(['{"x":2,"y":3,"zoom":1}']);
  });
});

describe('fingerprint text', () => {
  it.each([
    ['a plain node', node('n', { position: { x: 10, y: 20 }, data: { text: 'a' } })],
    ['size and parent', node('n', { width: 1.5, height: 0, parentId: 'g' })],
    ['nulls', node('n', { width: null as never, parentId: null as never, data: undefined as never })],
    ['odd coordinates', node('n', { position: { x: Number.NaN, y: -0 } as never })],
    ['no type', { ...node('n'), type: undefined } as unknown as ZezazeNode],
  ])('matches JSON.stringify for %s', (_name, n) => {
    const expected = JSON.stringify({ t: n.type, p: [n.position?.x, n.position?.y], d: n.data, w: n.width, h: n.height, pid: n.parentId });
    expect(nodeFingerprintText(n)).toBe(expected);
  });
});

describe('save scenarios (also run against a served host)', () => {
  it.each(saveScenarios.map((s, i) => [s.name, s, i] as const))('%s', async (_name, scenario, index) => {
    const { stored, expected } = await runSaveScenario(scenario, `scenario-${index}`);
    expect(stored).toEqual(expected);
    // The first save of a project goes whole, every later one as a delta.
    expect(host.commands().filter((c) => c.startsWith('upsert_'))).toEqual(
      scenario.saves.map((_, i) => (i === 0 ? 'upsert_project_record_v2' : 'upsert_project_delta')),
    );
  });
});
