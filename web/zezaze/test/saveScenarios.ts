// One table of save scenarios for both hosts: each is a run of documents saved
// one after another (the first in full, then deltas), and what reading the
// project back must give: the last document's graph, viewport and media. The
// unit suite runs it against the fake host, the end-to-end suite against a
// served host.
import { projectCommands } from '../../shell/host';
import type { ZezazeEdge, ZezazeNode } from '../model/types';
import type { ProjectDocument } from '../projects/document';
import { discardDeltaBaseline } from '../save/fingerprint';
import { parseProjectRecord } from '../save/record';
import { persistProjectNow, rememberStoredDesigner } from '../save/saveEngine';

const text = (id: string, x = 0, data: Record<string, unknown> = {}): ZezazeNode => ({
  id,
  type: 'textNode',
  position: { x, y: 0 },
  width: 240,
  height: 160,
  data: { displayName: id, ...data },
});
const upload = (id: string, imageUrl: string, x = 0): ZezazeNode => ({
  id,
  type: 'uploadNode',
  position: { x, y: 300 },
  width: 240,
  height: 240,
  data: { displayName: id, imageUrl, previewImageUrl: imageUrl },
});
const edge = (id: string, source: string, target: string): ZezazeEdge => ({ id, source, target, type: 'disconnectableEdge', data: {} });
const group = (id: string): ZezazeNode => ({
  id,
  type: 'groupNode',
  position: { x: 0, y: 600 },
  width: 720,
  height: 400,
  style: { width: 720, height: 400 },
  data: { label: id, isCollapsed: false, headerHeightVersion: 2 },
});

type Graph = { nodes: ZezazeNode[]; edges?: ZezazeEdge[]; viewport?: ProjectDocument['viewport'] };

export interface SaveScenario {
  name: string;
  /** The graphs saved in turn; the project's record reads back as the last. */
  saves: Graph[];
}

export const saveScenarios: SaveScenario[] = [
  { name: 'a first save stores the graph whole', saves: [{ nodes: [text('a'), text('b', 400)], edges: [edge('e1', 'a', 'b')] }] },
  {
    name: 'moves, edits and a new viewport go as a delta',
    saves: [
      { nodes: [text('a'), text('b', 400)] },
      { nodes: [text('a', 120, { text: 'edited' }), text('b', 400)], viewport: { x: -30, y: 12, zoom: 0.5 } },
    ],
  },
  {
    name: 'a deleted node takes its edge; an added one joins',
    saves: [
      { nodes: [text('a'), text('b', 400)], edges: [edge('e1', 'a', 'b')] },
      { nodes: [text('a'), text('c', 800)] },
      { nodes: [text('a'), text('c', 800)], edges: [edge('e2', 'a', 'c')] },
    ],
  },
  {
    name: 'two nodes sharing one asset keep it through the media pool',
    saves: [{ nodes: [upload('u1', 'asset:shared'), upload('u2', 'asset:shared', 400), upload('u3', 'asset:other', 800)] }],
  },
  {
    name: 'a member joins a group and leaves it again',
    saves: [
      { nodes: [group('g'), text('m', 40)] },
      { nodes: [group('g'), { ...text('m', 40), parentId: 'g', extent: 'parent' }] },
      { nodes: [group('g'), text('m', 900)] },
    ],
  },
];

/** What a stored project must keep of a document (the editor's own fields aside). */
export function storedView(doc: Pick<ProjectDocument, 'nodes' | 'edges' | 'viewport'>) {
  return {
    nodes: doc.nodes
      .map((n) => ({
        id: n.id,
        type: n.type,
        position: n.position,
        parentId: n.parentId ?? null,
        data: { displayName: n.data.displayName, text: n.data.text ?? null, imageUrl: n.data.imageUrl ?? null },
      }))
      .sort((a, b) => a.id.localeCompare(b.id)),
    edges: doc.edges.map((e) => ({ id: e.id, source: e.source, target: e.target })).sort((a, b) => a.id.localeCompare(b.id)),
    viewport: doc.viewport,
  };
}

/** Saves the scenario's graphs as one project and answers what the stored record reads back as, beside what it should. */
export async function runSaveScenario(scenario: SaveScenario, projectId: string) {
  discardDeltaBaseline(projectId);
  rememberStoredDesigner(projectId, '');
  let last: ProjectDocument | undefined;
  for (const [index, graph] of scenario.saves.entries()) {
    last = {
      id: projectId,
      name: scenario.name,
      createdAt: 1_700_000_000_000,
      updatedAt: 1_700_000_000_000 + index + 1,
      nodeCount: graph.nodes.length,
      color: '',
      nodes: graph.nodes,
      edges: graph.edges ?? [],
      viewport: graph.viewport ?? { x: 0, y: 0, zoom: 1 },
      history: { past: [], future: [] },
    };
    await persistProjectNow(last);
  }
  const record = await projectCommands.getProjectRecord(projectId);
  if (!record) throw new Error(`${scenario.name}: nothing stored`);
  return { stored: storedView(parseProjectRecord(record)), expected: storedView(last!) };
}
