// The kit's select: a button that opens a list drawn into the document body,
// keyboard choice with wrap-around, and, given a name, a hidden native select
// that mirrors the value for forms. Options are given as <option> children.
import { ChevronDown } from 'lucide-react';
import { useCallback, useId, useMemo, useRef, useState, type ReactNode } from 'react';

import { transitionMs } from '../layout/layoutStore';
import { cx } from './cx';
import { SelectList } from './SelectList';
import { readOptions, stepOption, type ZoomSource } from './selectOptions';
import { useListDismissal, useListPlacement } from './useOpenSelectList';
import { useMountTransition } from './useMountTransition';

export interface UiSelectChangeEvent {
  target: { value: string; name?: string };
  currentTarget: { value: string; name?: string };
}

export interface UiSelectProps {
  value?: string;
  defaultValue?: string;
  onChange?: (event: UiSelectChangeEvent) => void;
  disabled?: boolean;
  name?: string;
  'aria-label'?: string;
  'data-testid'?: string;
  title?: string;
  menuMinWidth?: number;
  /** The canvas zoom, or a reader of it: read while the list is open, so a closed select follows no zoom. */
  zoom?: ZoomSource;
  accentVar?: string;
  compact?: boolean;
  menuClassName?: string;
  className?: string;
  children?: ReactNode;
}

function randomListId(): string {
  return `ui-select-${Math.random().toString(36).slice(2, 10).padEnd(8, '0')}`;
}

export function UiSelect({
  value,
  defaultValue,
  onChange,
  disabled = false,
  name,
  'aria-label': ariaLabel,
  'data-testid': testId,
  title,
  menuMinWidth,
  zoom: zoomOrReader = 1,
  accentVar = '--accent-primary',
  compact = false,
  menuClassName,
  className,
  children,
}: UiSelectProps) {
  const options = useMemo(() => readOptions(children), [children]);
  const firstEnabled = options.find((o) => !o.disabled)?.value;
  const [ownValue, setOwnValue] = useState<string | undefined>(defaultValue ?? firstEnabled);
  const current = value !== undefined ? value : ownValue;
  const shown = options.find((o) => o.value === current) ?? options.find((o) => !o.disabled);

  const [open, setOpen] = useState(false);
  const { mounted, visible } = useMountTransition(open, transitionMs.select);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const hiddenRef = useRef<HTMLSelectElement>(null);
  const [listId] = useState(randomListId);
  const hiddenId = useId();

  const choose = useCallback(
    (next: string) => {
      if (value === undefined) setOwnValue(next);
      if (hiddenRef.current) hiddenRef.current.value = next;
      const target = { value: next, name };
      onChange?.({ target, currentTarget: target });
    },
    [value, name, onChange],
  );

  const placement = useListPlacement(open, triggerRef, options.length, zoomOrReader, menuMinWidth);
  useListDismissal(open, triggerRef, listRef, () => setOpen(false));

  const canOpen = !disabled && options.length > 0;

  return (
    <div className={cx('relative inline-block', className)}>
      {/* Only inside a form: a laid-out native select costs a layout whenever an ancestor's transform changes. */}
      {name !== undefined ? (
        <select
          ref={hiddenRef}
          id={hiddenId}
          name={name}
          value={current ?? ''}
          onChange={() => {}}
          tabIndex={-1}
          aria-hidden="true"
          className="pointer-events-none absolute h-0 w-0 opacity-0"
        >
          {options.map((o) => (
            <option key={o.value} value={o.value} disabled={o.disabled}>
              {o.value}
            </option>
          ))}
        </select>
      ) : null}
      <button
        ref={triggerRef}
        type="button"
        disabled={disabled}
        aria-label={ariaLabel}
        title={title}
        data-testid={testId}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={listId}
        onClick={() => canOpen && setOpen((o) => !o)}
        onKeyDown={(event) => {
          if (event.key === 'Enter' || event.key === ' ') {
            event.preventDefault();
            if (canOpen) setOpen((o) => !o);
          } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
            event.preventDefault();
            const next = stepOption(options, current, event.key === 'ArrowDown' ? 1 : -1);
            if (next !== undefined) choose(next);
            setOpen(false);
          }
        }}
        className={cx(
          'flex w-full items-center justify-between gap-2 rounded-[var(--ui-radius-lg)] border border-[var(--border-medium)] bg-[var(--ui-surface-field)] text-left text-[var(--text)] transition-colors disabled:opacity-50',
          compact ? 'h-8 px-2 text-[length:var(--text-sm)]' : 'h-10 px-3',
        )}
      >
        <span className="truncate" data-cut-tooltip={typeof shown?.label === 'string' ? shown.label : undefined}>
          {shown?.label}
        </span>
        <ChevronDown size={16} className={cx('shrink-0 transition-transform duration-[140ms]', open && 'rotate-180')} />
      </button>
      {mounted && placement ? (
        <SelectList
          listRef={listRef}
          listId={listId}
          options={options}
          current={current}
          placement={placement}
          visible={visible}
          compact={compact}
          accentVar={accentVar}
          menuClassName={menuClassName}
          onPick={(picked) => {
            choose(picked);
            setOpen(false);
            triggerRef.current?.focus();
          }}
        />
      ) : null}
    </div>
  );
}
