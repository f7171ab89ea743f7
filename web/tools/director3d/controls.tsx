// The editor's slider row: a range input whose press (or a navigation key)
// opens a history transaction and whose release, key release or loss of
// focus commits it, so one drag is one undo step.
import type { ReactNode } from 'react';

import type { EditorSession } from './editorSession';

const navigationKeys = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', 'Home', 'End']);

export function transactionHandlers(session: EditorSession) {
  const begin = () => session.getState().beginTransaction();
  const commit = () => session.getState().commitTransaction();
  return {
    onPointerDown: begin,
    onPointerUp: commit,
    onKeyDown: (event: { key: string }) => {
      if (navigationKeys.has(event.key)) begin();
    },
    onKeyUp: commit,
    onBlur: commit,
  };
}

export const formatSliderValue = (value: number, step: number) => (Number.isInteger(step) ? String(value) : value.toFixed(1));

export interface SliderRowProps {
  session: EditorSession;
  label: ReactNode;
  value: number;
  min: number;
  max: number;
  step: number;
  /** Shown instead of the value. */
  shown?: string;
  onChange: (value: number) => void;
  testId?: string;
  title?: string;
  onDoubleClick?: () => void;
  extra?: ReactNode;
}

export function SliderRow({ session, label, value, min, max, step, shown, onChange, testId, title, onDoubleClick, extra }: SliderRowProps) {
  return (
    <div className="director3d-slider" onDoubleClick={onDoubleClick} data-testid={testId}>
      <span className="director3d-slider__label" data-cut-tooltip={typeof label === 'string' ? label : undefined}>
        {label}
      </span>
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        title={title}
        onChange={(event) => onChange(Number(event.target.value))}
        {...transactionHandlers(session)}
      />
      <span className="director3d-slider__value" data-testid={testId ? `${testId}-value` : undefined}>
        {shown ?? formatSliderValue(value, step)}
      </span>
      {extra}
    </div>
  );
}
