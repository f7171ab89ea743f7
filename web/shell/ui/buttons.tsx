// Buttons of the kit: text buttons in three variants, square icon buttons and
// chip buttons with an active state.
import { forwardRef, type ButtonHTMLAttributes } from 'react';

import { cx } from './cx';

export interface UiButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: 'primary' | 'ghost' | 'muted';
  size?: 'sm' | 'md';
}

const variantClass = {
  primary:
    'text-white bg-[linear-gradient(135deg,var(--accent-primary),var(--accent-secondary),var(--accent-tertiary))] shadow-[0_4px_14px_rgb(var(--accent-rgb)/0.35)] hover:scale-[1.02]',
  ghost: 'bg-transparent text-[var(--text-secondary)] hover:bg-[var(--bg-secondary)]',
  muted: 'bg-[var(--bg-secondary)] text-[var(--text)] border border-[var(--border-medium)] hover:border-[var(--border-strong)]',
} as const;

export const UiButton = forwardRef<HTMLButtonElement, UiButtonProps>(function UiButton(
  { variant = 'muted', size = 'md', className, type = 'button', ...rest },
  ref,
) {
  return (
    <button
      ref={ref}
      type={type}
      className={cx(
        'inline-flex items-center justify-center gap-1.5 rounded-[var(--ui-radius-lg)] font-medium transition-all duration-[var(--duration-normal)] transition-smooth disabled:opacity-50 disabled:pointer-events-none',
        size === 'sm' ? 'h-8 px-3 text-[length:var(--text-sm)]' : 'h-10 px-4 text-[length:var(--text-base)]',
        variantClass[variant],
        className,
      )}
      {...rest}
    />
  );
});

const activeClass =
  'border-[var(--accent-primary)] bg-[rgb(var(--accent-rgb)/0.12)] shadow-[0_0_12px_rgb(var(--accent-rgb)/0.35)] text-[var(--accent-primary)]';

export interface UiIconButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  active?: boolean;
}

function activeButton(displayName: string, shapeClass: string) {
  const Button = forwardRef<HTMLButtonElement, UiIconButtonProps>(function ActiveButton(
    { active = false, className, type = 'button', ...rest },
    ref,
  ) {
    return (
      <button
        ref={ref}
        type={type}
        className={cx(
          'inline-flex h-10 items-center rounded-[var(--ui-radius-lg)] border transition-all duration-[var(--duration-normal)] disabled:opacity-50 disabled:pointer-events-none',
          shapeClass,
          active ? activeClass : 'border-[var(--border-soft)] text-[var(--text-secondary)] hover:bg-[var(--bg-secondary)]',
          className,
        )}
        {...rest}
      />
    );
  });
  Button.displayName = displayName;
  return Button;
}

/** A 40 px square button for an icon. */
export const UiIconButton = activeButton('UiIconButton', 'w-10 shrink-0 justify-center');
/** A 40 px high button for a label with an icon, kept on one line. */
export const UiChipButton = activeButton('UiChipButton', 'shrink-0 gap-2 whitespace-nowrap px-3');
