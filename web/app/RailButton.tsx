// One button of the navigation rail: its icon, and its label while the rail is
// expanded (a tooltip while it is collapsed).
import type { ReactNode } from 'react';

import { cx } from '../shell/ui';

// Longer labels (English ones) take a second line rather than being cut off.
export const railLabelClass = 'line-clamp-2 text-left text-[length:var(--text-sm)] leading-tight';

export interface RailButtonProps {
  id: string;
  label: string;
  icon: ReactNode;
  onClick: () => void;
  expanded: boolean;
  isActive?: boolean;
  tooltip?: string;
}

export function RailButton({ id, label, icon, onClick, expanded, isActive = false, tooltip }: RailButtonProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      data-tooltip={expanded ? undefined : (tooltip ?? label)}
      aria-label={label}
      aria-pressed={isActive || undefined}
      data-testid={`rail-${id}`}
      className={cx(
        'relative flex h-10 w-full items-center gap-2.5 rounded-[var(--ui-radius-lg)] px-2.5 text-[var(--text-secondary)] transition-all duration-[var(--duration-normal)]',
        isActive
          ? 'bg-[linear-gradient(135deg,rgb(var(--accent-rgb)/0.28),rgb(var(--accent-rgb)/0.12))] text-[var(--text)] shadow-[var(--glow-sm)]'
          : 'hover:bg-[var(--bg-tertiary)]',
      )}
    >
      {isActive ? <span className="absolute left-0 top-2 bottom-2 w-1 rounded-full bg-[var(--accent-primary)]" /> : null}
      <span className="flex w-5 shrink-0 justify-center">{icon}</span>
      {expanded ? <span className={railLabelClass}>{label}</span> : null}
    </button>
  );
}
