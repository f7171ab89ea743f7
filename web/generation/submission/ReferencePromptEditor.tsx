// The prompt editor of generation nodes: a text area over a layer that shows
// reference tokens as chips; "@" opens a picker of the incoming items at the
// caret, hovering a token shows its item, and Backspace or Delete removes a
// token as a whole.
import { AudioLines } from 'lucide-react';
import { memo, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';

import { UiOwnForm, useTextDraft } from '../../shell/ui';
import { insertReferenceToken, parseReferenceTokens, referenceTokenText, removeTokenBlocks, type ReferenceCounts, type ReferenceKind, type ReferenceToken } from './referenceTokens';

export interface ReferenceItem {
  kind: ReferenceKind;
  number: number;
  label: string;
  previewUrl?: string;
  disabled?: boolean;
}

export interface ReferencePromptEditorProps {
  value: string;
  onChange: (value: string) => void;
  items: readonly ReferenceItem[];
  placeholder?: string;
  onSubmitShortcut?: () => void;
  footer?: React.ReactNode;
}

/** Where the picker opens when the caret cannot be measured (editor pixels). */
export const defaultPickerAnchor = { left: 8, top: 8 };
/** The picker sits this far below the top of the caret's line. */
const pickerLineOffset = 20;
const tooltipWidth = 120;
const tooltipMargin = 4;
const tooltipDelayMs = 300;
/**
 * Typed text reaches the node after this pause (and at once on leaving the
 * editor, a token edit or the submit shortcut): a write into the canvas store
 * draws the whole node again, too slow to do on every key of a long prompt.
 */
export const promptCommitDelayMs = 250;
const promptHandOn = { afterPauseMs: promptCommitDelayMs };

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
const zoomOf = (element: HTMLElement) => (element.offsetWidth > 0 ? element.getBoundingClientRect().width / element.offsetWidth : 1);

function countsOf(items: readonly ReferenceItem[]): ReferenceCounts {
  const counts: ReferenceCounts = {};
  for (const item of items) counts[item.kind] = Math.max(counts[item.kind] ?? 0, item.number);
  return counts;
}

export function ReferencePromptEditor({ value: stored, onChange, items, placeholder, onSubmitShortcut, footer }: ReferencePromptEditorProps) {
  const { draft: value, change, flush } = useTextDraft(stored, onChange, promptHandOn);
  const area = useRef<HTMLTextAreaElement>(null);
  const layer = useRef<HTMLDivElement>(null);
  const layerText = useRef<HTMLDivElement>(null);
  const [picker, setPicker] = useState<number | null>(null);
  const [pickerAt, setPickerAt] = useState<{ left: number; top: number; zoom: number }>({ left: 0, top: 0, zoom: 1 });
  const [tooltip, setTooltip] = useState<{ item: ReferenceItem; box: DOMRect } | null>(null);
  const hoverTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const hovered = useRef<string | null>(null);
  const pickerList = useRef<HTMLUListElement>(null);
  const caret = useRef<number | null>(null);
  const counts = countsOf(items);
  const enabled = items.filter((i) => !i.disabled);

  // The field is not controlled: a controlled one has its whole text compared and written back as its default on
  // every key. Only a text that is not what the field shows (from outside, a token edit) is written into it.
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    if (el.value !== value) el.value = value;
    if (caret.current !== null) {
      el.setSelectionRange(caret.current, caret.current);
      caret.current = null;
    }
  });

  useEffect(() => {
    if (picker === null) return;
    const onDown = (e: MouseEvent) => {
      if (!pickerList.current?.contains(e.target as Node)) setPicker(null);
    };
    window.addEventListener('mousedown', onDown, true);
    return () => window.removeEventListener('mousedown', onDown, true);
  }, [picker]);
  useEffect(() => () => clearTimeout(hoverTimer.current), []);

  const openPicker = (el: HTMLTextAreaElement, at: number) => {
    const box = el.getBoundingClientRect();
    const zoom = zoomOf(el);
    setPickerAt({ ...pickerPosition(box, measureCaret(el, at), zoom), zoom });
    setPicker(0);
  };

  const hideTooltip = () => {
    clearTimeout(hoverTimer.current);
    hovered.current = null;
    setTooltip(null);
  };
  const onHover = (e: React.MouseEvent) => {
    const marks = layer.current ? [...layer.current.querySelectorAll<HTMLElement>('mark[data-kind]')] : [];
    const found = marks.find((m) => [...m.getClientRects()].some((r) => e.clientX >= r.left && e.clientX <= r.right && e.clientY >= r.top && e.clientY <= r.bottom));
    const item = found ? items.find((i) => i.kind === found.dataset.kind && String(i.number) === found.dataset.number) : undefined;
    const key = item && found ? `${item.kind}${item.number}@${found.dataset.start}` : null;
    if (key === hovered.current) return;
    hideTooltip();
    if (!item || !found || !key) return;
    hovered.current = key;
    hoverTimer.current = setTimeout(() => setTooltip({ item, box: found.getBoundingClientRect() }), tooltipDelayMs);
  };

  const write = (text: string, at: number) => {
    caret.current = at;
    change(text, true);
  };

  const insert = (item: ReferenceItem) => {
    const el = area.current;
    const at = el?.selectionStart ?? value.length;
    // The "@" that opened the picker gives way to the token.
    const base = value[at - 1] === '@' ? value.slice(0, at - 1) + value.slice(at) : value;
    const edit = insertReferenceToken(base, value[at - 1] === '@' ? at - 1 : at, referenceTokenText(item.kind, item.number));
    setPicker(null);
    write(edit.text, edit.caret);
    el?.focus();
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLTextAreaElement>) => {
    if (picker !== null && enabled.length > 0) {
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        setPicker((i) => ((i ?? 0) + (e.key === 'ArrowDown' ? 1 : enabled.length - 1)) % enabled.length);
        return;
      }
      if (e.key === 'Enter') {
        e.preventDefault();
        insert(enabled[picker] ?? enabled[0]!);
        return;
      }
      if (e.key === 'Escape') {
        e.preventDefault();
        setPicker(null);
        return;
      }
    }
    if ((e.ctrlKey || e.metaKey) && e.key === 'Enter') {
      e.preventDefault();
      flush();
      onSubmitShortcut?.();
      return;
    }
    if (e.key === 'Backspace' || e.key === 'Delete') {
      const el = e.currentTarget;
      const edit = removeTokenBlocks(value, el.selectionStart, el.selectionEnd, e.key, counts);
      if (edit) {
        e.preventDefault();
        write(edit.text, edit.caret);
      }
    }
  };

  const tokens = parseReferenceTokens(value, counts);

  return (
    <div className="vz-prompt nodrag nowheel">
      <div className="vz-prompt__layer" ref={layer} aria-hidden>
        <div className="vz-prompt__layer-text" ref={layerText}>
          <ChipLayerText text={value.slice(0, tokens.at(-1)?.end ?? 0)} tokens={tokens} />
        </div>
      </div>
      <UiOwnForm>
        <textarea
          ref={area}
          className="vz-prompt__input"
          placeholder={placeholder}
          data-testid="prompt-editor"
          onChange={(e) => {
            const text = e.target.value;
            const at = e.target.selectionStart;
            change(text);
            if (text.length > value.length && text[at - 1] === '@' && enabled.length > 0) openPicker(e.target, at);
          }}
          onBlur={flush}
          onMouseMove={onHover}
          onMouseLeave={hideTooltip}
          onKeyDown={onKeyDown}
          onScroll={(e) => {
            // Moved, not scrolled: the layer's text ends at its last token, so it may be shorter than the field's.
            if (layerText.current) layerText.current.style.transform = `translateY(${-e.currentTarget.scrollTop}px)`;
          }}
        />
      </UiOwnForm>
      {picker !== null && items.length > 0
        ? createPortal(
            <ul
              ref={pickerList}
              className="vz-prompt__picker"
              role="listbox"
              data-testid="reference-picker"
              style={{ left: pickerAt.left, top: pickerAt.top, transform: `scale(${pickerAt.zoom})`, transformOrigin: 'top left' }}
            >
              {items.map((item) => (
                <li
                  key={`${item.kind}-${item.number}`}
                  role="option"
                  aria-selected={enabled[picker] === item}
                  aria-disabled={item.disabled}
                  className={enabled[picker] === item ? 'is-active' : undefined}
                  onMouseDown={(e) => {
                    e.preventDefault();
                    if (!item.disabled) insert(item);
                  }}
                >
                  <ItemPreview item={item} />
                  {item.label}
                </li>
              ))}
            </ul>,
            document.body,
          )
        : null}
      {tooltip
        ? createPortal(
            <div className="vz-prompt__tooltip" data-testid="reference-tooltip" style={{ width: tooltipWidth, ...tooltipPosition(tooltip.box, tooltip.item.kind === 'audio' ? 56 : 110, { width: window.innerWidth, height: window.innerHeight }) }}>
              <ItemPreview item={tooltip.item} large />
              <span>{tooltip.item.label}</span>
            </div>,
            document.body,
          )
        : null}
      {footer ? <div className="vz-prompt__footer">{footer}</div> : null}
    </div>
  );
}

