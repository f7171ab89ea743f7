// The executor-backed direct tools over the real canvas and project stores and
// the real action port (the fake host keeps the project and its receipts; only
// the media tool processor is a fake): per tool the main path, argument, drift
// and rejection errors, a repeated call id that writes once, and undo giving
// the graph back exactly.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createTextDocument } from '../../../production';
import { createNode, resetZezazeStore, useProjectStore, useZezazeStore, zezazeGraphsEqual, type NodeTypeString, type ZezazeNode } from '../../../zezaze';
import { installFakeHost } from '../../../zezaze/test/fakeHost';
import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import { createReliableHandDirectTools } from './directTools';
import { MainBrainReliableHand } from './canvasHand';
import { ActionFailure } from '../executor/steps';

const canvas = () => useZezazeStore.getState();
const graph = () => structuredClone({ nodes: canvas().nodes, edges: canvas().edges });
const signal = new AbortController().signal;
const call = (callId: string) => ({ callId, turn: 1 });
const receipts = () => (useProjectStore.getState().getCurrentProject()?.operationReceipts ?? []) as Record<string, unknown>[];
const processed: string[] = [];
let projectId: string;
let tools: Record<string, AgentTool>;
let hand: MainBrainReliableHand;

beforeEach(async () => {
  resetZezazeStore();
  useProjectStore.setState({ projects: [], currentProjectId: null, currentProject: null });
  installFakeHost();
  projectId = await useProjectStore.getState().createProject('Agent');
  processed.length = 0;
  hand = new MainBrainReliableHand({
    projectId,
    clock: () => 1_000,
    threadId: 't',
    portParts: {
      tools: { process: async (toolType) => (processed.push(toolType), toolType === 'trim-video' ? { outputVideoUrl: 'asset:trimmed' } : { outputImageUrl: 'data:image/png;base64,AAAA' }) },
      prepareImage: async (url) => ({ imageUrl: url, previewImageUrl: url, aspectRatio: '1:1' }),
    },
  });
  tools = Object.fromEntries(createReliableHandDirectTools(hand).map((t) => [t.definition.name, t]));
});
afterEach(() => vi.unstubAllGlobals());

const make = (type: NodeTypeString, id: string, data: Record<string, unknown> = {}, x = 0): ZezazeNode => ({
  ...createNode(type, { x, y: 0 }, data),
  id,
  measured: { width: 100, height: 100 },
});
const note = (id: string, body: string, x = 0) => make('textNode', id, { ...createTextDocument(body, 1), displayName: id }, x);
const versionOf = (id: string) => hand.readZezazeNode(projectId, id)!.version;
const run = (name: string, args: unknown, callId = 'c1') => tools[name]!.execute(args as never, signal, call(callId)) as Promise<Record<string, unknown>>;

/** Runs once, again with the same call id, then undo: one write, one receipt, the same answer, the graph as before. */
async function writesOnceAndUndoes(name: string, args: unknown) {
  const before = graph();
  const first = await run(name, args);
  const version = canvas().graphDataVersion;
  await expect(run(name, args)).resolves.toEqual(first);
  expect(canvas().graphDataVersion).toBe(version);
  expect(receipts().filter((r) => r.operationId === 'c1')).toHaveLength(1);
  await run('undo_latest_zezaze_change', {}, 'undo');
  expect(zezazeGraphsEqual(graph(), before)).toBe(true);
  return first;
}

