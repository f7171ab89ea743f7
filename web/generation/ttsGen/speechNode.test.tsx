import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { installGenerationCanvas } from '../test/canvasFixture';
import { installTestHost } from '../../test/host';
import { doubaoVoices, standardVoices } from './speechRules';
import { resolveSpeechState, speechTimeoutMessage, speechWriteBack, submitSpeechGeneration } from './submitSpeech';
import { allScenes, filterVoices, TTSVoicePicker, voicePopupPlacement } from './VoicePicker';

const gemini = 'quorin/gemini-3.1-flash-tts-preview';
const doubao = 'quorin/doubao-tts-2.0';

describe('speech node state', () => {
  it.each([
    ['Gemini to Doubao replaces the first voice and leaves dual mode', { model: doubao, mode: 'dual', voiceId: 'Aoede', voice2Id: 'Puck', speed: '1.0' }, { voiceId: 'zh_female_vv_uranus_bigtts', mode: 'single', voice2Id: '', speed: '0' }],
    ['equal voices in dual mode get another second voice', { model: gemini, mode: 'dual', voiceId: 'Puck', voice2Id: 'Puck', speed: '1.0' }, { voice2Id: 'Zephyr' }],
    ['an unknown model and speed fall back to the defaults', { model: 'quorin/gone', mode: 'single', voiceId: 'Aoede', voice2Id: '', speed: '3.0' }, { model: gemini, speed: '1.0' }],
  ])('%s', (_, data, patch) => {
    expect(speechWriteBack(data, resolveSpeechState(data))).toEqual(patch);
  });

  it('is written back only when something differs', () => {
    const data = { model: gemini, mode: 'dual', voiceId: 'Aoede', voice2Id: 'Puck', speed: '1.0' };
    expect(speechWriteBack(data, resolveSpeechState(data))).toBeUndefined();
  });
});

describe('voice lists and the picker', () => {
  const count = <T,>(list: readonly T[], key: (v: T) => string) => list.reduce<Record<string, number>>((acc, v) => ({ ...acc, [key(v)]: (acc[key(v)] ?? 0) + 1 }), {});

  it('holds 30 standard voices and 36 Doubao voices split by gender and scene', () => {
    expect(count(standardVoices, (v) => v.gender)).toEqual({ female: 15, male: 15 });
    expect(count(doubaoVoices, (v) => v.gender)).toEqual({ female: 26, male: 10 });
    expect(count(doubaoVoices, (v) => v.scene ?? '')).toEqual({ 通用场景: 13, 视频配音: 7, 角色扮演: 7, 客服场景: 4, 多语种: 3, 有声阅读: 1, 教育场景: 1 });
    expect(doubaoVoices.every((v) => v.description)).toBe(true);
  });

  it('finds voices by name or id, case-insensitively, within the filters', () => {
    expect(filterVoices(standardVoices, { gender: 'all', scene: allScenes, query: ' AO ' }).map((v) => v.id)).toEqual(['Aoede', 'Laomedeia']);
    expect(filterVoices(doubaoVoices, { gender: 'male', scene: '多语种', query: '' }).map((v) => v.id)).toEqual(['en_male_tim_uranus_bigtts']);
  });

  it.each([
    ['below the trigger', { top: 100, bottom: 130, left: 50, width: 120 }, 1, { top: 138, left: 50, width: 360, height: 360 }],
    ['above when there is no room below', { top: 600, bottom: 630, left: 50, width: 120 }, 1, { top: 232, left: 50, width: 360, height: 360 }],
    ['scaled by the zoom, held inside the window', { top: 100, bottom: 130, left: 900, width: 120 }, 0.5, { top: 138, left: 812, width: 180, height: 180 }],
  ])('opens %s', (_, trigger, zoom, placement) => {
    expect(voicePopupPlacement(trigger, 30, zoom, { width: 1000, height: 700 })).toEqual(placement);
  });

  it('chooses a voice from the filtered grid and closes', () => {
    const chosen = vi.fn();
    render(<TTSVoicePicker currentVoiceId="Aoede" modelId={gemini} onSelect={chosen} />);
    expect(screen.getByTestId('voice-picker').textContent).toBe('♀ Aoede');
    fireEvent.click(screen.getByTestId('voice-picker'));
    const popup = screen.getByTestId('voice-picker-popup');
    expect(popup.textContent).toContain('Female (15)');
    fireEvent.change(screen.getByTestId('voice-picker-search'), { target: { value: 'zzz' } });
    expect(popup.textContent).toContain('No voice matches');
    fireEvent.change(screen.getByTestId('voice-picker-search'), { target: { value: 'puck' } });
    fireEvent.click(screen.getByRole('option', { name: '♂ Puck' }));
    expect(chosen).toHaveBeenCalledWith('Puck');
    expect(screen.queryByTestId('voice-picker-popup')).toBeNull();
  });
});

