// Input preparations and read-back checks of the canvas action executor.
import { describe, expect, it } from 'vitest';

import { createNode, type NodeTypeString, type ZezazeEdge, type ZezazeNode } from '../../../zezaze';
import { textNoteData } from '../../contracts/zezazeHelpers';
import {
  isModelOptionSupported,
  planMediaToolAction,
  prepareHandoffPackageDocument,
  prepareNoteBatchPatch,
  verifyGroupPatch,
  verifyLayoutChange,
  verifyNodeDeletion,
} from './actionChecks';

const make = (type: NodeTypeString, id: string, data: Record<string, unknown> = {}, extra: Partial<ZezazeNode> = {}): ZezazeNode => ({
  ...createNode(type, { x: 0, y: 0 }, data),
  id,
  ...extra,
});

describe('hand-off document', () => {
  const sections = ['概要', '镜头', '画面', '声音', '版本', '规格', '待办'].map((title) => ({ title, content: `${title}内容` }));
  const value = { title: '交接', creationReason: 'r', auditVersion: 'zezaze:3:delivery-audit', sections };
  it.each([
    ['an extra key at the current version', { ...value, extra: 1 }, 'zezaze:3:delivery-audit', 'invalid-input'],
    ['an older audit version', value, 'zezaze:4:delivery-audit', 'stale-audit'],
    ['sections that are not sections', { ...value, sections: 'x' }, 'zezaze:3:delivery-audit', 'invalid-sections'],
    ['six of the seven sections', { ...value, sections: sections.slice(1) }, 'zezaze:3:delivery-audit', 'invalid-sections'],
  ])('rejects %s', (_name, input, auditVersion, reason) => {
    expect(prepareHandoffPackageDocument({ value: input, auditVersion, audit: {}, now: 1 })).toEqual({ status: 'rejected', reasonCode: reason });
  });

  it('keeps a copy of the audit in the new document', () => {
    const audit = { kind: 'zezaze-project-delivery-audit', objectCount: 2 };
    const ready = prepareHandoffPackageDocument({ value, auditVersion: value.auditVersion, audit, now: 7 });
    expect(ready.status).toBe('ready');
    if (ready.status !== 'ready') return;
    audit.objectCount = 99;
    expect(ready.data.agentProjectDeliveryManifest).toEqual({ schemaVersion: 1, auditVersion: value.auditVersion, capturedAt: 7, audit: { kind: 'zezaze-project-delivery-audit', objectCount: 2 } });
  });
});

describe('batch note patch', () => {
  const note = (id: string) => ({ targetId: id, data: textNoteData('old', 1) });
  const item = (targetId: string, targetRevisionId: string, extra: Record<string, unknown> = {}) => ({ targetId, targetRevisionId, content: 'new', ...extra });
  const scope = (id: string) => ({ targetId: id, fields: ['content'] });
  const targets = [note('a'), note('b')];
  const rev = (i: number) => String(targets[i]!.data.activeRevisionId);

  it.each([
    ['one item', { items: [item('a', 'r')] }, 'invalid-batch-count'],
    ['thirteen items', { items: Array.from({ length: 13 }, (_, i) => item(`n${i}`, 'r')) }, 'invalid-batch-count'],
    ['an item with a fourth key', { items: [item('a', 'r', { title: 'x' }), item('b', 'r')] }, 'invalid-batch-item'],
    ['two items for one note', { items: [item('a', 'r'), item('a', 'r')] }, 'batch-target-mismatch'],
    ['a key beside the items', { items: [], more: 1 }, 'invalid-batch-input'],
  ])('rejects %s', (_name, input, reason) => {
    expect(prepareNoteBatchPatch(input, targets, [scope('a'), scope('b')], 2)).toEqual({ status: 'rejected', reasonCode: reason });
  });

  it('rejects a stale revision and patches current ones in item order', () => {
    expect(prepareNoteBatchPatch({ items: [item('a', 'stale'), item('b', rev(1))] }, targets, [scope('a'), scope('b')], 2)).toEqual({ status: 'rejected', reasonCode: 'batch-item-rejected' });
    const ready = prepareNoteBatchPatch({ items: [item('b', rev(1)), item('a', rev(0))] }, targets, [scope('a'), scope('b')], 2);
    expect(ready.status === 'ready' && ready.updates.map((u) => u.targetId)).toEqual(['b', 'a']);
  });
});