describe('note batches', () => {
  it('creates a batch as one change, answers from its receipt and undoes as one step', async () => {
    const items = [
      { title: ' 甲 ', content: '雨夜' },
      { title: '乙', content: '' },
    ];
    const result = await writesOnceAndUndoes('create_editable_text_notes_batch', { items });
    expect(result).toMatchObject({ operationId: 'c1', reversible: true, items: [{ title: '甲', content: '雨夜' }, { title: '乙', content: '' }] });
    expect(receipts()[0]).toMatchObject({ operationType: 'main-brain-editable-text-note-batch-create', affectedNodeIds: (result.items as { objectId: string }[]).map((i) => i.objectId) });
  });

  it.each([
    ['its own branch rejecting it', new ActionFailure('rejected', 'batch-note-create-rejected', 'too-many-notes'), 'main-brain-text-note-batch-create-rejected:too-many-notes'],
    ['another branch rejecting it', new ActionFailure('rejected', 'batch-note-patch-rejected', 'stale'), 'batch-note-patch-rejected:stale'],
    ['a write that does not read back', new ActionFailure('unverified', 'batch-note-create-not-verified'), 'main-brain-text-note-batch-create-post-write-verification-failed'],
    ['a write that did not land', new ActionFailure('not-applied', 'group-create-not-applied'), 'main-brain-text-note-batch-create-not-applied'],
    ['any other refusal', new ActionFailure('refused', 'inactive-project'), 'inactive-project'],
  ])('answers %s by the failure kind, in its own codes where it owns them', async (_name, failure, code) => {
    vi.spyOn(hand, 'runExecutorWrite').mockRejectedValueOnce(failure);
    const items = [
      { title: 'a', content: 'b' },
      { title: 'c', content: 'd' },
    ];
    await expect(run('create_editable_text_notes_batch', { items })).rejects.toThrow(new Error(code));
  });

  it('updates two bodies as one change and refuses stale or repeated targets', async () => {
    canvas().setZezazeData([note('a', '一'), note('b', '二', 400)], []);
    const item = (id: string, content: string) => ({ objectId: id, targetVersion: versionOf(id), targetRevisionId: hand.readTextNote(id)!.activeRevisionId, content });
    await expect(run('update_editable_text_notes_batch', { items: [item('a', 'x'), item('a', 'y')] })).rejects.toThrow('main-brain-text-note-batch-update-arguments-invalid:duplicate-target');
    await expect(run('update_editable_text_notes_batch', { items: [{ ...item('a', 'x'), targetVersion: 'old' }, item('b', 'y')] })).rejects.toThrow(
      'main-brain-text-note-batch-update-source-version-drift',
    );
    const result = await writesOnceAndUndoes('update_editable_text_notes_batch', { items: [item('a', '新一'), item('b', '新二')] });
    expect((result.items as { content: string }[]).map((i) => i.content)).toEqual(['新一', '新二']);
  });

  it.each([
    ['items that are no list', 'create_editable_text_notes_batch', { items: 'a' }, 'main-brain-text-note-batch-create-arguments-invalid'],
    ['an item with a stray key', 'create_editable_text_notes_batch', { items: [{ title: 'a', content: 'b', x: 1 }, { title: 'c', content: 'd' }] }, 'main-brain-text-note-batch-create-arguments-invalid:item'],
    ['a single item', 'create_editable_text_notes_batch', { items: [{ title: 'a', content: 'b' }] }, 'main-brain-text-note-batch-create-rejected:'],
    ['a non-text body', 'update_editable_text_notes_batch', { items: [{ objectId: 'a', targetVersion: 'v', targetRevisionId: 'r', content: 1 }] }, 'main-brain-text-note-batch-update-arguments-invalid:item'],
  ])('refuses %s and writes nothing', async (_name, tool, args, code) => {
    const version = canvas().graphDataVersion;
    await expect(run(tool, args)).rejects.toThrow(code);
    expect(canvas().graphDataVersion).toBe(version);
    expect(canvas().history.past).toHaveLength(0);
  });
});

describe('media drafts', () => {
  const image = { title: '海报', prompt: '雨夜公交站', modelId: 'quorin/nano-banana-2', size: '1K', aspectRatio: '1:1' };

  it('creates an image draft with its bound note, answers in the final words and undoes', async () => {
    const result = await writesOnceAndUndoes('create_image_draft', image);
    expect(result).toMatchObject({ title: '海报', prompt: '雨夜公交站', modelId: 'quorin/nano-banana-2', size: '1K', aspectRatio: '1:1', reversible: true });
    expect(tools.create_image_draft!.finalAnswerFromReceipt!(result)).toBe(
      '已创建可编辑图片草稿“海报”，并创建、绑定了独立的提示词文本节点。当前只保存了零成本草稿，没有生成图片、没有提交外部任务，也没有产生生成费用。真正生成需要你在该图片节点中确认。',
    );
  });

  it('configures a draft once, refuses a stale version and an empty configuration', async () => {
    const draft = await run('create_image_draft', image, 'd0');
    const objectId = draft.objectId as string;
    await expect(run('configure_image_draft', { objectId, targetVersion: versionOf(objectId) })).rejects.toThrow('main-brain-image-draft-configure-arguments-invalid:missing-configuration');
    await expect(run('configure_image_draft', { objectId, targetVersion: 'old', aspectRatio: '16:9' })).rejects.toThrow('main-brain-image-draft-configure-stale-or-ineligible');
    await expect(run('configure_image_draft', { objectId, targetVersion: versionOf(objectId), aspectRatio: '7:3' })).rejects.toThrow('main-brain-image-draft-configure-rejected:');
    const result = await writesOnceAndUndoes('configure_image_draft', { objectId, targetVersion: versionOf(objectId), aspectRatio: '16:9' });
    expect(result).toMatchObject({ objectId, aspectRatio: '16:9', prompt: '雨夜公交站', operationId: 'c1' });
  });

  const music = { title: '片尾', prompt: '', style: '爵士', modelId: 'quorin/music-2.5+', mode: 'instrumental', vocalGender: 'auto', sampleRate: '44100', bitrate: '256000' };
  const tts = { title: '旁白', prompt: '你好', modelId: 'quorin/gemini-3.1-flash-tts-preview', mode: 'single', voiceId: 'Zephyr', voice2Id: ' ', speed: '1.0' };

  it.each([
    ['an instrumental with no lyrics', 'create_music_draft', music, { kind: 'music', title: '片尾', prompt: '' }],
    ['a single-voice script', 'create_tts_draft', tts, { kind: 'tts', title: '旁白', prompt: '你好' }],
  ])('accepts %s once', async (_name, tool, args, expected) => {
    await expect(writesOnceAndUndoes(tool, args)).resolves.toMatchObject(expected);
  });

  it.each([
    ['an image draft with an undeclared key', 'create_image_draft', { ...image, seed: 1 }, 'main-brain-write-arguments-invalid:extra-field'],
    ['an unregistered image model', 'create_image_draft', { ...image, modelId: 'nobody/none' }, 'main-brain-image-draft-rejected:unregistered-model'],
    ['a music prompt that is no text', 'create_music_draft', { ...music, prompt: 3 }, 'main-brain-music-draft-arguments-invalid:prompt'],
    ['a second voice that is no text', 'create_tts_draft', { ...tts, voice2Id: null }, 'main-brain-tts-draft-arguments-invalid:voice2Id'],
    ['a speech draft with an empty script', 'create_tts_draft', { ...tts, prompt: '' }, 'main-brain-tts-draft-rejected:'],
  ])('refuses %s before any write', async (_name, tool, args, code) => {
    await expect(run(tool, args)).rejects.toThrow(code);
    expect(canvas().nodes).toHaveLength(0);
  });
});

