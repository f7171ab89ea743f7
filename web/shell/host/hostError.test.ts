// A host failure's kind is read from the start of its text, once, and the text
// itself travels on unchanged.
import { describe, expect, it } from 'vitest';

import { HostError, hostErrorCode, hostErrorOf } from './hostError';

describe('hostErrorCode', () => {
  it.each([
    ['a capital kind before its text', 'AGENT_STREAM_OUTPUT_TOO_LARGE:The streamed model output exceeds 8388608 bytes', 'AGENT_STREAM_OUTPUT_TOO_LARGE'],
    ['a chain of capital kinds', 'CHAT_ERROR:MODEL_UNAVAILABLE:A model is required', 'CHAT_ERROR:MODEL_UNAVAILABLE'],
    ['a capital kind standing alone', 'MEDIA_TASK_CANCELLED', 'MEDIA_TASK_CANCELLED'],
    ['a hyphenated kind', 'credential-store-unavailable:no bus', 'credential-store-unavailable'],
    ['a bracketed kind', '[AGENT_PERSISTENCE_CONFLICT] thread revision changed', 'AGENT_PERSISTENCE_CONFLICT'],
    ['a sentence', 'database is locked', 'HOST_ERROR'],
    ['a sentence with a colon', 'File not found: /c', 'HOST_ERROR'],
    ['a command name before its text', 'fs_read_file_bytes: unexpected answer', 'HOST_ERROR'],
    ['a capital word inside the text', 'failed: AGENT_STREAM_OUTPUT_TOO_LARGE:', 'HOST_ERROR'],
    ['a capital kind run on into words', 'CHAT_ERRORS and more', 'HOST_ERROR'],
    ['an empty text', '', 'HOST_ERROR'],
  ])('%s', (_, text, code) => {
    expect(hostErrorCode(text)).toBe(code);
  });
});

describe('HostError', () => {
  it('keeps the text byte for byte wherever it is read as text', () => {
    const text = 'CHAT_ERROR:API_KEY_NOT_CONFIGURED:No active Quorin AI key is configured ';
    const error = hostErrorOf(text, 'one_shot_chat');
    expect(error).toBeInstanceOf(HostError);
    expect(error).toBeInstanceOf(Error);
    expect(error).toMatchObject({ code: 'CHAT_ERROR:API_KEY_NOT_CONFIGURED', message: text, command: 'one_shot_chat' });
    expect([String(error), `${error}`, JSON.stringify({ error })]).toEqual([text, text, JSON.stringify({ error: text })]);
  });
});
