// The open list of the kit's select, drawn into the document body at the place
// its trigger gives it; the chosen option carries the accent.
import { createPortal } from 'react-dom';
import type { RefObject } from 'react';

import { cx } from './cx';
import { compactScrollHeight, maxListHeight, scrollHeight, type SelectOption } from './selectOptions';
import type { ZoomedPlacement } from './useOpenSelectList';

export interface SelectListProps {
  listRef: RefObject<HTMLDivElement | null>;
  listId: string;
  options: SelectOption[];
  current: string | undefined;
  placement: ZoomedPlacement;
  visible: boolean;
  compact: boolean;
  accentVar: string;
  menuClassName?: string;
  onPick: (value: string) => void;
}

export function SelectList({ listRef, listId, options, current, placement, visible, compact, accentVar, menuClassName, onPick }: SelectListProps) {
  const chosenColor = accentVar ? `var(${accentVar})` : undefined;
  return createPortal(
    <div
      ref={listRef}
      id={listId}
      role="listbox"
      className={cx(
        'fixed z-select overflow-hidden rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] bg-[var(--ui-surface-panel)] p-1.5 shadow-[var(--ui-shadow-panel)] transition-all duration-[140ms]',
        visible ? 'opacity-100 ui-enter-drop' : 'opacity-0',
        !compact && (visible ? 'translate-y-0 scale-100' : '-translate-y-2 scale-[0.98]'),
        menuClassName,
      )}
      style={{
        top: placement.top,
        left: placement.left,
        width: placement.width,
        maxHeight: maxListHeight,
        transformOrigin: 'top left',
        ...(placement.zoom !== 1 ? { scale: String(placement.zoom) } : {}),
      }}
    >
      <div className="overflow-y-auto ui-scrollbar" style={{ maxHeight: compact ? compactScrollHeight : scrollHeight }}>
        {options.map((o) => {
          const chosen = o.value === current;
          return (
            <div
              key={o.value}
              role="option"
              aria-selected={chosen}
              aria-disabled={o.disabled}
              data-tooltip={o.tooltip}
              onClick={() => {
                if (!o.disabled) onPick(o.value);
              }}
              className={cx(
                'flex h-[38px] cursor-pointer items-center rounded-[calc(var(--ui-radius-lg)-4px)] px-3',
                o.disabled && 'cursor-not-allowed opacity-50',
                chosen
                  ? compact
                    ? 'bg-[var(--node-selection-20,rgb(var(--accent-rgb)/0.2))] text-[var(--node-selection-color,var(--accent-primary))]'
                    : 'text-white'
                  : 'hover:bg-[var(--bg-secondary)]',
              )}
              style={
                chosen && !compact
                  ? {
                      background:
                        accentVar === '--accent-primary'
                          ? 'linear-gradient(135deg, var(--accent-primary), var(--accent-secondary), var(--accent-tertiary))'
                          : chosenColor,
                    }
                  : undefined
              }
            >
              <span className="truncate" data-cut-tooltip={typeof o.label === 'string' ? o.label : undefined}>
                {o.label}
              </span>
            </div>
          );
        })}
      </div>
    </div>,
    document.body,
  );
}
