// Small parts the generation nodes share: the submitting state with its
// error, the error and slot hint under the fields, and a select over options.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import type { Option } from '../catalogue/types';

export type SubmissionResult = { ok: true } | { ok: false; failure: { message: string } };

/** Runs a node's submission with the button spinning; its refusal becomes the node's error text. */
export function useNodeSubmission() {
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState('');
  const run = async (action: () => Promise<SubmissionResult | { ok: boolean; failure?: { message: string } }>) => {
    setSubmitting(true);
    setError('');
    try {
      const outcome = await action();
      if (!outcome.ok) setError(outcome.failure?.message ?? '');
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      setSubmitting(false);
    }
  };
  return { submitting, error, run };
}

/** The node's error in red, and while its slots do not pass the check, the hint that a transmitting input is needed. */
export function NodeNotes({ error, slotsWaiting }: { error: string; slotsWaiting: boolean }) {
  const { t } = useTranslation();
  return (
    <>
      {error ? (
        <p className="vz-node__error" data-testid="node-error">
          {error}
        </p>
      ) : null}
      {slotsWaiting ? <p className="vz-node__hint">{t('node.generationSlot.requiredHint')}</p> : null}
    </>
  );
}

export function OptionSelect({
  options,
  value,
  onChange,
  label,
  testId,
  disabled,
}: {
  options: readonly Option[];
  value: string;
  onChange: (value: string) => void;
  label?: string;
  testId?: string;
  disabled?: boolean;
}) {
  return (
    <select className="vz-select" aria-label={label} title={label} data-testid={testId} value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)}>
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );
}
