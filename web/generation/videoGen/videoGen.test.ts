import { afterEach, describe, expect, it, vi } from 'vitest';

import { getVideoModel } from '../../catalogue';
import { videoCapabilities } from '../../catalogue';
import { installGenerationCanvas } from '../test/canvasFixture';
import { installTestHost } from '../../test/host';
import { collectVideoInputs, hasFirstFrame, submitVideoGeneration, videoTimeoutMessage } from './submitVideo';
import { autoImageMode, checkFrames, compressForVideo, durationToSend, imagesToSend, modelChange, type VideoInputs } from './videoRules';

const sd20 = getVideoModel('quorin/sd-2.0');
const grok3 = getVideoModel('quorin/grok-video-3');
const textOnly = { ...grok3, displayName: 'Text Only', capabilities: videoCapabilities({ textToVideo: true }) };
const images = (n: number) => Array.from({ length: n }, (_, i) => `asset:img-${i + 1}`);
const inputs = (over: Partial<VideoInputs>): VideoInputs => ({ firstFrameImages: [], lastFrameImages: [], referenceImages: [], videos: [], audios: [], ...over });
const t = (key: string, values?: Record<string, unknown>) => `${key} ${JSON.stringify(values ?? {})}`;

describe('video frame check and images sent', () => {
  it.each([
    ['12 references in reference mode', sd20, 'reference', inputs({ referenceImages: images(12) }), {}, 'node.videoGen.error.referenceModeMaxNine'],
    ['9 references in reference mode', sd20, 'reference', inputs({ referenceImages: images(9) }), {}, undefined],
    ['first-frame mode without any image', grok3, 'first_frame', inputs({}), {}, 'node.videoGen.error.onlyOneImageSupported'],
    ['first and last frames with one image', sd20, 'first_last_frame', inputs({ referenceImages: images(1) }), {}, 'node.videoGen.error.firstLastFrameNeedTwo'],
    ['images on a model that takes none', textOnly, 'none', inputs({ referenceImages: images(1) }), {}, 'node.videoGen.error.modelNotSupportImage'],
    ['a chosen first frame on a first-frame model', grok3, 'first_frame', inputs({}), { firstFrameImageUrl: 'asset:chosen' }, undefined],
  ] as const)('%s', (_, model, mode, given, data, key) => {
    expect(checkFrames(model, mode, given, data)?.key).toBe(key);
  });

  it.each([
    ['an explicit first frame over three connected images', 'first_frame', inputs({ referenceImages: images(3) }), { firstFrameImageUrl: 'asset:chosen' }, ['asset:chosen']],
    ['nine references, all of them', 'reference', inputs({ referenceImages: images(9) }), {}, images(9)],
    ['one reference as the first frame', 'first_frame', inputs({ referenceImages: images(2) }), {}, images(1)],
    ['first- and last-frame edges, first then last', 'first_last_frame', inputs({ firstFrameImages: ['asset:f'], lastFrameImages: ['asset:l'], referenceImages: images(2) }), {}, ['asset:f', 'asset:l']],
  ] as const)('sends %s', (_, mode, given, data, sent) => {
    expect(imagesToSend(mode, given, data)).toEqual(sent);
  });

  it('switches to first-frame mode for an image on a plain edge, not for one on a first-frame edge', () => {
    expect(autoImageMode({ imageMode: 'none' }, inputs({ referenceImages: images(1) }))).toEqual({ imageMode: 'first_frame' });
    expect(autoImageMode({ imageMode: 'none' }, inputs({ firstFrameImages: images(1) }))).toBeUndefined();
    // The plain-edge image is sent as the first frame, yet no first frame is "set".
    expect(hasFirstFrame({}, inputs({ referenceImages: images(1) }))).toBe(false);
    expect(hasFirstFrame({}, inputs({ firstFrameImages: images(1) }))).toBe(true);
  });

  it('takes the new model default mode only when the current one is not offered, and its default duration for one it lacks', () => {
    expect(modelChange({ imageMode: 'reference' }, grok3)).toEqual({ model: grok3.id, imageMode: 'none' });
    expect(modelChange({ imageMode: 'first_frame' }, grok3)).toEqual({ model: grok3.id });
    expect([durationToSend(grok3, 7), durationToSend(grok3, '10'), durationToSend(grok3, undefined)]).toEqual([6, 10, 6]);
  });
});

