import { describe, expect, it } from 'vitest';

import { getTtsModel } from '../../catalogue';
import { secondVoiceFor, validateSpeechRequest, type SpeechRequest } from './speechRules';

const gemini = getTtsModel('quorin/gemini-3.1-flash-tts-preview');
const doubao = getTtsModel('quorin/doubao-tts-2.0');
const request = (over: Partial<SpeechRequest>): SpeechRequest => ({ text: '你好', mode: 'single', voiceId: 'Aoede', voice2Id: '', speed: '1.0', ...over });

describe('speech validation', () => {
  it.each([
    ['an empty text', gemini, { text: '  ' }, 'node.ttsGen.promptRequired'],
    ['a text past the limit', doubao, { text: 'a'.repeat(100_001), voiceId: 'zh_female_vv_uranus_bigtts' }, 'node.ttsGen.textTooLong'],
    ['a voice of the other list', doubao, { voiceId: 'Aoede' }, 'node.ttsGen.voiceRequired'],
    ['a speed the model does not list', gemini, { speed: '2.0' }, 'node.ttsGen.unsupportedSpeed'],
    ['dual mode on a single-voice model', doubao, { mode: 'dual', voiceId: 'zh_female_vv_uranus_bigtts', speed: '' }, 'node.ttsGen.unsupportedDualMode'],
    ['equal voices', gemini, { mode: 'dual', voice2Id: 'Aoede', text: '{角色1}你好{角色2}再见' }, 'node.ttsGen.voicesMustDiffer'],
    ['role 2 without a line', gemini, { mode: 'dual', voice2Id: 'Puck', text: '{角色1}你好{角色2}  ' }, 'node.ttsGen.dualRoleScriptRequired'],
    ['both roles speaking', gemini, { mode: 'dual', voice2Id: 'Puck', text: '{角色1}你好{角色2}再见' }, undefined],
  ])('%s', (_, model, over, key) => {
    expect(validateSpeechRequest(model, request(over))).toBe(key);
  });

  it('picks a second voice that differs from the first', () => {
    expect(secondVoiceFor('dual', gemini.id, 'Aoede', 'Aoede')).toBe('Puck');
    expect(secondVoiceFor('dual', gemini.id, 'Puck', '')).toBe('Zephyr');
    expect(secondVoiceFor('single', gemini.id, 'Aoede', 'Puck')).toBe('');
    expect(secondVoiceFor('dual', doubao.id, 'zh_female_vv_uranus_bigtts', 'Puck')).toBe('zh_male_taocheng_uranus_bigtts');
  });
});
