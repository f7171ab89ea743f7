// How a group's frame is drawn, by its card and by its zoomed-out form alike:
// the header's height, the colour it takes and its border and tint.
import type { CSSProperties } from 'react';

import { colorLabels, layout, type ColorLabel } from '../model/catalogue';
import type { NodeData } from '../model/types';

export const groupHeaderHeight = layout.groupHeaderHeight;

/** The group's colour label, when it names one. */
export const groupColor = (data: NodeData): ColorLabel | undefined =>
  typeof data.colorLabel === 'string' && data.colorLabel in colorLabels ? (data.colorLabel as ColorLabel) : undefined;

/** The frame's border and tint: the accent while selected, else the colour label's. */
export function groupFrameStyle(color: ColorLabel | undefined, selected: boolean): CSSProperties {
  return {
    borderColor: selected ? 'var(--accent, #3b82f6)' : color ? colorLabels[color].hex : undefined,
    background: color ? `linear-gradient(rgba(${colorLabels[color].rgb}, 0.08), rgba(${colorLabels[color].rgb}, 0.08)), var(--group-node-bg)` : 'var(--group-node-bg)',
  };
}