describe('video image compression', () => {
  afterEach(() => vi.useRealTimers());

  it('refuses compressed images past 6 MiB together, naming the size', async () => {
    const big = 'x'.repeat(2_621_440);
    await expect(compressForVideo(images(3), async () => big, t)).rejects.toThrow('node.videoGen.error.imagesTooLarge {"size":"7.5","maxSize":"6"}');
    await expect(compressForVideo(images(2), async () => big, t)).resolves.toHaveLength(2);
  });

  it('names the image that failed or took longer than 30 s', async () => {
    await expect(compressForVideo(images(2), async (s) => (s.endsWith('2') ? Promise.reject(new Error('bad header')) : 'ok'), t)).rejects.toThrow(
      'node.videoGen.error.imageValidationFailed {"index":2,"details":"bad header"}',
    );
    vi.useFakeTimers();
    const slow = compressForVideo(images(1), () => new Promise<string>(() => undefined), t);
    const caught = slow.catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(await caught).toBe('图片1压缩超时（>30秒），请尝试使用分辨率更低的图片');
  });
});

describe('video submission', () => {
  afterEach(() => vi.useRealTimers());

  function setUp(submit: () => unknown) {
    const store = installGenerationCanvas();
    const host = installTestHost({ mode: 'window' })
      .on('set_api_key', () => null)
      .on('compress_image_for_api', () => 'data:image/jpeg;base64,AAAA')
      .on('submit_generate_video_job', submit);
    const upload = store.getState().addNode('uploadNode', { x: 0, y: 0 }, { imageUrl: 'asset:11111111-1111-4111-8111-111111111111' });
    const nodeId = store.getState().addNode('videoGenNode', { x: 400, y: 0 }, { model: 'quorin/grok-video-3', imageMode: 'first_frame', prompt: '@图1 waves roll in', duration: 7 });
    store.getState().addEdge(upload, nodeId, { selectedRole: 'image-to-video-reference' });
    return { store, host, nodeId };
  }
  const result = (store: ReturnType<typeof installGenerationCanvas>) => store.getState().nodes.find((n) => n.type === 'exportVideoNode')!.data;

  it('sends the compressed first frame with the model defaults, the mode and the fallback duration', async () => {
    const { store, host, nodeId } = setUp(() => 'video-1');
    expect(collectVideoInputs(nodeId, store.getState().nodes, store.getState().edges).referenceImages).toHaveLength(1);
    expect(await submitVideoGeneration(nodeId)).toEqual({ ok: true, taskId: 'video-1' });
    const request = host.callsOf('submit_generate_video_job')[0]!.request as Record<string, unknown>;
    expect(request).toMatchObject({
      prompt: '图1 waves roll in',
      model: 'grok-video-3',
      duration: '6',
      aspect_ratio: '16:9',
      size: '720P',
      extra_params: { generate_audio: 'true', image_mode: 'first_frame', size: '720P' },
    });
    expect(request.reference_images).toEqual(['data:image/jpeg;base64,AAAA']);
    // The node compresses under its own limits; the gateway sends what it got.
    expect(host.callsOf('compress_image_for_api')).toHaveLength(1);
    expect(result(store)).toMatchObject({ isGenerating: true, generationJobId: 'video-1', generationDurationMs: 180_000, aspectRatio: '16:9', imageMode: 'first_frame' });
  });

  it('shows the time-out after 130 s, then lands the job id the platform sends late and its row generates again', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    let answer!: (id: string) => void;
    const { store, nodeId } = setUp(() => new Promise<string>((done) => (answer = done)));
    store.getState().setZezazeData(
      [
        ...store.getState().nodes,
        { id: 'table', type: 'storyboardWorkbenchNode', position: { x: -900, y: 0 }, data: { activeRevisionId: 'rev', revisions: [{ id: 'rev', rows: [{ id: 'r1' }] }], productionByRowId: {} } },
      ],
      store.getState().edges,
    );
    store.getState().updateNodeData(nodeId, { agentProductionReferences: [{ nodeId: 'table', revisionId: 'rev', rowId: 'r1', roles: ['video'] }] });
    const videoStage = () => (store.getState().nodes.find((n) => n.id === 'table')!.data.productionByRowId as Record<string, { stages: Record<string, { status: string }> }>).r1?.stages.video?.status;

    const outcome = submitVideoGeneration(nodeId);
    await vi.advanceTimersByTimeAsync(130_000);
    expect(await outcome).toEqual({ ok: false, failure: { message: videoTimeoutMessage } });
    expect(result(store)).toMatchObject({ isGenerating: false, generationError: videoTimeoutMessage });
    expect(videoStage()).toBe('needs-rework');
    answer('video-late');
    await vi.waitFor(() => expect(result(store)).toMatchObject({ isGenerating: true, generationJobId: 'video-late', generationError: null }));
    expect(videoStage()).toBe('generating');
  });

  it('fails the result node when the images cannot be compressed', async () => {
    const { store, nodeId } = setUp(() => 'never');
    const outcome = await submitVideoGeneration(nodeId, async () => 'x'.repeat(7 * 1_048_576));
    expect(outcome).toMatchObject({ ok: false, failure: { message: expect.stringContaining('7.0') } });
    expect(result(store)).toMatchObject({ isGenerating: false, generationError: expect.stringContaining('7.0') });
  });
});
