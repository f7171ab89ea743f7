// The requests a production document sends the agent, and the queue they wait
// in: wrong nodes, blank instructions and missing shots refused.
import { afterEach, describe, expect, it, vi } from 'vitest';

import { zezazeNodeRequestQueue, type ZezazeNode } from '../zezaze';
import { buildDocumentContinuationRequest, buildStoryboardShotRevisionRequest } from './agentRequests';
import { createCreativeDocument, createProductionRow, createProductionTable, updateProductionDraft } from '../documents';

const node = (id: string, type: string, data: Record<string, unknown>): ZezazeNode => ({ id, type, position: { x: 0, y: 0 }, data });

afterEach(() => vi.restoreAllMocks());

describe('agent requests', () => {
  it('refuse the wrong node, a blank instruction and a missing shot', () => {
    const row = createProductionRow(1);
    const workbench = node('w', 'storyboardWorkbenchNode', updateProductionDraft(createProductionTable(1), { rows: [row] }, 1));
    expect(() => buildDocumentContinuationRequest('p', workbench, [])).toThrow('A document-continuation request must start from a creative document.');
    expect(() => buildStoryboardShotRevisionRequest('p', node('t', 'textNode', {}), [], row.id, 'x')).toThrow('A storyboard revision request must start from a workbench node.');
    expect(() => buildStoryboardShotRevisionRequest('p', workbench, [], row.id, '  ')).toThrow('A storyboard revision request needs an instruction.');
    expect(() => buildStoryboardShotRevisionRequest('p', workbench, [], 'gone', 'x')).toThrow('The storyboard shot no longer exists.');
    const request = buildStoryboardShotRevisionRequest('p', workbench, [], row.id, ' tighter ', 9);
    expect(request).toMatchObject({ action: 'revise-storyboard-shot', userInstruction: 'tighter', createdAt: 9, scope: { kind: 'workbench-shot', rowId: row.id } });
  });

  it('queue per project, tell listeners before opening the agent panel', () => {
    const order: string[] = [];
    const stop = zezazeNodeRequestQueue.subscribe(() => order.push('listener'));
    const opened = (e: Event) => order.push(`open:${(e as CustomEvent).detail.panelId}`);
    window.addEventListener('sidebar:open-panel', opened);
    const doc = node('d', 'creativeScriptNode', createCreativeDocument('shot-script'));
    const request = buildDocumentContinuationRequest('p1', doc, []);
    zezazeNodeRequestQueue.enqueue(request);
    expect(order).toEqual(['listener', 'open:zezazeAgent']);
    expect(zezazeNodeRequestQueue.pendingForProject('p1')).toEqual([request]);
    expect(zezazeNodeRequestQueue.pendingForProject('p2')).toEqual([]);
    expect(JSON.parse(request.contentSnapshot).shots).toHaveLength(3);
    zezazeNodeRequestQueue.resolve(request.id);
    expect(zezazeNodeRequestQueue.pendingForProject('p1')).toEqual([]);
    stop();
    window.removeEventListener('sidebar:open-panel', opened);
  });
});
