// Which provider failures the agent can act on: a rejected temperature, a
// tool protocol the model refuses, and an overloaded provider (retried once).

export type ProviderErrorClass = 'parameter-invalid' | 'tool-protocol-incompatible' | 'provider-overloaded';

const anyOf = (text: string, needles: readonly string[]) => needles.some((needle) => text.includes(needle));

export function classify_provider_error(text: string): ProviderErrorClass | undefined {
  // The Chinese phrases are matched as written, the rest case-insensitively.
  const lower = text.toLowerCase();
  const has = (needle: string) => lower.includes(needle) || text.includes(needle);
  const hasAny = (needles: readonly string[]) => anyOf(lower, needles) || anyOf(text, needles);
  if (has('temperature') && hasAny(['"code":1210', 'parameter invalid', 'temperature parameter', '参数非法', '小数点'])) {
    return 'parameter-invalid';
  }
  const namesTool = hasAny(['function', 'tool', '函数工具']);
  if (
    (hasAny(['reasoning_effort', 'reasoning effort']) && hasAny(['does not support', 'not support', '不支持']) && namesTool) ||
    (has('/v1/responses') && namesTool)
  ) {
    return 'tool-protocol-incompatible';
  }
  if (
    /\b429\b/.test(lower) ||
    has('too many requests') ||
    has('上游负载已饱和') ||
    (/\b502\b/.test(lower) && hasAny(['upstream temporarily unavailable', 'upstream unavailable']))
  ) {
    return 'provider-overloaded';
  }
  return undefined;
}
