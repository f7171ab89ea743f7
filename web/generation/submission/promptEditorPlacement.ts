// Where the prompt editor's popups go: the caret measured on a hidden copy of
// the text area, the picker below the caret's line and the tooltip beside a
// token, all at the canvas zoom the editor is drawn at.

/** Where the picker opens when the caret cannot be measured (editor pixels). */
export const defaultPickerAnchor = { left: 8, top: 8 };
/** The picker sits this far below the top of the caret's line. */
const pickerLineOffset = 20;
export const tooltipWidth = 120;
const tooltipMargin = 4;

const mirroredStyles = [
  'boxSizing', 'width', 'paddingTop', 'paddingRight', 'paddingBottom', 'paddingLeft', 'borderTopWidth', 'borderRightWidth', 'borderBottomWidth', 'borderLeftWidth',
  'fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'letterSpacing', 'lineHeight', 'textTransform', 'wordSpacing', 'tabSize',
] as const;

/** The caret's place inside the text area (its own pixels), measured on a hidden copy of its text; null without layout. */
export function measureCaret(area: HTMLTextAreaElement, position: number): { left: number; top: number } | null {
  const mirror = document.createElement('div');
  const style = getComputedStyle(area);
  for (const key of mirroredStyles) mirror.style[key] = style[key];
  Object.assign(mirror.style, { position: 'absolute', visibility: 'hidden', whiteSpace: 'pre-wrap', overflowWrap: 'break-word', top: '0', left: '-9999px' });
  mirror.textContent = area.value.slice(0, position);
  const marker = document.createElement('span');
  marker.textContent = area.value.slice(position) || '.';
  mirror.appendChild(marker);
  document.body.appendChild(mirror);
  const measured = marker.offsetParent ? { left: marker.offsetLeft - area.scrollLeft, top: marker.offsetTop - area.scrollTop } : null;
  mirror.remove();
  return measured;
}

/** The picker's page position: the caret's line plus the offset, both scaled by the canvas zoom. */
export function pickerPosition(areaBox: { left: number; top: number }, caret: { left: number; top: number } | null, zoom: number): { left: number; top: number } {
  const at = caret ? { left: caret.left, top: caret.top + pickerLineOffset } : defaultPickerAnchor;
  return { left: areaBox.left + at.left * zoom, top: areaBox.top + at.top * zoom };
}

/** Above the token, else below it; kept 4 pixels inside the window. */
export function tooltipPosition(token: { left: number; top: number; width: number; height: number }, height: number, viewport: { width: number; height: number }): { left: number; top: number } {
  const left = Math.min(Math.max(tooltipMargin, token.left + token.width / 2 - tooltipWidth / 2), viewport.width - tooltipMargin - tooltipWidth);
  const above = token.top - tooltipMargin - height;
  const top = above >= tooltipMargin ? above : Math.min(token.top + token.height + tooltipMargin, viewport.height - tooltipMargin - height);
  return { left, top };
}

/** How much the canvas scales the element: its drawn width over its own. */
export const zoomOf = (element: HTMLElement) => (element.offsetWidth > 0 ? element.getBoundingClientRect().width / element.offsetWidth : 1);
