// Turning any thrown value into text for people: the normalised message and
// everything known about it, a localised hint for twelve common service
// failures, and the message and details the error dialog shows.
import { translate } from '../i18n';

export function stringifyDetails(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined;
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  try {
    const json = JSON.stringify(value, null, 2);
    return json === undefined ? String(value) : json;
  } catch {
    // not serialisable (a cycle)
    return String(value);
  }
}

export interface NormalizedError {
  message: string;
  raw?: string;
}

const messageFields = ['message', 'error', 'details', 'msg'] as const;

function firstMessageField(value: object): string {
  for (const field of messageFields) {
    const v: unknown = Reflect.get(value, field);
    if (typeof v === 'string' && v.trim()) return v.trim();
  }
  return '';
}

function joinNonEmpty(parts: (string | undefined)[]): string | undefined {
  const kept = parts.filter((p): p is string => !!p);
  return kept.length ? kept.join('\n\n') : undefined;
}

export function normalizeErrorPayload(value: unknown): NormalizedError {
  if (value instanceof Error) {
    const message = (value.message ?? '').trim();
    const details = stringifyDetails(Reflect.get(value, 'details'))?.trim();
    return { message, raw: joinNonEmpty([message, details]) };
  }
  if (typeof value === 'string') {
    const message = value.trim();
    return message ? { message, raw: message } : { message };
  }
  if (value && typeof value === 'object') {
    const raw = stringifyDetails(value)?.trim();
    return raw ? { message: firstMessageField(value), raw } : {
      message: firstMessageField(value),
    };
  }
  return { message: '' };
}

export type ErrorHint =
  | 'providerWorkspaceInvalid'
  | 'insufficientBalance'
  | 'noAvailableChannel'
  | 'apiKeyInvalid'
  | 'rateLimit'
  | 'networkTimeout'
  | 'networkConnection'
  | 'serviceUnavailable'
  | 'parameterValidation'
  | 'contentPolicy'
  | 'assetUploadFailed'
  | 'taskNotFound';

interface HintRule {
  hint: ErrorHint;
  lower?: readonly string[];
  asIs?: readonly string[];
  test?: (lower: string, text: string) => boolean;
}

// Ordered: the first rule that holds decides (a gateway time-out is a time-out).
const hintRules: readonly HintRule[] = [
  {
    hint: 'providerWorkspaceInvalid',
    lower: ['badrequest.illegalendpoint', 'workspace endpoint is invalid', 'dashscope workspaceid must start with llm-'],
  },
  { hint: 'insufficientBalance', lower: ['insufficient balance'], asIs: ['余额不足'] },
  {
    hint: 'noAvailableChannel',
    lower: ['no available channel group', 'no active channel'],
    asIs: ['无可用渠道分组', '没有可用渠道'],
  },
  { hint: 'apiKeyInvalid', lower: ['api key', 'unauthorized'], test: (lower) => /\b401\b/.test(lower) },
  { hint: 'rateLimit', lower: ['rate limit', 'too many requests'], test: (lower) => /\b429\b/.test(lower) },
  { hint: 'networkTimeout', lower: ['timeout', 'timed out'], asIs: ['超时'] },
  {
    hint: 'networkConnection',
    lower: [
      'network error',
      'error sending request',
      'failed to send request',
      'connection refused',
      'connection reset',
      'dns',
      'tls',
    ],
    asIs: ['网络'],
    test: (_, text) => text.includes('发送') && text.includes('请求失败'),
  },
  { hint: 'serviceUnavailable', lower: ['502', '503', '504', 'bad gateway', 'service unavailable'] },
  {
    hint: 'parameterValidation',
    lower: ['validation', 'invalid parameter', 'invalid params', 'invalid request'],
    asIs: ['参数验证失败'],
  },
  { hint: 'contentPolicy', lower: ['content policy', 'safety', 'blocked'], asIs: ['安全策略'] },
  { hint: 'assetUploadFailed', lower: ['upload', 'asset'], asIs: ['上传参考', '素材保存失败'] },
  { hint: 'taskNotFound', lower: ['generation job not found', 'task not found', 'not_found'] },
];

export function classifyErrorHintKey(text: string | undefined): ErrorHint | undefined {
  if (!text) return undefined;
  const lower = text.toLowerCase();
  for (const rule of hintRules) {
    if (
      rule.lower?.some((m) => lower.includes(m)) ||
      rule.asIs?.some((m) => text.includes(m)) ||
      rule.test?.(lower, text)
    ) {
      return rule.hint;
    }
  }
  return undefined;
}

/** The current language's hint text for a failure text, or undefined. */
export function classifyErrorHint(text: string | undefined): string | undefined {
  const hint = classifyErrorHintKey(text);
  return hint ? translate(`errorHints.ai.${hint}`) : undefined;
}

export interface UserFacingError {
  message: string;
  details?: string;
}

function withDetails(message: string, details: string | undefined): UserFacingError {
  const d = details?.trim();
  return d ? { message, details: d } : { message };
}

export function toUserFacingError(value: unknown, fallback: string): UserFacingError {
  const normalized = normalizeErrorPayload(value);
  const hint = classifyErrorHintKey(normalized.raw ?? normalized.message);
  if (hint) {
    const message = translate(`errorHints.ai.${hint}`);
    return hint === 'providerWorkspaceInvalid' ? { message } : withDetails(message, normalized.raw);
  }
  if (value instanceof Error) {
    const message = (value.message ?? '').trim() || fallback;
    return withDetails(message, stringifyDetails(Reflect.get(value, 'details')));
  }
  if (typeof value === 'string') {
    const text = value.trim();
    return text ? { message: text, details: text } : { message: fallback };
  }
  if (value && typeof value === 'object') {
    return withDetails(firstMessageField(value) || fallback, stringifyDetails(value));
  }
  return { message: fallback };
}
