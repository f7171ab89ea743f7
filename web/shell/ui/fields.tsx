// Card, text fields, checkbox and radio button of the kit.
import { forwardRef, type ButtonHTMLAttributes, type HTMLAttributes, type InputHTMLAttributes, type ReactNode, type TextareaHTMLAttributes } from 'react';

import { cx } from './cx';

export const UiCard = forwardRef<HTMLDivElement, HTMLAttributes<HTMLDivElement>>(function UiCard(
  { className, ...rest },
  ref,
) {
  return (
    <div
      ref={ref}
      className={cx(
        'overflow-hidden rounded-[var(--ui-radius-xl)] border border-[var(--border-soft)] bg-[image:var(--surface-gradient)] shadow-[var(--shadow-card)]',
        className,
      )}
      {...rest}
    />
  );
});

const fieldClass =
  'w-full text-ellipsis rounded-[var(--ui-radius-lg)] border border-[var(--border-medium)] bg-[var(--ui-surface-field)] px-3 text-[var(--text)] outline-none transition-all duration-[var(--duration-normal)] placeholder:text-[var(--text-muted)] focus:border-[var(--accent-primary)] focus:ring-2 focus:ring-[rgb(var(--accent-rgb)/0.18)] focus:shadow-[0_0_12px_rgb(var(--accent-rgb)/0.25)]';

export const UiInput = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(function UiInput(
  { className, ...rest },
  ref,
) {
  return <input ref={ref} className={cx(fieldClass, 'h-10', className)} {...rest} />;
});

export const UiTextAreaField = forwardRef<HTMLTextAreaElement, TextareaHTMLAttributes<HTMLTextAreaElement>>(
  function UiTextAreaField({ className, ...rest }, ref) {
    return <textarea ref={ref} className={cx(fieldClass, 'resize-none py-2', className)} {...rest} />;
  },
);

/** A radio button drawn in the kit's colours (a native input, so groups and keys behave as usual). */
export const UiRadio = forwardRef<HTMLInputElement, Omit<InputHTMLAttributes<HTMLInputElement>, 'type'>>(function UiRadio({ className, ...rest }, ref) {
  return (
    <input
      ref={ref}
      type="radio"
      className={cx(
        'h-4 w-4 shrink-0 cursor-pointer appearance-none rounded-full border border-[var(--border-strong)] bg-[var(--ui-surface-field)] transition-colors checked:border-[5px] checked:border-[var(--accent-primary)] focus-visible:ring-2 focus-visible:ring-[rgb(var(--accent-rgb)/0.3)] focus-visible:outline-none',
        className,
      )}
      {...rest}
    />
  );
});

export interface UiCheckboxProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'onChange'> {
  checked: boolean;
  onCheckedChange?: (checked: boolean) => void;
}

export const UiCheckbox = forwardRef<HTMLButtonElement, UiCheckboxProps>(function UiCheckbox(
  { checked, onCheckedChange, onClick, className, type = 'button', ...rest },
  ref,
) {
  return (
    <button
      ref={ref}
      type={type}
      role="checkbox"
      aria-checked={checked}
      onClick={(event) => {
        onClick?.(event);
        if (!event.defaultPrevented) onCheckedChange?.(!checked);
      }}
      className={cx(
        'inline-flex h-5 w-5 shrink-0 items-center justify-center rounded-[6px] border transition-colors',
        checked
          ? 'border-[var(--accent-primary)] bg-[var(--accent-primary)] text-white'
          : 'border-[var(--border-strong)] bg-[var(--ui-surface-field)]',
        className,
      )}
      {...rest}
    >
      {checked ? (
        <svg viewBox="0 0 16 16" className="h-3 w-3" aria-hidden="true">
          <path d="M3 8.5l3 3 7-7" fill="none" stroke="currentColor" strokeWidth="2" />
        </svg>
      ) : null}
    </button>
  );
});

/**
 * A form of one field's own, laid out as if it were not there. After every key the browser's form filling reads
 * the fields of the changed one's form, and fields in no form count as one form across the page: on a large
 * canvas, every card's fields.
 */
export function UiOwnForm({ children }: { children: ReactNode }) {
  return (
    <form className="contents" onSubmit={(event) => event.preventDefault()}>
      {children}
    </form>
  );
}
