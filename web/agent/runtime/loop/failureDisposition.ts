// What the model is told about a failed tool: only its disposition, never the
// failure text. The first matching group decides.

export type FailureDisposition = 'system-continue' | 'needs-user-decision' | 'degraded-delivery';

const dispositionGroups: readonly { disposition: FailureDisposition; prefixes?: readonly string[]; contains: readonly string[] }[] = [
  {
    disposition: 'system-continue',
    contains: [
      'structure-incomplete',
      'structure-rejected',
      'structure-invalid',
      'structure-unhealthy',
      'bridge-count-invalid',
      'post-write-structure-invalid',
      'structure-not-verified',
    ],
  },
  {
    disposition: 'needs-user-decision',
    prefixes: ['coordination-decision-invalidated:'],
    contains: [
      'confirmation-required',
      'stale-target-version',
      'missing-target',
      'operation-outside-user-boundary',
      'authorization',
      'policy-revoked',
      'policy-expired',
    ],
  },
  {
    disposition: 'system-continue',
    contains: ['unobserved', 'missing-fresh-fact', 'required-fact', 'readback-unavailable', 'lock-conflict'],
  },
  {
    disposition: 'degraded-delivery',
    contains: [
      'provider',
      'network',
      'receipt',
      'persistence',
      'temporarily-unavailable',
      'execution-entry-unavailable',
      'executor-unavailable',
      'skill-unavailable',
      'knowledge-source-unavailable',
    ],
  },
];

export function classify_failure_disposition(text: string): FailureDisposition {
  const normalized = text.trim().toLowerCase();
  for (const group of dispositionGroups) {
    if (group.prefixes?.some((prefix) => normalized.startsWith(prefix))) return group.disposition;
    if (group.contains.some((needle) => normalized.includes(needle))) return group.disposition;
  }
  return 'system-continue';
}
