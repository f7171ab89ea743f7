// Where a tooltip goes: above its target when there is room (or no more room
// below), else below; held 8 px inside the window and below the title bar for
// targets under it (the window buttons stay uncovered), the arrow over the target.
export const tooltipGap = 10;
export const tooltipMargin = 8;
const arrowInset = 14;

export interface Rect {
  top: number;
  bottom: number;
  left: number;
  width: number;
}

export interface TooltipPlacement {
  side: 'top' | 'bottom';
  top: number;
  left: number;
  arrowLeft: number;
}

export function placeTooltip(
  target: Rect,
  size: { width: number; height: number },
  viewport: { width: number; height: number },
  /** The title bar's bottom edge; a target below it keeps its tooltip below it too. */
  titleBarBottom = 0,
): TooltipPlacement {
  const ceiling = target.top >= titleBarBottom ? titleBarBottom : 0;
  const spaceAbove = target.top - ceiling;
  const spaceBelow = viewport.height - target.bottom;
  const needed = size.height + tooltipGap + tooltipMargin;
  const side = spaceAbove >= needed || spaceBelow < needed ? 'top' : 'bottom';
  const centre = target.left + target.width / 2;
  const left = Math.min(
    Math.max(centre - size.width / 2, tooltipMargin),
    Math.max(tooltipMargin, viewport.width - size.width - tooltipMargin),
  );
  const top =
    side === 'top'
      ? Math.max(ceiling + tooltipMargin, target.top - size.height - tooltipGap)
      : Math.min(viewport.height - size.height - tooltipMargin, target.bottom + tooltipGap);
  const arrowLeft = Math.min(Math.max(centre - left, arrowInset), Math.max(arrowInset, size.width - arrowInset));
  return { side, top, left, arrowLeft };
}

/** A new placement is applied only when it moved by half a pixel or more, or changed side. */
export function placementChanged(a: TooltipPlacement | null, b: TooltipPlacement): boolean {
  if (!a || a.side !== b.side) return true;
  return (
    Math.abs(a.top - b.top) >= 0.5 || Math.abs(a.left - b.left) >= 0.5 || Math.abs(a.arrowLeft - b.arrowLeft) >= 0.5
  );
}
