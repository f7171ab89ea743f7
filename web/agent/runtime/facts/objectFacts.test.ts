// Object facts of single nodes: asset ids, availability, versions, task status
// by its rules and through result nodes, asset versions.
import { describe, expect, it } from 'vitest';

import { catalogue, createNode, type NodeTypeString, type ZezazeEdge, type ZezazeNode } from '../../../zezaze';
import {
  assetIdsOf,
  assetVersionBlockOf,
  assetVersionOf,
  generationTaskStatusOf,
  nodeGenerationTaskStatus,
  objectContentOf,
  objectRoleOf,
  objectVersionOf,
} from './objectFacts';

const node = (type: string, id: string, data: Record<string, unknown> = {}): ZezazeNode => ({ id, type, position: { x: 0, y: 0 }, data });
const edge = (source: string, target: string): ZezazeEdge => ({ id: `e-${source}-${target}`, source, target });

describe('asset ids', () => {
  it.each([
    ['a reference and its bare id are one id', { imageUrl: 'asset:abc', previewImageUrl: 'abc' }, ['abc']],
    ['an "asset://" address, a web address and a drive path give nothing', { imageUrl: 'asset://x', videoUrl: 'https://h/v.mp4', audioUrl: 'C:\\a.mp3' }, []],
    ['a local file path is no id', { imageUrl: '/home/u/a.png', previewImageUrl: 'dir\\b.png' }, []],
    ['frames and production references count, in order', { frames: [{ imageUrl: 'asset:f1' }, 'x'], agentProductionReferences: [{ assetId: 'r1' }] }, ['f1', 'r1']],
  ])('%s', (_name, data, expected) => {
    expect(assetIdsOf(node('exportImageNode', 'n', data))).toEqual(expected);
  });
});

describe('content and versions', () => {
  it('an uploaded video without its video URL is missing, whatever its image', () => {
    const content = objectContentOf(node('uploadVideoNode', 'v', { mediaType: 'video', videoUrl: '', imageUrl: 'asset:i' }), [], []);
    expect(content?.availability).toEqual({ status: 'missing', evidence: 'media-source-missing' });
  });

  it('a note without a revision list has no content and falls back to its source version, else the fingerprint', () => {
    const bare = node('textNode', 't', { sourceVersionId: 'src-1' });
    expect(objectContentOf(bare, [], [bare])).toBeUndefined();
    expect(objectVersionOf(bare, [], [bare])).toBe('src-1');
    const empty = node('textNode', 't2', {});
    expect(objectVersionOf(empty, [], [empty])).toMatch(/^zezaze:[0-9a-f]{8}$/);
  });

  it('a note with revisions is versioned by its text revision, even with a source version id', () => {
    const note = node('textNode', 't', { sourceVersionId: 'src', activeRevisionId: 'r2', revisions: [{ id: 'r1', updatedAt: 1 }, { id: 'r2', updatedAt: 9, markdown: 'x' }] });
    expect(objectVersionOf(note, [], [note])).toBe('text:r2:9');
  });

  it('every node type has a role or none as listed, and a content record for its default data', () => {
    const noRole = new Set(['groupNode', 'director3dNode', 'shotBridgeNode']);
    for (const definition of catalogue) {
      const made = createNode(definition.type as NodeTypeString, { x: 0, y: 0 });
      expect(objectRoleOf(made) === undefined, definition.type).toBe(noRole.has(definition.type));
      if (definition.type !== 'storyboardWorkbenchNode') expect(objectContentOf(made, [], [made])?.kind, definition.type).toBeTypeOf('string');
    }
  });
});

describe('generation task status', () => {
  it.each([
    ['running wins over an error', { isGenerating: true, generationError: 'boom' }, 'running', 'isGenerating=true'],
    ['a failed receipt names its issue', { agentVNextExternalReceipt: { status: 'failed', issue: 'gone' }, generationError: 'e' }, 'failed', 'external-receipt=failed'],
    ['an error alone', { generationError: 'boom' }, 'failed', 'generation-error'],
    ['a succeeded receipt', { agentVNextExternalReceipt: { status: 'succeeded' } }, 'succeeded', 'external-receipt=succeeded'],
    ['result media', { imageUrl: 'asset:a' }, 'succeeded', 'result-media-present'],
    ['an uncertain receipt', { agentVNextExternalReceipt: { status: 'uncertain' } }, 'unknown', 'external-receipt=uncertain'],
    ['a task id only', { generationExternalTaskId: 't1' }, 'unknown', 'task-id-without-terminal-receipt'],
    ['nothing', {}, 'not-started', 'no-task-evidence'],
  ])('%s', (_name, data, status, evidence) => {
    const answer = generationTaskStatusOf(data);
    expect([answer.status, answer.evidence]).toEqual([status, evidence]);
  });

  it('takes a running result node for an image draft, not for a storyboard draft', () => {
    const result = node('exportImageNode', 'r', { isGenerating: true });
    for (const [type, expected] of [
      ['imageNode', ['running', 'result-nodes=running']],
      ['storyboardGenNode', ['not-started', 'no-task-evidence']],
    ] as const) {
      const draft = node(type, 'd');
      const answer = nodeGenerationTaskStatus(draft, [draft, result], [edge('d', 'r')])!;
      expect([answer.status, answer.evidence]).toEqual(expected);
    }
  });

  it('a group has no task status and no asset version', () => {
    const group = node('groupNode', 'g', { imageUrl: 'asset:a', approvedRevisionId: 'r' });
    expect(nodeGenerationTaskStatus(group, [group], [])).toBeUndefined();
    expect(assetVersionOf(group)).toBeUndefined();
  });

  it('an approved revision id alone gives an asset version but an empty block', () => {
    const doc = node('creativeScriptNode', 'c', { approvedRevisionId: 'r1' });
    expect(assetVersionOf(doc)?.approvedRevisionId).toBe('r1');
    expect(assetVersionBlockOf(doc)).toEqual({});
  });
});
