// The kit's select: a button that opens a list drawn into the document body,
// keyboard choice with wrap-around, and, given a name, a hidden native select
// that mirrors the value for forms. Options are given as <option> children.
import { ChevronDown } from 'lucide-react';
import {
  Children,
  isValidElement,
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactElement,
  type ReactNode,
} from 'react';
import { createPortal } from 'react-dom';

import { transitionMs } from '../layout/layoutStore';
import { cx } from './cx';
import { useMountTransition } from './useMountTransition';

export interface SelectOption {
  value: string;
  label: ReactNode;
  disabled: boolean;
  tooltip?: string;
}

export interface UiSelectChangeEvent {
  target: { value: string; name?: string };
  currentTarget: { value: string; name?: string };
}

/** A zoom given as a value, or as a reader asked only when the zoom is needed. */
export type ZoomSource = number | (() => number);

export const readZoom = (zoom: ZoomSource): number => (typeof zoom === 'function' ? zoom() : zoom);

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

const optionHeight = 38;
const listPadding = 12;
const minListHeight = 60;
const maxListHeight = 240;
/** Compact lists scroll inside 6 px of padding on each side of the 240 px list. */
const compactScrollHeight = maxListHeight - 12;
const scrollHeight = 228;
const gap = 8;

function textOf(node: ReactNode): string {
  if (typeof node === 'string' || typeof node === 'number') return String(node);
  if (Array.isArray(node)) return node.map(textOf).join('');
  if (isValidElement(node)) return textOf((node.props as { children?: ReactNode }).children);
  return '';
}

export function readOptions(children: ReactNode): SelectOption[] {
  const options: SelectOption[] = [];
  Children.forEach(children, (child) => {
    if (!isValidElement(child) || child.type !== 'option') return;
    const props = (child as ReactElement<{ value?: unknown; children?: ReactNode; disabled?: boolean; title?: unknown }>)
      .props;
    options.push({
      value: props.value !== undefined ? String(props.value) : textOf(props.children),
      label: props.children,
      disabled: !!props.disabled,
      tooltip: typeof props.title === 'string' ? props.title : undefined,
    });
  });
  return options;
}

/** The next enabled option's value in a direction, wrapping; from no current value Down takes the first, Up the last. */
export function stepOption(options: SelectOption[], current: string | undefined, direction: 1 | -1): string | undefined {
  const enabled = options.filter((o) => !o.disabled);
  if (!enabled.length) return undefined;
  const at = enabled.findIndex((o) => o.value === current);
  if (at < 0) return (direction === 1 ? enabled[0] : enabled[enabled.length - 1])?.value;
  return enabled[(at + direction + enabled.length) % enabled.length]?.value;
}

export interface ListPlacement {
  top: number;
  left: number;
  width: number;
  height: number;
}

export function placeList(
  trigger: { top: number; bottom: number; left: number; width: number },
  optionCount: number,
  viewportHeight: number,
  zoom = 1,
  menuMinWidth?: number,
): ListPlacement {
  const height = Math.min(Math.max(optionCount * optionHeight + listPadding, minListHeight), maxListHeight) * zoom;
  const below = trigger.bottom + gap;
  const spaceBelow = viewportHeight - below;
  const spaceAbove = trigger.top - gap;
  const top = spaceBelow < height && spaceAbove > height ? Math.max(gap, trigger.top - height - gap) : below;
  let width = trigger.width / zoom;
  if (menuMinWidth !== undefined) width = Math.max(width, menuMinWidth / zoom);
  return { top, left: trigger.left, width, height };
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
  const [placement, setPlacement] = useState<(ListPlacement & { zoom: number }) | null>(null);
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

  const measure = useCallback(() => {
    const trigger = triggerRef.current;
    if (!trigger) return;
    const r = trigger.getBoundingClientRect();
    const zoom = readZoom(zoomOrReader);
    const next = { ...placeList(r, options.length, window.innerHeight, zoom, menuMinWidth), zoom };
    // Followed every frame while open: an unchanged place must not render again.
    setPlacement((was) =>
      was && was.top === next.top && was.left === next.left && was.width === next.width && was.height === next.height && was.zoom === next.zoom ? was : next,
    );
  }, [options.length, zoomOrReader, menuMinWidth]);

  useLayoutEffect(() => {
    if (!open) return;
    measure();
    let frame = requestAnimationFrame(function tick() {
      measure();
      frame = requestAnimationFrame(tick);
    });
    window.addEventListener('resize', measure);
    window.addEventListener('scroll', measure, true);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('resize', measure);
      window.removeEventListener('scroll', measure, true);
    };
  }, [open, measure]);

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && (triggerRef.current?.contains(target) || listRef.current?.contains(target))) return;
      setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        // Only the list closes: the dialog it lies in sees the key as handled.
        event.preventDefault();
        setOpen(false);
        triggerRef.current?.focus();
      }
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPointerDown, true);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);

  const canOpen = !disabled && options.length > 0;
  const chosenColor = accentVar ? `var(${accentVar})` : undefined;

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
        <span className="truncate">{shown?.label}</span>
        <ChevronDown size={16} className={cx('shrink-0 transition-transform duration-[140ms]', open && 'rotate-180')} />
      </button>
      {mounted && placement
        ? createPortal(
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
                        if (o.disabled) return;
                        choose(o.value);
                        setOpen(false);
                        triggerRef.current?.focus();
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
                      <span className="truncate">{o.label}</span>
                    </div>
                  );
                })}
              </div>
            </div>,
            document.body,
          )
        : null}
    </div>
  );
}