describe('local media, duplicates and groups', () => {
  it('crops an image into its own result, records the tool and undoes', async () => {
    canvas().setZezazeData([make('imageNode', 'img', { imageUrl: 'asset:1' })], []);
    const result = await writesOnceAndUndoes('crop_zezaze_image', { objectId: 'img', targetVersion: versionOf('img'), aspectRatio: 'free' });
    expect(result).toMatchObject({ sourceId: 'img', tool: 'image-crop', reversible: true });
    expect(processed).toEqual(['crop']);
  });

  it.each([
    ['a crop with a stale version', 'crop_zezaze_image', { objectId: 'img', targetVersion: 'old', aspectRatio: '1:1' }, 'main-brain-image-crop-source-version-drift'],
    ['a crop of a video', 'crop_zezaze_image', { objectId: 'vid', targetVersion: 'vid', aspectRatio: '1:1' }, 'main-brain-image-crop-ineligible-source'],
    ['a crop ratio that is no text', 'crop_zezaze_image', { objectId: 'img', targetVersion: 'img', aspectRatio: 1 }, 'main-brain-image-crop-arguments-invalid'],
    ['a trim past the known duration', 'trim_zezaze_video', { objectId: 'vid', targetVersion: 'vid', startSeconds: 1, endSeconds: 9 }, 'main-brain-video-trim-ineligible-source'],
    ['a trim with a text end', 'trim_zezaze_video', { objectId: 'vid', targetVersion: 'vid', startSeconds: 1, endSeconds: '4' }, 'main-brain-video-trim-arguments-invalid'],
    ['a frame with a stray key', 'extract_zezaze_video_frame', { objectId: 'vid', targetVersion: 'vid', timestampSeconds: 1, x: 1 }, 'main-brain-video-frame-extract-arguments-invalid'],
  ])('refuses %s and leaves the graph and its history', async (_name, tool, args, code) => {
    canvas().setZezazeData([make('imageNode', 'img', { imageUrl: 'asset:1' }), make('exportVideoNode', 'vid', { videoUrl: 'asset:2', duration: 5 }, 400)], []);
    const live = { ...(args as Record<string, unknown>) };
    if (live.targetVersion !== 'old') live.targetVersion = versionOf(live.objectId as string);
    const before = graph();
    await expect(run(tool, live)).rejects.toThrow(code);
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
    expect(canvas().history.past).toHaveLength(0);
  });

  it('trims within the duration and takes a frame, each one receipt', async () => {
    canvas().setZezazeData([make('exportVideoNode', 'vid', { videoUrl: 'asset:2', duration: 5 })], []);
    await expect(run('trim_zezaze_video', { objectId: 'vid', targetVersion: versionOf('vid'), startSeconds: 1, endSeconds: 4 }, 't1')).resolves.toMatchObject({ tool: 'video-trim' });
    await expect(run('extract_zezaze_video_frame', { objectId: 'vid', targetVersion: versionOf('vid'), timestampSeconds: 2 }, 't2')).resolves.toMatchObject({ tool: 'video-frame-extract' });
    expect(receipts().map((r) => r.operationType)).toEqual(['main-brain-video-trim', 'main-brain-video-frame-extract']);
  });

  it('duplicates a note outside every group and without edges', async () => {
    canvas().setZezazeData([note('a', '正文', 100)], []);
    const result = await writesOnceAndUndoes('duplicate_editable_content', { objectId: 'a', targetVersion: versionOf('a'), title: '副本' });
    await run('duplicate_editable_content', { objectId: 'a', targetVersion: versionOf('a'), title: '副本' }, 'c2');
    const copy = canvas().nodes.find((n) => n.id !== 'a')!;
    expect([copy.parentId, canvas().edges, copy.data.displayName]).toEqual([undefined, [], '副本']);
    expect(result).toMatchObject({ title: '副本', sourceId: 'a', reversible: true });
    await expect(run('duplicate_editable_content', { objectId: 'a', targetVersion: 'old', title: 'x' }, 'c3')).rejects.toThrow('main-brain-editable-content-duplicate-source-version-drift');
  });

  it('groups two nodes, answers in the final words and undoes; a rename alone is accepted', async () => {
    canvas().setZezazeData([note('a', '一'), note('b', '二', 400)], []);
    const members = ['a', 'b'].map((id) => ({ objectId: id, version: versionOf(id) }));
    const result = await writesOnceAndUndoes('create_zezaze_group', { memberIds: ['a', 'b'], memberVersions: members, title: '第一幕' });
    expect(tools.create_zezaze_group!.finalAnswerFromReceipt!(result)).toBe('已创建分组，并已回读确认成员、关系和绝对位置均被保留；此操作可以撤销。');
    const group = await run('create_zezaze_group', { memberIds: ['a', 'b'], memberVersions: members, title: '第一幕' }, 'g1');
    const groupId = group.objectId as string;
    const renamed = await run('update_zezaze_group', { groupId, groupVersion: versionOf(groupId), title: '序幕', addMembers: [], removeMembers: [] }, 'g2');
    expect(renamed).toMatchObject({ objectId: groupId, title: '序幕', memberIds: ['a', 'b'] });
  });

  it.each([
    ['one member', { memberIds: ['a'], memberVersions: [{ objectId: 'a', version: 'v' }], title: 't' }, 'main-brain-group-create-arguments-invalid:membership'],
    ['a blank member id', { memberIds: ['a', ' '], memberVersions: [], title: 't' }, 'main-brain-group-create-arguments-invalid:memberIds'],
    ['a malformed version entry', { memberIds: ['a', 'b'], memberVersions: [{ objectId: 'a' }], title: 't' }, 'main-brain-group-create-arguments-invalid:memberVersions'],
    ['a version for a non-member', { memberIds: ['a', 'b'], memberVersions: [{ objectId: 'a', version: 'v' }, { objectId: 'c', version: 'v' }], title: 't' }, 'main-brain-group-create-arguments-invalid:membership'],
  ])('refuses a group of %s', async (_name, args, code) => {
    await expect(run('create_zezaze_group', args)).rejects.toThrow(code);
  });

  it('refuses group changes by the first rule they break', async () => {
    canvas().setZezazeData([note('a', '一'), note('b', '二', 400), note('c', '三', 800), note('d', '四', 1200)], []);
    const group = await run('create_zezaze_group', { memberIds: ['a', 'b'], memberVersions: ['a', 'b'].map((id) => ({ objectId: id, version: versionOf(id) })), title: '甲' }, 'g1');
    const other = await run('create_zezaze_group', { memberIds: ['c', 'd'], memberVersions: ['c', 'd'].map((id) => ({ objectId: id, version: versionOf(id) })), title: '乙' }, 'g2');
    const groupId = group.objectId as string;
    const patch = (extra: Record<string, unknown>) => run('update_zezaze_group', { groupId, groupVersion: versionOf(groupId), addMembers: [], removeMembers: [], ...extra }, 'g3');
    await expect(patch({})).rejects.toThrow('main-brain-group-patch-arguments-invalid:membership');
    await expect(patch({ addMembers: [{ objectId: ' ', version: 'v' }] })).rejects.toThrow('main-brain-write-arguments-invalid:addMembers.objectId');
    await expect(patch({ addMembers: [{ objectId: 'c', version: 'v' }], removeMembers: [{ objectId: 'c', version: 'v' }] })).rejects.toThrow('main-brain-group-patch-arguments-invalid:membership');
    await expect(patch({ groupVersion: 'old', title: '丙' })).rejects.toThrow('main-brain-group-patch-stale-group');
    await expect(patch({ addMembers: [{ objectId: 'c', version: 'old' }] })).rejects.toThrow('main-brain-group-patch-stale-member');
    await expect(patch({ addMembers: [{ objectId: 'c', version: versionOf('c') }] })).rejects.toThrow('main-brain-group-patch-ineligible-member');
    expect(other.objectId).not.toBe(groupId);
  });
});