describe('media tool plans', () => {
  const image = make('exportImageNode', 'i', { imageUrl: 'asset:a' });
  const video = (duration: number | undefined) => make('exportVideoNode', 'v', { videoUrl: 'asset:v', duration });
  it.each([
    ['a crop to 2:1', 'zezaze.image.crop', image, { aspectRatio: '2:1' }, undefined],
    ['a crop with an extra key', 'zezaze.image.crop', image, { aspectRatio: '1:1', x: 1 }, undefined],
    ['a crop to 16:9', 'zezaze.image.crop', image, { aspectRatio: '16:9' }, 'crop'],
    ['a trim ending where it starts', 'zezaze.video.trim', video(10), { startSeconds: 2, endSeconds: 2 }, undefined],
    ['a trim past the end', 'zezaze.video.trim', video(10), { startSeconds: 2, endSeconds: 11 }, undefined],
    ['any trim of a zero-length video', 'zezaze.video.trim', video(0), { startSeconds: 2, endSeconds: 500 }, 'trim-video'],
    ['any trim of a video of unknown length', 'zezaze.video.trim', video(undefined), { startSeconds: 0, endSeconds: 500 }, 'trim-video'],
    ['a frame at exactly the end', 'zezaze.video-frame.extract', video(10), { timestampSeconds: 10 }, 'extract-video-frame'],
    ['a frame of an image', 'zezaze.video-frame.extract', image, { timestampSeconds: 1 }, undefined],
  ])('%s', (_name, capability, node, input, expected) => {
    expect(planMediaToolAction(capability, node, input)?.toolType).toBe(expected);
  });

  it('accepts only "auto" without a schema', () => {
    expect([isModelOptionSupported(undefined, 'size', 'auto'), isModelOptionSupported(undefined, 'size', '1k')]).toEqual([true, false]);
    expect(isModelOptionSupported([{ key: 'size', options: [{ value: '1k' }] }], 'size', '1k')).toBe(true);
  });
});

describe('read-back checks', () => {
  it('passes a group rename, fails a moved non-member', () => {
    const group = make('groupNode', 'g', { label: 'G' }, { position: { x: 100, y: 100 } });
    const member = make('textNode', 'm', {}, { parentId: 'g', position: { x: 10, y: 10 } });
    const other = make('textNode', 'o', {}, { position: { x: 900, y: 0 } });
    const before = [group, member, other];
    const renamed = [{ ...group, data: { ...group.data, label: 'New' } }, member, other];
    expect(verifyGroupPatch({ beforeNodes: before, beforeEdges: [], afterNodes: renamed, afterEdges: [], groupId: 'g' })).toBe(true);
    const moved = [renamed[0]!, member, { ...other, position: { x: 950, y: 0 } }];
    expect(verifyGroupPatch({ beforeNodes: before, beforeEdges: [], afterNodes: moved, afterEdges: [], groupId: 'g' })).toBe(false);
  });

  it('catches a layout that wrote the requested place into a grouped node\'s stored position', () => {
    const group = make('groupNode', 'g', {}, { position: { x: 500, y: 300 } });
    const member = make('textNode', 'm', {}, { parentId: 'g', position: { x: 10, y: 10 } });
    const request = { nodeId: 'm', x: 800, y: 400 };
    const wrong = [group, { ...member, position: { x: 800, y: 400 } }];
    const right = [group, { ...member, position: { x: 300, y: 100 } }];
    const check = (afterNodes: ZezazeNode[]) =>
      verifyLayoutChange({ beforeNodes: [group, member], beforeEdges: [], afterNodes, afterEdges: [], targetIds: ['m'], absolutePositions: [request] });
    expect([check(wrong), check(right)]).toEqual([false, true]);
  });

  it('expects a video draft that lost its only note to become invalid-no-input', () => {
    const note = make('textNode', 'n');
    const draft = make('videoGenNode', 'v', { validationState: 'valid' });
    const edge: ZezazeEdge = { id: 'e-n-v', source: 'n', target: 'v', data: { inputSlot: { kind: 'main-prompt', index: 0, transmit: true } } };
    const afterDraft = { ...draft, data: { ...draft.data, validationState: 'invalid-no-input' } };
    const check = (afterNodes: ZezazeNode[]) => verifyNodeDeletion({ beforeNodes: [note, draft], beforeEdges: [edge], afterNodes, afterEdges: [], deletedIds: new Set(['n']) });
    expect([check([afterDraft]), check([draft])]).toEqual([true, false]);
  });
});
