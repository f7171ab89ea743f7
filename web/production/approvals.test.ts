// Decision fingerprints and receipts, review decisions as stored and recorded,
// and formal approval through the canvas and project stores.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { createNode, resetZezazeStore, useProjectStore, useZezazeStore, type ZezazeNode } from '../zezaze';
import {
  approveFormalRevision,
  buildApprovalDecision,
  decisionFingerprint,
  mediaVersionId,
  readReviewDecisions,
  recordReviewDecision,
} from './approvals';
import { createCreativeDocument, forkCreativeDraft, approveCreativeDocument } from '../documents';

const node = (id: string, data: Record<string, unknown>, type = 'exportImageNode'): ZezazeNode => ({ id, type, position: { x: 0, y: 0 }, data });

describe('decision records', () => {
  it('fingerprint project, node, revision and kind one code point at a time', () => {
    expect(decisionFingerprint('p1', 'doc', 'rev-1', 'approve-creative-script')).toBe('a96f0f00');
    // A surrogate pair mixes in its first unit only.
    expect(decisionFingerprint('p', 'n', 'r', '😀')).toBe('f3ac0dd8');
  });

  it('give equal inputs the same fingerprint and fresh ids, receipts naming their decision', () => {
    const input = { projectId: 'p', nodeId: 'n', revisionId: 'r', kind: 'accept-video-result' as const, now: 5 };
    const a = buildApprovalDecision(input);
    const b = buildApprovalDecision({ ...input, executedBy: 'agent', affectedNodeIds: ['n', 'w'] });
    expect(a.decision.displayFingerprint).toBe(b.decision.displayFingerprint);
    expect(a.decision.id).not.toBe(b.decision.id);
    expect(a.receipt.operationId).not.toBe(a.decision.id);
    expect(a.decision).toMatchObject({ outcome: 'accepted', entryPoint: 'node-button', decidedBy: 'user', executedBy: 'user', createdAt: 5 });
    expect(a.receipt).toMatchObject({ operationType: 'accept-video-result', decisionId: a.decision.id, affectedNodeIds: ['n'], affectedRevisionIds: ['r'] });
    expect(b.decision.executedBy).toBe('agent');
    expect(b.receipt.affectedNodeIds).toEqual(['n', 'w']);
  });
});

describe('review decisions', () => {
  it.each([
    [{ imageUrl: 'https://x/a.png' }, undefined],
    [{ imageUrl: 'https://x/a.png', previewImageUrl: ' asset: k1 ' }, 'asset:k1'],
    [{ imageUrl: 'asset:', videoUrl: 'asset:v2' }, 'asset:v2'],
    [{ imageUrl: 'https://x/a.png', generationJobId: 'j', generationExternalTaskId: ' t ' }, 'generation:t'],
    [{ generationJobId: 'j' }, 'generation:j'],
  ])('take the media version of %j as %s', (data, version) => {
    expect(mediaVersionId(node('n', data))).toBe(version);
  });

  it('read only well-formed decisions, the first of each id', () => {
    const good = { id: 'd1', nodeId: 'n', sourceVersionId: 'asset:a', disposition: 'keep', reason: ' fine ', createdAt: 'x', taskThreadId: '' };
    expect(readReviewDecisions('nope')).toEqual([]);
    expect(
      readReviewDecisions(['text', { ...good, disposition: 'approved', id: 'd0' }, good, { ...good, reason: 'later' }, { ...good, id: 'd2', reason: ' ' }]),
    ).toEqual([{ id: 'd1', nodeId: 'n', sourceVersionId: 'asset:a', disposition: 'keep', reason: 'fine', createdAt: 0 }]);
  });

  it('append after the stored ones and refuse without changing the list', () => {
    const nodes = [node('n', { imageUrl: 'asset:a', reviewDecisions: ['junk'] })];
    const { nodes: next, decision } = recordReviewDecision(nodes, { nodeId: 'n', sourceVersionId: 'asset:a', disposition: 'reject', reason: ' no ' }, 9);
    expect(next[0]!.data.reviewDecisions).toEqual([decision]);
    expect(decision).toMatchObject({ disposition: 'reject', reason: 'no', createdAt: 9 });
    expect(nodes[0]!.data.reviewDecisions).toEqual(['junk']);
    const refusals: [Record<string, string>, string][] = [
      [{ nodeId: 'gone' }, 'Review target node does not exist'],
      [{ disposition: 'approved' }, 'Review disposition requires a supported state and reason'],
      [{ reason: '  ' }, 'Review disposition requires a supported state and reason'],
      [{ sourceVersionId: 'asset:old' }, 'Review target version changed or is not a registered media result'],
    ];
    for (const [change, message] of refusals) {
      const request = { nodeId: 'n', sourceVersionId: 'asset:a', disposition: 'keep', reason: 'ok', ...change };
      expect(() => recordReviewDecision(nodes, request), message).toThrow(message);
    }
  });
});

describe('formal approval', () => {
  const store = () => useZezazeStore.getState();
  beforeEach(() => {
    resetZezazeStore();
    useProjectStore.setState({ currentProjectId: null, currentProject: null });
  });
  afterEach(() => useProjectStore.setState({ currentProjectId: null, currentProject: null }));

  it('without a project applies the approval under a fresh operation id and records nothing', async () => {
    const doc = { ...createNode('creativeScriptNode', { x: 0, y: 0 }), id: 'doc' };
    store().setZezazeData([doc], []);
    const active = doc.data.activeRevisionId;
    const result = await approveFormalRevision({ nodeId: 'doc', confirmedByUser: true });
    expect(store().nodes[0]!.data.approvedRevisionId).toBe(active);
    expect(result.status).toBe('committed');
    expect(store().undo()).toBe(true);
    expect(store().nodes[0]!.data.approvedRevisionId).toBeNull();
  });

  it('approves the draft forked from an approved revision and refuses what it cannot approve', async () => {
    const first = approveCreativeDocument(createCreativeDocument('shot-script'), 1);
    const forked = forkCreativeDraft(first, 2);
    store().setZezazeData([node('doc', forked as never, 'creativeScriptNode'), node('img', {}, 'imageNode')], []);
    await expect(approveFormalRevision({ nodeId: 'doc', confirmedByUser: false })).rejects.toThrow('awaiting_user_confirmation');
    await expect(approveFormalRevision({ nodeId: 'img', confirmedByUser: true })).rejects.toThrow(
      'Formal approval requires a creative document or storyboard workbench',
    );
    await approveFormalRevision({ nodeId: 'doc', confirmedByUser: true });
    const data = store().nodes[0]!.data as typeof forked;
    expect(data.approvedRevisionId).toBe(forked.activeRevisionId);
    expect(data.revisions.map((r) => r.status)).toEqual(['approved', 'approved']);
  });
});
