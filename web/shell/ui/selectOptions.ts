// The select's options read from its <option> children, keyboard stepping
// through them, and where the open list is placed beside its trigger.
import { Children, isValidElement, type ReactElement, type ReactNode } from 'react';

export interface SelectOption {
  value: string;
  label: ReactNode;
  disabled: boolean;
  tooltip?: string;
}

/** A zoom given as a value, or as a reader asked only when the zoom is needed. */
export type ZoomSource = number | (() => number);

export const readZoom = (zoom: ZoomSource): number => (typeof zoom === 'function' ? zoom() : zoom);

const optionHeight = 38;
const listPadding = 12;
const minListHeight = 60;
export const maxListHeight = 240;
/** Compact lists scroll inside 6 px of padding on each side of the 240 px list. */
export const compactScrollHeight = maxListHeight - 12;
export const scrollHeight = 228;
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