/**
 * The layer's text, `text` with each of its tokens as a chip. It ends with the last token: the text after it
 * places no chip, and leaving it out keeps a key typed there from laying out the whole layer again, or drawing it.
 */
const ChipLayerText = memo(
  function ChipLayerText({ text, tokens }: { text: string; tokens: readonly ReferenceToken[] }) {
    const segments: React.ReactNode[] = [];
    let last = 0;
    for (const token of tokens) {
      segments.push(text.slice(last, token.start));
      segments.push(
        <mark key={token.start} className="vz-prompt__token" data-kind={token.kind} data-number={token.number} data-start={token.start}>
          {text.slice(token.start, token.end)}
        </mark>,
      );
      last = token.end;
    }
    return segments;
  },
  // The tokens follow from the text but for the counts, which can change what a token's digits name.
  (before, after) => before.text === after.text && sameTokens(before.tokens, after.tokens),
);

const sameTokens = (a: readonly ReferenceToken[], b: readonly ReferenceToken[]) =>
  a.length === b.length && a.every((t, i) => t.start === b[i]!.start && t.end === b[i]!.end && t.kind === b[i]!.kind && t.number === b[i]!.number);

function ItemPreview({ item, large }: { item: ReferenceItem; large?: boolean }) {
  if (item.kind === 'audio') return <AudioLines size={large ? 28 : 14} aria-hidden />;
  if (!item.previewUrl) return null;
  if (item.kind === 'video') return <video src={item.previewUrl} muted preload="metadata" />;
  return <img src={item.previewUrl} alt="" />;
}
