// The impact analysis: connections and declared references downstream
// of one revision, with what to do about each; an older revision's reference
// is history, and a reference does not also count as a connection.
import { describe, expect, it } from 'vitest';

import { buildImpactReport } from './impactReport';

describe('impact report', () => {
  it('lists direct and indirect nodes with their relation and recommendation', () => {
    const nodes = [
      { id: 'doc', type: 'creativeScriptNode', data: {} },
      { id: 'wb', type: 'storyboardWorkbenchNode', data: { revisions: [{ id: 'w1', scriptSourceBindings: [{ sourceNodeId: 'doc', sourceRevisionId: 'r2' }] }] } },
      { id: 'old', type: 'storyboardWorkbenchNode', data: { revisions: [{ id: 'w0', scriptSourceBindings: [{ sourceNodeId: 'doc', sourceRevisionId: 'r1' }] }] } },
      { id: 'still', type: 'imageNode', data: {} },
      { id: 'note', type: 'textNode', data: {} },
      { id: 'far', type: 'exportImageNode', data: {} },
    ];
    const edges = [
      { source: 'doc', target: 'wb' },
      { source: 'doc', target: 'note' },
      { source: 'wb', target: 'still' },
      { source: 'still', target: 'far' },
      { source: 'old', target: 'far' },
    ];
    const report = buildImpactReport({ nodeId: 'doc', revisionId: 'r2' }, nodes, edges);
    expect(report.direct.map((e) => [e.nodeId, e.relation, e.recommendation])).toEqual([
      ['wb', 'active-reference', 'migration-candidate'],
      ['old', 'historical-reference', 'preserve-history'],
      ['note', 'canvas-connection', 'review'],
    ]);
    expect(report.indirect.map((e) => [e.nodeId, e.recommendation])).toEqual([
      ['still', 'regeneration-candidate'],
      ['far', 'review'],
    ]);
    expect(buildImpactReport({ nodeId: 'far' }, nodes, edges)).toMatchObject({ direct: [], indirect: [] });
  });
});