describe('speech submission', () => {
  afterEach(() => vi.useRealTimers());
  const results = (store: ReturnType<typeof installGenerationCanvas>) => store.getState().nodes.filter((n) => n.type === 'exportTtsNode');

  it('sends both voices of a dialogue and refuses a script where one role says nothing', async () => {
    const store = installGenerationCanvas();
    const host = installTestHost({ mode: 'window' }).on('set_api_key', () => null).on('submit_generate_tts_job', () => 'tts-1');
    const nodeId = store.getState().addNode('ttsGenNode', { x: 0, y: 0 }, { mode: 'dual', voiceId: 'Aoede', voice2Id: 'Puck', prompt: '{角色1}你好{角色2} ' });
    expect(await submitSpeechGeneration(nodeId)).toMatchObject({ ok: false, failure: { message: 'Give each role at least one line after its marker {角色1} / {角色2}' } });
    expect(results(store)).toEqual([]);

    store.getState().updateNodeData(nodeId, { prompt: '{角色1}你好{角色2}再见' });
    expect(await submitSpeechGeneration(nodeId)).toEqual({ ok: true, taskId: 'tts-1' });
    expect(host.callsOf('submit_generate_tts_job')[0]!.request).toMatchObject({ prompt: '{角色1}你好{角色2}再见', mode: 'dual', voice_id: 'Aoede', voice2_id: 'Puck' });
    expect(results(store)[0]!.data).toMatchObject({ isGenerating: true, generationJobId: 'tts-1', generationDurationMs: 30_000, displayName: '{角色1}你好{角色2}再见' });
  });

  it('needs the platform key itself: a credential id alone is refused', async () => {
    const store = installGenerationCanvas({ quorin: { credentialId: 'cred-1' } });
    installTestHost({ mode: 'window' });
    const nodeId = store.getState().addNode('ttsGenNode', { x: 0, y: 0 }, { prompt: 'hello' });
    expect(await submitSpeechGeneration(nodeId)).toEqual({ ok: false, failure: { message: 'Please configure the platform API key first' } });
  });

  it('shows the time-out after 60 s, then lands the job id the platform sends late', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const store = installGenerationCanvas();
    let answer!: (id: string) => void;
    installTestHost({ mode: 'window' })
      .on('set_api_key', () => null)
      .on('submit_generate_tts_job', () => new Promise<string>((done) => (answer = done)));
    const nodeId = store.getState().addNode('ttsGenNode', { x: 0, y: 0 }, { prompt: 'hello' });
    const outcome = submitSpeechGeneration(nodeId);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(await outcome).toEqual({ ok: false, failure: { message: speechTimeoutMessage } });
    expect(results(store)[0]!.data).toMatchObject({ isGenerating: false, generationError: speechTimeoutMessage });
    answer('tts-late');
    await vi.waitFor(() => expect(results(store)[0]!.data).toMatchObject({ isGenerating: true, generationJobId: 'tts-late', generationError: null }));
    expect(store.getState().nodes.find((n) => n.id === nodeId)!.data.generationRunReceipt).toMatchObject({ status: 'running', taskId: 'tts-late' });
  });
});
