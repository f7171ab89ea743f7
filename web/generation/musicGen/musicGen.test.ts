import { afterEach, describe, expect, it, vi } from 'vitest';

import { installGenerationCanvas } from '../test/canvasFixture';
import { installTestHost } from '../../test/host';
import { musicResultTitle, musicTimeoutMessage, normalizeMusicRates, resolveMusicTexts, submitMusicGeneration } from './submitMusic';

describe('music node texts and choices', () => {
  it.each([
    ['instrumental drops the lyrics and needs a style', {}, { prompt: 'la la', style: '' }, 'instrumental', { prompt: '', style: '' }],
    ['own fields when no slot transmits', {}, { prompt: ' words ', style: ' pop ' }, 'song', { prompt: 'words', style: 'pop' }],
    ['main prompt as lyrics, sub prompts as style', { 'main-prompt': ['verse'], 'sub-prompt': ['jazz', 'slow'] }, { prompt: 'x', style: 'y' }, 'song', { prompt: 'verse', style: 'jazz slow' }],
    ['a lyrics slot gives the lyrics, the main prompt the style', { lyrics: ['sing'], 'main-prompt': ['rock'] }, { prompt: '', style: '' }, 'song', { prompt: 'sing', style: 'rock' }],
  ])('%s', (_, byKind, fields, mode, texts) => {
    expect(resolveMusicTexts(byKind, fields, mode)).toEqual(texts);
  });

  it('has nothing to send without slots or fields', () => {
    expect(resolveMusicTexts({}, { prompt: ' ', style: '' }, 'song')).toBeNull();
  });

  it('replaces rates a music-2.5 model does not offer', () => {
    expect(normalizeMusicRates({ model: 'quorin/music-2.5+', sampleRate: '48000', bitrate: '192000', extraParams: { mv: 'x' } })).toEqual({
      sampleRate: '44100',
      bitrate: '256000',
      extraParams: { mv: 'x', sample_rate: '44100', bitrate: '256000' },
    });
    expect(normalizeMusicRates({ model: 'quorin/suno-v4.5', sampleRate: '48000', bitrate: '192000' })).toBeUndefined();
  });

  it('titles an instrumental by its style, cut to 30 code points', () => {
    expect(musicResultTitle('instrumental', '', 'a'.repeat(40))).toBe(`${'a'.repeat(30)}...`);
    expect(musicResultTitle('song', '第一行\n第二行', 'pop')).toBe('第一行');
  });
});

describe('music submission', () => {
  afterEach(() => vi.useRealTimers());

  it('shows the time-out on the result node, then lands the job id the platform sends late', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const store = installGenerationCanvas();
    let answer!: (id: string) => void;
    const host = installTestHost({ mode: 'window' })
      .on('set_api_key', () => null)
      .on('submit_generate_music_job', () => new Promise<string>((done) => (answer = done)));
    const nodeId = store.getState().addNode('musicGenNode', { x: 0, y: 0 }, { prompt: 'hello', style: 'pop' });
    const outcome = submitMusicGeneration(nodeId);
    await vi.advanceTimersByTimeAsync(130_000);
    expect(await outcome).toEqual({ ok: false, failure: { message: musicTimeoutMessage } });
    const result = () => store.getState().nodes.find((n) => n.type === 'exportMusicNode')!.data;
    expect(result()).toMatchObject({ isGenerating: false, generationError: musicTimeoutMessage });

    answer('music-1,music-2');
    await vi.waitFor(() => expect(result()).toMatchObject({ isGenerating: true, generationJobId: 'music-1,music-2', generationError: null }));
    expect(host.callsOf('submit_generate_music_job')[0]!.request).toMatchObject({ prompt: 'hello', style: 'pop', model: 'quorin/suno-v4.5' });
  });
});
