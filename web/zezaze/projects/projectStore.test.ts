// The project store against the in-memory host through the real bridge and
// the real canvas store and session: open, create, close and switch, saves of
// the open project, background work of an open, trash and receipts.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { NotInTrashError } from '../../shell/errors';
import { discardDeltaBaseline } from '../save/fingerprint';
import { resetSaveEngine } from '../save/saveEngine';
import { useSaveStatusStore } from '../save/saveStatus';
import { startZezazeSession } from '../session/projectSession';
import { resetZezazeStore, useZezazeStore } from '../store/zezazeStore';
import { deferred, installFakeHost, type FakeHost } from '../test/fakeHost';
import { canvasProjectId } from './canvasOwner';
import { initialProjectState, useProjectStore } from './projectStore';

const projects = () => useProjectStore.getState();
const canvas = () => useZezazeStore.getState();

let host: FakeHost;
let stopSession: () => void;
/** Frames run on the next timer turn, so a test can wait for the canvas to be ready. */
const frame = (run: () => void) => setTimeout(run, 0) as unknown as number;
const startSession = () => startZezazeSession({ frame, cancelFrame: (h) => clearTimeout(h) });
const startWithView = () => {
  const session = startSession();
  session.attachView({ applyViewport: () => undefined });
  return session.stop;
};

