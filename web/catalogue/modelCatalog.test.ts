import { describe, expect, it } from 'vitest';

import {
  getImageModel,
  getProvider,
  getVideoModel,
  isMusic25Model,
  listImageModels,
  listMusicModels,
  listProviders,
  listTtsModels,
  listVideoModels,
  resolveResolutionOption,
} from './modelCatalog';

describe('media model catalogue', () => {
  it('collects every module, unique ids prefixed by their provider, in id order', () => {
    const all = [...listImageModels(), ...listVideoModels(), ...listMusicModels(), ...listTtsModels()];
    expect([listImageModels().length, listVideoModels().length, listMusicModels().length, listTtsModels().length]).toEqual([5, 6, 2, 2]);
    expect(new Set(all.map((m) => m.id)).size).toBe(15);
    for (const m of all) expect(m.id.startsWith(`${m.providerId}/`)).toBe(true);
    expect(listImageModels()[0]!.id).toBe('dashscope/qwen-image-2.0-pro');
    expect(listTtsModels()[0]!.id).toBe('quorin/doubao-tts-2.0');
    expect(listProviders().map((p) => p.id)).toEqual(['dashscope', 'deepseek', 'kling', 'quorin', 'volcengine', 'zhipu']);
    expect(getProvider('nope')).toEqual({ id: 'unknown', name: 'Unknown Provider', label: 'Unknown' });
  });

  it.each([
    ['nembra/nano-banana-pro', 'quorin/nano-banana-pro'],
    ['gemini-3.1-flash', 'quorin/nano-banana-2'],
    ['no/such-model', 'quorin/nano-banana-2'],
    ['quorin/gpt-image-2', 'quorin/gpt-image-2'],
  ])('image lookup of %s gives %s', (id, expected) => {
    expect(getImageModel(id).id).toBe(expected);
  });

  it('falls back to the default video model and maps legacy resolutions', () => {
    expect(getVideoModel('kling/unknown').id).toBe('quorin/grok-video-3');
    const gpt = getImageModel('quorin/gpt-image-2');
    expect(resolveResolutionOption(gpt, '1920x1080')?.value).toBe('1920x1088');
    expect(resolveResolutionOption(gpt, '777x777')?.value).toBe('auto');
    expect(resolveResolutionOption(gpt, '1024x1536')?.label).toBe('1024×1536');
  });

  it('quotes per image by resolution, and only where rates exist', () => {
    const nano = getImageModel('quorin/nano-banana-2');
    expect(nano.pricing?.quote({ resolution: '0.5K' })).toEqual({ amount: 0.15, currency: 'CNY' });
    expect(nano.pricing?.quote({ resolution: '8K' })).toBeNull();
    expect(nano.pricing?.quote({})).toBeNull();
    expect(getImageModel('dashscope/qwen-image-2.0-pro').pricing).toBeUndefined();
  });

  it('resolves request models and mode labels from the node context', () => {
    const sd = getVideoModel('quorin/sd-2.0');
    expect(sd.resolveRequest({ imageMode: 'multimodal' })).toEqual({ requestModel: 'kwvideo-v2-quannengcankao', modeLabel: '全能参考视频' });
    expect(sd.resolveRequest({ imageMode: 'other', referenceImageCount: 1 })).toEqual({ requestModel: 'kwvideo-v2', modeLabel: '图生视频' });
    expect(getVideoModel('kling/kling-v3').resolveRequest({ referenceImageCount: 1 }).modeLabel).toBe('Image to video');
    expect(isMusic25Model('quorin/music-2.5+')).toBe(true);
    expect(isMusic25Model('quorin/suno-v4.5')).toBe(false);
  });
});
