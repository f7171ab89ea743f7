// The fact builders on small canvases: the empty map, the viewport, the caps
// of the map, the workbench structure and its opportunities, the fingerprint.
import { describe, expect, it } from 'vitest';

import { createNode, type NodeTypeString, type ZezazeEdge, type ZezazeNode } from '../../../zezaze';
import { buildCreativeOpportunities, buildWorkbenchStructureReport, buildZezazeProjectMap, fnv1aFingerprint } from './canvasFacts';

const make = (type: NodeTypeString, id: string, data: Record<string, unknown> = {}, extra: Partial<ZezazeNode> = {}): ZezazeNode => ({
  ...createNode(type, { x: 0, y: 0 }, data),
  id,
  ...extra,
});
const table = (id: string, rowIds: string[]) =>
  make('storyboardWorkbenchNode', id, {
    creativeProjectKind: 'storyboard',
    activeRevisionId: 'rev',
    revisions: [{ id: 'rev', status: 'draft', rows: rowIds.map((r) => ({ id: r, shotNumber: '1' })) }],
  });
const bridge = (id: string, rowId: string, revision = 'rev') =>
  make('shotBridgeNode', id, { workbenchNodeId: 'w', shotRowId: rowId, boundWorkbenchRevisionId: revision });
const owner = (bridgeId: string, rowId: string): ZezazeEdge => ({
  id: `e-${bridgeId}`,
  source: 'w',
  target: bridgeId,
  data: { relations: [{ schemaVersion: 2, relationId: `r-${bridgeId}`, role: 'workbench-shot-to-bridge', sourceNodeId: 'w', targetNodeId: bridgeId, scope: 'node', sourceScopeIds: [rowId], targetScopeIds: [rowId], lifecycle: 'active', operationId: 'o', createdAt: 0 }] },
});

describe('project map', () => {
  it('of an empty canvas has no bounds, zero counts and empty lists', () => {
    const map = buildZezazeProjectMap({ zezazeVersion: 3, nodes: [], edges: [], selectedNodeIds: [] });
    expect(map).toMatchObject({ objectCount: 0, edgeCount: 0, selectedCount: 0, visibleObjectCount: 0, zezazeBounds: null, viewport: null, relationships: [], groups: [] });
  });

  it.each([
    ['a zoom of 0', { x: 0, y: 0, zoom: 0 }, 0, null],
    ['a view over the first node only', { x: 0, y: 0, zoom: 2 }, 1, { x: -0, y: -0, width: 400, height: 300 }],
  ])('counts visible nodes with %s', (_name, viewport, visible, world) => {
    const nodes = [make('textNode', 'a', {}, { measured: { width: 100, height: 100 } }), make('textNode', 'b', {}, { position: { x: 900, y: 0 } })];
    const map = buildZezazeProjectMap({ zezazeVersion: 1, nodes, edges: [], selectedNodeIds: ['a', 'a'], viewport, viewportSize: { width: 800, height: 600 } });
    expect([map.visibleObjectCount, map.selectedCount]).toEqual([visible, 1]);
    expect(world ? (map.viewport as Record<string, unknown>).worldBounds : map.viewport).toEqual(world);
  });

  it('lists at most 64 relationships and shares one budget of 64 children among groups', () => {
    const groups = [make('groupNode', 'g1', {}, { position: { x: 0, y: 0 } }), make('groupNode', 'g2', {}, { position: { x: 0, y: 500 } })];
    const members = Array.from({ length: 70 }, (_, i) => make('textNode', `m${String(i).padStart(2, '0')}`, {}, { parentId: i < 40 ? 'g1' : 'g2' }));
    const edges: ZezazeEdge[] = Array.from({ length: 66 }, (_, i) => ({ id: `e${String(i).padStart(2, '0')}`, source: 'm00', target: 'm01' }));
    edges.push(owner('missing', 'r'));
    const map = buildZezazeProjectMap({ zezazeVersion: 1, nodes: [...groups, ...members], edges, selectedNodeIds: [] });
    expect(map.relationshipHealthCounts).toEqual({ healthy: 0, stale: 0, 'needs-review': 0, broken: 1, untyped: 66 });
    const listed = map.groups as { groupId: string; children: unknown[]; omittedChildCount: number }[];
    expect(listed.map((g) => [g.groupId, g.children.length, g.omittedChildCount])).toEqual([
      ['g1', 40, 0],
      ['g2', 24, 6],
    ]);
    expect((map.relationships as { targetTitle: string }[])[0]!.targetTitle).toBe('missing');
  });
});

describe('workbench structure and opportunities', () => {
  it('reports a healthy workbench, and a missing one as missing', () => {
    const nodes = [table('w', ['r1']), bridge('b1', 'r1')];
    expect(buildWorkbenchStructureReport({ nodes, edges: [owner('b1', 'r1')], workbenchId: 'w' })).toMatchObject({
      displayStatus: 'healthy',
      summary: { shotCount: 1, companionBridgeCount: 1, missingBridgeCount: 0 },
    });
    expect(buildWorkbenchStructureReport({ nodes, edges: [], workbenchId: 'nope' }).displayStatus).toBe('missing');
  });

  it('offers a grid draft and two drafts per shot on sound structure, only a repair when a row has two bridges', () => {
    const sound = buildCreativeOpportunities([table('w', ['r1']), bridge('b1', 'r1')], [owner('b1', 'r1')]);
    expect(sound.map((o) => [o.kind, o.requiredObjectIds])).toEqual([
      ['storyboard-grid-draft', ['w', 'b1']],
      ['storyboard-static-frame-draft', ['w', 'b1']],
      ['storyboard-direct-video-draft', ['w', 'b1']],
    ]);
    const doubled = buildCreativeOpportunities([table('w', ['r1']), bridge('b1', 'r1'), bridge('b2', 'r1')], [owner('b1', 'r1'), owner('b2', 'r1')]);
    expect(doubled).toEqual([expect.objectContaining({ kind: 'storyboard-structure-repair', status: 'blocked-by-structure', affectedRowIds: ['r1'] })]);
    expect(buildCreativeOpportunities([table('w', [])], [])).toEqual([]);
  });
});

describe('fingerprint', () => {
  it.each([
    ['', 'fnv1a-811c9dc5'],
    ['abc', 'fnv1a-1a47e90b'],
  ])('of %j is %s', (text, expected) => expect(fnv1aFingerprint(text)).toBe(expected));
});