beforeEach(() => {
  resetSaveEngine();
  resetZezazeStore();
  useProjectStore.setState(initialProjectState());
  host = installFakeHost();
  stopSession = startWithView();
});
afterEach(() => {
  stopSession();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const settle = async (ms = 3_000) => {
  if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(ms);
  else await new Promise((r) => setTimeout(r, 0));
};

async function createWithNodes(name: string, count: number) {
  const id = await projects().createProject(name);
  await settle();
  for (let i = 0; i < count; i++) canvas().addNode('textNode', { x: i * 600, y: 0 }, { displayName: `${name}-${i}` });
  return id;
}

describe('opening and saving', () => {
  beforeEach(() => vi.useFakeTimers());

  it('saves the canvas after edits and finds the same graph and undo history after reopening', async () => {
    const id = await createWithNodes('Film', 2);
    canvas().onNodesChange([{ type: 'position', id: canvas().nodes[0]!.id, position: { x: 123, y: 45 }, dragging: false }]);
    await settle();
    expect(host.commands()).toContain('upsert_project_delta');
    const graph = canvas().nodes.map((n) => [n.id, n.type, n.position, n.data.displayName]);
    await projects().closeProject();
    expect(canvasProjectId()).toBeNull();
    resetZezazeStore();
    discardDeltaBaseline(id);

    await projects().openProject(id);
    await settle();
    expect(projects().isOpeningProject).toBe(false);
    expect(canvas().nodes.map((n) => [n.id, n.type, n.position, n.data.displayName])).toEqual(graph);
    expect(canvas().history.past).toHaveLength(3);
    // Undo after reopening restores the position from before the drag, not the position of the oldest step.
    canvas().undo();
    expect(canvas().nodes[0]!.position).toEqual({ x: 0, y: 0 });
    expect(canvas().nodes).toHaveLength(2);
    canvas().undo();
    expect(canvas().nodes).toHaveLength(1);
  });

  it('keeps the opening state until the canvas is ready for that project', async () => {
    const id = await createWithNodes('A', 1);
    await projects().closeProject();
    const gate = deferred();
    host.on('get_project_record', async (args) => {
      await gate.promise;
      return host.record(String(args.projectId));
    });
    const opening = projects().openProject(id);
    expect(projects()).toMatchObject({ isOpeningProject: true, openingProjectId: id });
    gate.resolve(null);
    await opening;
    expect(projects().isOpeningProject).toBe(true);
    await settle();
    expect(projects()).toMatchObject({ isOpeningProject: false, openingProjectId: null, currentProjectId: id });
  });

  // The canvas view loads after the app starts; the session must not wait for it to save.
  it('saves edits made before the canvas view mounts, and stays opening until a view shows the viewport', async () => {
    stopSession();
    const session = startSession();
    stopSession = session.stop;
    const id = await createWithNodes('Early', 1);
    await projects().closeProject();
    await projects().openProject(id);
    await settle();
    expect(projects()).toMatchObject({ isOpeningProject: true, openingProjectId: id });
    canvas().addNode('textNode', { x: 2000, y: 0 });
    await settle();
    expect(host.projects.get(id)!.nodes).toHaveLength(2);

    const shown: unknown[] = [];
    const detach = session.attachView({ applyViewport: (viewport) => shown.push(viewport) });
    expect(shown).toEqual([canvas().currentViewport]);
    await settle();
    expect(projects()).toMatchObject({ isOpeningProject: false, currentProjectId: id });

    // A view mounted again shows where the canvas was moved to, and edits keep saving.
    detach();
    canvas().setViewportState({ x: 40, y: -10, zoom: 2 });
    session.attachView({ applyViewport: (viewport) => shown.push(viewport) });
    expect(shown.at(-1)).toEqual({ x: 40, y: -10, zoom: 2 });
    canvas().addNode('textNode', { x: 3000, y: 0 });
    await settle();
    expect(host.projects.get(id)!.nodes).toHaveLength(3);
  });

  it('makes only the second of two quick opens current, and a create wins over an open in flight', async () => {
    const a = await createWithNodes('A', 1);
    const b = await createWithNodes('B', 1);
    await projects().closeProject();
    const gates = new Map([a, b].map((id) => [id, deferred()]));
    host.on('get_project_record', async (args) => {
      await gates.get(String(args.projectId))!.promise;
      return host.record(String(args.projectId));
    });
    const first = projects().openProject(a);
    const second = projects().openProject(b);
    gates.get(b)!.resolve(null);
    await second;
    gates.get(a)!.resolve(null);
    await first;
    expect(projects().currentProjectId).toBe(b);

    gates.set(a, deferred());
    const third = projects().openProject(a);
    const created = await projects().createProject('C');
    gates.get(a)!.resolve(null);
    await third;
    expect(projects().currentProjectId).toBe(created);
  });

  // Opening or creating another project used to drop the open one's unsaved edits.
  it('saves the open project before opening or creating another', async () => {
    const a = await createWithNodes('A', 1);
    const b = await createWithNodes('B', 0);
    await projects().openProject(a);
    await settle();
    canvas().addNode('textNode', { x: 2000, y: 0 });
    await projects().openProject(b);
    await settle();
    expect(host.projects.get(a)!.nodes).toHaveLength(2);
    canvas().addNode('textNode');
    await projects().createProject('C');
    await settle();
    expect(host.projects.get(b)!.nodes).toHaveLength(1);
  });

  it('saves an edit still waiting for its timer when the canvas view goes away', async () => {
    const a = await createWithNodes('A', 1);
    canvas().addNode('textNode', { x: 2000, y: 0 });
    stopSession();
    await settle();
    expect(host.projects.get(a)!.nodes).toHaveLength(2);
    stopSession = startWithView();
    await settle();
    expect(canvas().nodes).toHaveLength(2);
  });

  // The background work of an overtaken open used to write into whatever project the canvas showed.
  it('lets an overtaken open write nothing into the project now shown', async () => {
    const seed = (id: string, imageUrl: string | null) =>
      host.answer('upsert_project_record_v2', {
        projectId: id,
        name: id,
        createdAt: 1,
        updatedAt: 1,
        nodeCount: 1,
        viewportJson: '{}',
        historyJson: '',
        designerJson: '',
        color: '',
        decisionRecordsJson: '[]',
        operationReceiptsJson: '[]',
        // B was made from A, so their nodes share ids.
        nodes: [{ nodeId: 'x', nodeType: 'uploadNode', positionX: 0, positionY: 0, dataJson: JSON.stringify({ imageUrl }) }],
        edges: [],
      });
    await seed('a', 'data:image/png;base64,AAAA');
    await seed('b', null);
    Object.defineProperty(window, '__VZ_HOST__', { value: {}, configurable: true });
    const persisted = deferred<string>();
    host.on('persist_image_source', () => persisted.promise);
    await projects().openProject('a');
    await projects().openProject('b');
    await settle();
    persisted.resolve('asset:late');
    await settle();
    delete (window as { __VZ_HOST__?: unknown }).__VZ_HOST__;
    expect(projects().currentProjectId).toBe('b');
    expect(canvas().nodes[0]!.data.imageUrl).toBeNull();
    expect(host.projects.get('b')!.nodes[0]!.dataJson).toBe('{"imageUrl":null}');
  });

  // Two 5 MiB images go through every save and load step: seconds alone, much longer beside other suites.
  it('persists inline images up to the limit after an open', { timeout: 120_000 }, async () => {
    const small = `data:image/png;base64,${'A'.repeat(5_242_880 - 22)}`;
    const large = `${small}A`;
    const id = await projects().createProject('A');
    await settle();
    canvas().addNode('uploadNode', { x: 0, y: 0 }, { imageUrl: small });
    canvas().addNode('uploadNode', { x: 900, y: 0 }, { imageUrl: large });
    await settle();
    await projects().closeProject();
    Object.defineProperty(window, '__VZ_HOST__', { value: {}, configurable: true });
    host.on('persist_image_source', () => 'asset:stored');
    await projects().openProject(id);
    await settle();
    delete (window as { __VZ_HOST__?: unknown }).__VZ_HOST__;
    expect(canvas().nodes.map((n) => (n.data.imageUrl as string).slice(0, 12))).toEqual(['asset:stored', 'data:image/p']);
  });

  it('queues nothing for an unchanged document or a viewport move below the threshold', async () => {
    await createWithNodes('A', 1);
    await settle();
    const before = host.calls.length;
    const doc = projects().currentProject!;
    projects().saveCurrentProject(doc.nodes, doc.edges, doc.viewport, doc.history);
    projects().saveCurrentProjectViewport({ ...doc.viewport, zoom: doc.viewport.zoom + 0.0005 });
    await settle();
    expect(host.calls.length).toBe(before);
    projects().saveCurrentProjectViewport({ ...doc.viewport, zoom: doc.viewport.zoom + 0.002 });
    await settle();
    expect(host.callsOf('update_project_viewport_record')).toHaveLength(1);
  });

  it('keeps a colour set on the open project through its close, and a rename through a delta', async () => {
    const id = await createWithNodes('A', 1);
    await settle();
    projects().updateProjectColor(id, '#ef4444');
    canvas().addNode('textNode');
    await projects().renameProject(id, 'Renamed');
    await projects().closeProject();
    await settle();
    expect(host.callsOf('rename_project_record').map((c) => c.args.name)).toEqual(['Renamed']);
    expect(projects().projects[0]).toMatchObject({ name: 'Renamed', color: '#ef4444' });
  });
});

describe('trash and receipts', () => {
  it('stores one receipt per operation id and rejects with the host text', async () => {
    await createWithNodes('A', 0);
    await settle();
    const receipt = { operationId: 'op-1', status: 'committed' };
    await projects().recordMainBrainOperationReceipt([], [], receipt);
    await projects().recordMainBrainOperationReceipt([], [], receipt);
    expect(projects().currentProject!.operationReceipts).toEqual([receipt]);
    host.on('upsert_project_delta', () => Promise.reject('database is locked'));
    host.on('upsert_project_record_v2', () => Promise.reject('database is locked'));
    await expect(projects().recordProjectApproval([], [], { id: 'd' }, { operationId: 'op-2' })).rejects.toMatchObject({ message: 'database is locked' });
    expect(projects().currentProject!.decisionRecords ?? []).toEqual([]);
  });

  // A failed move to the trash used to delete the project for good.
  it('leaves a project in place when the move to the trash fails', async () => {
    const id = await createWithNodes('A', 0);
    await settle();
    host.on('soft_delete_project', () => Promise.reject('no such column: deleted_at'));
    await expect(projects().deleteProject(id)).rejects.toMatchObject({ message: 'no such column: deleted_at' });
    await settle();
    expect(host.callsOf('delete_project_record')).toHaveLength(0);
    expect(projects().projects.map((p) => p.id)).toEqual([id]);
  });

  it('trashes, lists, restores without a colour, and deletes for good', async () => {
    const id = await createWithNodes('A', 0);
    await settle();
    projects().updateProjectColor(id, '#22c55e');
    await projects().deleteProject(id);
    expect(projects()).toMatchObject({ projects: [], currentProjectId: null, currentProject: null });
    await projects().loadDeletedProjects();
    expect(projects().deletedProjects.map((p) => p.id)).toEqual([id]);
    await projects().restoreProject(id);
    expect(projects().projects[0]).toMatchObject({ id, color: '' });
    await projects().deleteProject(id);
    await projects().loadDeletedProjects();
    await projects().permanentlyDeleteProject(id);
    expect(projects().deletedProjects).toEqual([]);
  });

  // The host answers a restore of a project no longer in the trash as done; the list once got a project
  // that opened to nothing.
  it('says a project deleted for good after the trash was loaded is not in the trash, and lists nothing', async () => {
    const id = await createWithNodes('A', 0);
    await settle();
    await projects().deleteProject(id);
    await projects().loadDeletedProjects();
    host.projects.delete(id); // deleted for good elsewhere
    await expect(projects().restoreProject(id)).rejects.toBeInstanceOf(NotInTrashError);
    expect(host.callsOf('restore_project')).toHaveLength(1);
    expect(projects()).toMatchObject({ projects: [], deletedProjects: [] });
  });

  it('loads the list once, newest first, and marks it loaded even when loading fails', async () => {
    host.on('list_project_summaries', () => [
      { id: 'old', name: 'o', createdAt: 1, updatedAt: 1, nodeCount: 0, color: '', extra: 1 },
      { id: 'new', name: 'n', createdAt: 1, updatedAt: 9, nodeCount: 0, color: '' },
    ]);
    await projects().hydrate();
    await projects().hydrate();
    expect(projects().projects.map((p) => p.id)).toEqual(['new', 'old']);
    expect(host.callsOf('list_project_summaries')).toHaveLength(1);
    useProjectStore.setState(initialProjectState());
    host.on('list_project_summaries', () => Promise.reject('no db'));
    await projects().hydrate();
    expect(projects()).toMatchObject({ isHydrated: true, projects: [], listProblem: { kind: 'failed', message: 'no db' } });
  });

  // A damaged store's failed list read as "no projects", so the user started afresh and lost every save unseen.
  it('tells a store it cannot read, or a newer one, from no projects, with the file the host kept', async () => {
    const path = '/home/u/Documents/Vellumora Vurevo/data/projects.db';
    for (const [text, problem] of [
      [`PROJECT_STORE_UNREADABLE: Failed to read journal_mode: file is not a database (file: ${path})`, { kind: 'unreadable', path }],
      [`PROJECT_STORE_NEWER: The database was written by a newer version of the app (store version 99; this version knows up to 0) and was left unchanged (file: ${path})`, { kind: 'newer', path, version: 99 }],
    ] as const) {
      useProjectStore.setState(initialProjectState());
      host.on('list_project_summaries', () => Promise.reject(text));
      await projects().hydrate();
      expect(projects().listProblem).toMatchObject(problem);
      host.on('list_project_summaries', () => []);
      await projects().forceHydrate();
      expect(projects().listProblem).toBeNull();
    }
  });
});

describe('a failed save', () => {
  beforeEach(() => vi.useFakeTimers());

  it('is shown for its project until a later save of it succeeds', async () => {
    const failed = () => useSaveStatusStore.getState().failed;
    let refuse = true;
    for (const cmd of ['upsert_project_delta', 'upsert_project_record_v2']) {
      host.on(cmd, (args) => (refuse ? Promise.reject('Failed to read journal_mode: file is not a database') : host.builtIn(cmd, args)));
    }
    const id = await createWithNodes('Lost', 1);
    await settle();
    expect(failed()[id]).toBe('Failed to read journal_mode: file is not a database');
    canvas().addNode('textNode', { x: 900, y: 0 });
    await settle();
    expect(failed()[id]).toBeDefined();
    refuse = false;
    canvas().addNode('textNode', { x: 1800, y: 0 });
    await settle();
    expect(failed()[id]).toBeUndefined();
    expect(host.projects.get(id)?.nodes).toHaveLength(3);
  });
});
