// Failure texts for people: classification order, user-facing messages and
// details, report helpers, and the crash screen and error dialog themselves.
import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { AppErrorBoundary, buildCrashReport } from './AppErrorBoundary';
import { buildImagePlaceholders, parseUserAgentOs } from './environment';
import { openErrorDialog, subscribeErrorDialog, type ErrorDialogRequest } from './errorDialog';
import { errorReportText } from './GlobalErrorDialog';
import { classifyErrorHint, classifyErrorHintKey, normalizeErrorPayload, stringifyDetails, toUserFacingError } from './normalize';

describe('classifyErrorHintKey', () => {
  it.each([
    ['upstream timeout 504', 'networkTimeout'],
    ['HTTP 401 Unauthorized', 'apiKeyInvalid'],
    ['status 401', 'apiKeyInvalid'],
    ['order 14010 failed', undefined],
    ['code 15033 failed', 'serviceUnavailable'],
    ['api key rejected, rate limit hit', 'apiKeyInvalid'],
    ['upload failed: timed out', 'networkTimeout'],
    ['DashScope WorkspaceId MUST START WITH llm-', 'providerWorkspaceInvalid'],
    ['余额不足', 'insufficientBalance'],
    ['Insufficient Balance for model', 'insufficientBalance'],
    ['no available channel group for model', 'noAvailableChannel'],
    ['HTTP 429', 'rateLimit'],
    ['发送请求失败', 'networkConnection'],
    ['connection refused', 'networkConnection'],
    ['Bad Gateway', 'serviceUnavailable'],
    ['invalid parameter: size', 'parameterValidation'],
    ['blocked by safety system', 'contentPolicy'],
    ['素材保存失败', 'assetUploadFailed'],
    ['generation job not found', 'taskNotFound'],
    ['something else', undefined],
    ['', undefined],
  ])('%j -> %s', (text, hint) => expect(classifyErrorHintKey(text)).toBe(hint));

  it('answers the current language text', () => {
    expect(classifyErrorHint('rate limit exceeded')).toMatch(/^Requests are being sent too frequently/);
    expect(classifyErrorHint(undefined)).toBeUndefined();
  });
});

describe('toUserFacingError', () => {
  it.each<[string, unknown, { message: string; details?: string }]>([
    ['a padded text', '  disk full  ', { message: 'disk full', details: 'disk full' }],
    ['an empty text', '   ', { message: 'Fallback' }],
    [
      'an object with msg',
      { msg: 'bad thing', code: 7 },
      { message: 'bad thing', details: '{\n  "msg": "bad thing",\n  "code": 7\n}' },
    ],
    ['an error without details', new Error('boom'), { message: 'boom' }],
    ['an empty error', new Error(''), { message: 'Fallback' }],
    ['a number', 42, { message: 'Fallback' }],
    ['a workspace failure', 'BadRequest.IllegalEndpoint', { message: 'The provider workspace or region configuration is invalid, so the task was not submitted. Check the Workspace ID and region in Settings, then test the connection again.' }],
  ])('%s', (_, value, expected) => expect(toUserFacingError(value, 'Fallback')).toEqual(expected));

  it('replaces a recognised failure by its hint and keeps the raw text as details', () => {
    const error = Object.assign(new Error('request timed out'), { details: { status: 504 } });
    const result = toUserFacingError(error, 'Fallback');
    expect(result.message).toMatch(/^The request timed out/);
    expect(result.details).toBe('request timed out\n\n{\n  "status": 504\n}');
  });
});

describe('normalizeErrorPayload and stringifyDetails', () => {
  it.each<[string, unknown, { message: string; raw?: string }]>([
    ['error with details', Object.assign(new Error(' x '), { details: 'more' }), { message: 'x', raw: 'x\n\nmore' }],
    ['text', ' t ', { message: 't', raw: 't' }],
    ['object', { error: 'e', n: 1 }, { message: 'e', raw: '{\n  "error": "e",\n  "n": 1\n}' }],
    ['nothing', undefined, { message: '' }],
  ])('%s', (_, value, expected) => expect(normalizeErrorPayload(value)).toEqual(expected));

  it('writes values as text', () => {
    const circular: Record<string, unknown> = {};
    circular.self = circular;
    expect([stringifyDetails(null), stringifyDetails('a'), stringifyDetails(3), stringifyDetails(false)]).toEqual([
      undefined,
      'a',
      '3',
      'false',
    ]);
    expect(stringifyDetails(circular)).toBe('[object Object]');
  });
});

describe('report helpers', () => {
  it.each([
    [3, ['[IMAGE_1]', '[IMAGE_2]', '[IMAGE_3]']],
    [2.9, ['[IMAGE_1]', '[IMAGE_2]']],
    [-2, []],
    [Number.NaN, []],
  ])('buildImagePlaceholders(%s)', (count, expected) => expect(buildImagePlaceholders(count)).toEqual(expected));

  it('holds placeholders to 64', () => {
    const many = buildImagePlaceholders(100);
    expect(many).toHaveLength(64);
    expect(many.at(-1)).toBe('[IMAGE_64]');
  });

  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'Windows', '10/11 (NT 10.0)'],
    ['Mozilla/5.0 (Windows NT 6.1; WOW64)', 'Windows', 'NT 6.1'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_2_1)', 'macOS', '14.2.1'],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'Linux', 'unknown'],
    ['curl/8', 'Unknown', 'unknown'],
  ])('parseUserAgentOs(%s)', (ua, osName, osVersion) => expect(parseUserAgentOs(ua)).toEqual({ osName, osVersion }));
});

describe('error dialog requests', () => {
  it('trims texts, drops empty ones and ignores an empty message', () => {
    const seen: ErrorDialogRequest[] = [];
    const off = subscribeErrorDialog((r) => seen.push(r));
    openErrorDialog('   ', 'Error');
    openErrorDialog(' failed ', ' Error ', '  ', ' report ');
    off();
    openErrorDialog('after unsubscribing', 'Error');
    expect(seen).toEqual([{ title: 'Error', message: 'failed', copyText: 'report' }]);
  });

  it('copies the report text, else message and details', () => {
    expect(errorReportText({ title: 't', message: 'm', details: 'd', copyText: 'c' })).toBe('c');
    expect(errorReportText({ title: 't', message: 'm', details: 'd' })).toBe('m\n\nd');
    expect(errorReportText({ title: 't', message: 'm' })).toBe('m');
  });
});

describe('crash screen', () => {
  afterEach(() => vi.restoreAllMocks());

  function Broken(): never {
    throw new Error('render failed');
  }

  it('replaces the interface when a component fails and shows the report', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { container } = render(
      <AppErrorBoundary>
        <Broken />
      </AppErrorBoundary>,
    );
    expect(screen.getByText('Application Error')).toBeTruthy();
    expect(screen.getByText('render failed')).toBeTruthy();
    fireEvent.click(screen.getByText('Show error details'));
    expect(container.querySelector('pre')?.textContent).toMatch(/^Error: Error\nMessage: render failed\n\nStack:/);
    expect(console.error).toHaveBeenCalledWith(
      '[AppErrorBoundary] Uncaught application error:',
      expect.any(Error),
      expect.anything(),
    );
  });

  it('writes placeholders for what is unknown', () => {
    expect(buildCrashReport('text thrown', undefined)).toBe(
      'Error: Unknown\nMessage: text thrown\n\nStack:\nNo stack trace\n\nComponent Stack:\nNo component stack',
    );
  });
});
