import { afterEach, describe, expect, it } from 'vitest';

import { subscribeErrorDialog, type ErrorDialogRequest } from '../../shell/errors';
import { getImageModel } from '../../catalogue';
import { installGenerationCanvas } from '../test/canvasFixture';
import { installTestHost } from '../../test/host';
import { chooseTier, resolveImageSelection, sizeTier, tierRatios } from './parameterBar';
import { imageQuote, submitImageGeneration } from './submitImage';

const gpt = getImageModel('quorin/gpt-image-2');

describe('image parameter bar', () => {
  it.each([
    ['2K 16:9 to 4K keeps 16:9', '2560x1440', '4K', '3840x2160'],
    ['2K 3:4 to 4K keeps 3:4', '1920x2560', '4K', '2400x3200'],
    ['2K 17:30 to 4K has no such size', '1088x1920', '4K', 'auto'],
    ['auto to 2K takes 1:1', 'auto', '2K', '2048x2048'],
    ['any tier back to auto', '3840x2160', 'auto', 'auto'],
  ] as const)('%s', (_, size, tier, chosen) => {
    expect(chooseTier(gpt, size, tier)).toBe(chosen);
  });

  it('sorts a tier ratios landscape and square first, and tiers sizes by the shorter side', () => {
    expect(tierRatios(gpt, '1K')).toEqual(['1:1', '4:3', '3:2', '2:3', '3:4']);
    expect(['1080x1920', '1088x1920', '2160x3840', '2K', 'auto'].map(sizeTier)).toEqual(['1K', '2K', '4K', '1K', 'auto']);
  });

  it.each([
    [{ count: 40 }, 25],
    [{ count: 2.6 }, 3],
    [{ count: 0 }, 1],
    [{}, 1],
  ])('clamps the stored count %o to %d and multiplies the quote', (extraParams, count) => {
    const selection = resolveImageSelection({ model: 'quorin/nano-banana-2', size: '2K', extraParams });
    expect(selection.count).toBe(count);
    expect(imageQuote(selection)?.amount).toBeCloseTo(0.4 * count);
  });

  it('maps legacy ids and unknown values to what the model offers', () => {
    const selection = resolveImageSelection({ model: 'nembra/nano-banana-pro', size: '8K', requestAspectRatio: '7:3' });
    expect(selection.model.id).toBe('quorin/nano-banana-pro');
    expect(selection.size.value).toBe(selection.model.defaultResolution);
    expect(selection.aspectRatio).toBe(selection.model.aspectRatios.find((o) => o.value !== 'auto')!.value);
  });
});

describe('image submission', () => {
  const dialogs: ErrorDialogRequest[] = [];
  let stop: (() => void) | undefined;
  afterEach(() => {
    stop?.();
    dialogs.length = 0;
  });

  function setUp(answers: string[], access: Record<string, { apiKey?: string }> = { quorin: { apiKey: 'sk-test' } }) {
    stop = subscribeErrorDialog((r) => dialogs.push(r));
    const store = installGenerationCanvas(access);
    const host = installTestHost({ mode: 'window' })
      .on('set_api_key', () => null)
      .on('plugin:app|version', () => '1.2.3')
      .on('get_runtime_system_info', () => ({}))
      .on('submit_generate_image_job', () => {
        const next = answers.shift();
        // The host answers a refusal with its text.
        if (next?.startsWith('refused:')) throw next.slice('refused:'.length);
        return next;
      });
    const nodeId = store.getState().addNode('imageNode', { x: 0, y: 0 }, { prompt: '  a lighthouse  ', size: '2K', extraParams: { count: 3, seed: 7 } });
    return { store, host, nodeId };
  }

  const results = (store: ReturnType<typeof installGenerationCanvas>) => store.getState().nodes.filter((n) => n.type === 'exportImageNode');

  it('keeps the accepted result running and fails only the refused ones', async () => {
    const { store, host, nodeId } = setUp(['job-1', 'refused:quota exceeded', 'refused:quota exceeded']);
    const before = store.getState().generationDataVersion;
    expect(await submitImageGeneration(nodeId)).toEqual({ ok: true, accepted: 1, refused: 2 });

    const nodes = results(store);
    expect(nodes).toHaveLength(3);
    const [accepted, ...refused] = nodes.map((n) => n.data);
    expect(accepted).toMatchObject({ isGenerating: true, generationJobId: 'job-1', generationSourceType: 'imageEdit', generationPrompt: 'a lighthouse', generationCount: 3 });
    expect(String(accepted!.generationClientSessionId)).toMatch(/^runtime-/);
    for (const data of refused) expect(data).toMatchObject({ isGenerating: false, generationStartedAt: null, generationError: expect.stringContaining('quota') });
    expect(store.getState().generationDataVersion).toBeGreaterThan(before);
    // The receipt is the one written for the batch's last result node.
    expect(store.getState().nodes.find((n) => n.id === nodeId)!.data.generationRunReceipt).toMatchObject({ status: 'failed', resultNodeId: nodes[2]!.id });

    const request = host.callsOf('submit_generate_image_job')[0]!.request as Record<string, unknown>;
    expect(request).toMatchObject({ prompt: 'a lighthouse', model: 'gemini-3.1-flash-image-preview', size: '2K', aspect_ratio: '1:1', extra_params: { seed: 7 } });
    expect(request.extra_params).not.toHaveProperty('count');
    expect(dialogs).toEqual([]);
  });

  it('fails the batch as a whole when every submission is refused, with the report to copy', async () => {
    const { store, nodeId } = setUp(['refused:no channel', 'refused:no channel', 'refused:no channel']);
    const outcome = await submitImageGeneration(nodeId);
    expect(outcome.ok).toBe(false);
    for (const n of results(store)) expect(n.data).toMatchObject({ isGenerating: false, generationJobId: null, generationClientSessionId: null, generationError: 'no channel' });
    expect(dialogs).toHaveLength(1);
    expect(dialogs[0]!.copyText).toContain('# Generation Error Report');
    expect(dialogs[0]!.copyText).toContain('- App Version: 1.2.3');
  });

  it.each([
    ['an empty prompt', { prompt: ' \n ' }, { quorin: { apiKey: 'sk' } }, 'Please enter a prompt'],
    ['no key or credential', {}, {}, 'Please configure an API key or credential for this model first'],
  ])('refuses %s before creating any result', async (_, data, access, message) => {
    const { store, host, nodeId } = setUp([], access);
    store.getState().updateNodeData(nodeId, data);
    expect(await submitImageGeneration(nodeId)).toEqual({ ok: false, failure: { message } });
    expect(results(store)).toEqual([]);
    expect(host.callsOf('submit_generate_image_job')).toEqual([]);
    expect(dialogs.map((d) => d.message)).toEqual([message]);
  });
});
