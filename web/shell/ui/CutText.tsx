// A text that may not fit its room: it ends in an ellipsis (one line, or a
// clamp of a few lines) and shows whole in the tooltip on hover, or when the
// control holding it has the focus, only while it is cut. A hint given beside
// it is the element's own tooltip and shows always, after the whole text.
import type { HTMLAttributes } from 'react';

import { cx } from './cx';

const clampClass = { 1: 'truncate', 2: 'line-clamp-2 break-words', 3: 'line-clamp-3 break-words' } as const;

export interface UiCutTextProps extends Omit<HTMLAttributes<HTMLElement>, 'children'> {
  text: string;
  /** Lines shown before the ellipsis. */
  lines?: keyof typeof clampClass;
  /** Shown in the tooltip whether or not the text is cut. */
  hint?: string;
  as?: 'span' | 'div';
}

export function UiCutText({ text, lines = 1, hint, as: Tag = 'span', className, ...rest }: UiCutTextProps) {
  return (
    <Tag {...rest} className={cx('min-w-0', clampClass[lines], className)} data-cut-tooltip={text} data-tooltip={hint || undefined}>
      {text}
    </Tag>
  );
}
