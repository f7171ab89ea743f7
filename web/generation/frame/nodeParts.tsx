// Small parts the generation nodes share: the submitting state with its
// error, the error and slot hint under the fields, and the card's select.
import { useStoreApi } from '@xyflow/react';
import { useCallback, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { UiSelect } from '../../shell/ui';
import type { Option } from '../../catalogue';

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

/** Reads the canvas zoom when asked, so a card's pickers do not render again on every zoom step. */
export function useCanvasZoomReader(): () => number {
  const store = useStoreApi();
  return useCallback(() => store.getState().transform[2], [store]);
}

export interface CardSelectProps {
  value: string;
  onChange: (value: string) => void;
  label?: string;
  title?: string;
  testId?: string;
  disabled?: boolean;
  /** The list is at least this wide (at zoom 1), so long names are not cut as the closed button is. */
  menuMinWidth?: number;
  /** <option> children. */
  children: ReactNode;
}

/** A card's select: the kit's compact select, its list scaled with the canvas zoom. */
export function CardSelect({ value, onChange, label, title, testId, disabled, menuMinWidth = 180, children }: CardSelectProps) {
  const zoom = useCanvasZoomReader();
  return (
    <UiSelect
      compact
      className="vz-card-select nodrag"
      aria-label={label}
      title={title}
      data-testid={testId}
      value={value}
      disabled={disabled}
      menuMinWidth={menuMinWidth}
      zoom={zoom}
      onChange={(e) => onChange(e.target.value)}
    >
      {children}
    </UiSelect>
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
    <CardSelect label={label} title={label} testId={testId} value={value} disabled={disabled} onChange={onChange}>
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </CardSelect>
  );
}
