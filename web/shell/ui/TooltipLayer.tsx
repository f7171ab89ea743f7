// The one tooltip of the interface: any element with data-tooltip (preferred)
// or title gets it. A title is moved off its element (remembered in a weak map)
// so the web view never shows its own tooltip. An element whose text may be cut
// (an ellipsis, a clamp, an input's placeholder) names its whole text in
// data-cut-tooltip: that shows only while the text is cut, before the element's
// own tooltip when it has one. A control that takes the focus shows the cut
// text inside it (a card's name) when it has no tooltip of its own.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';

import { placeTooltip, placementChanged, type TooltipPlacement } from './tooltipPlacement';

const rememberedTitles = new WeakMap<Element, string>();

function isTooltipElement(el: Element): el is HTMLElement | SVGElement {
  return el instanceof HTMLElement || el instanceof SVGElement;
}

let measureContext: CanvasRenderingContext2D | null | undefined;

/** Whether an element shows less than its text: an input its value or placeholder, any other its clipped content. */
export function isTextCut(el: Element): boolean {
  if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) {
    const text = el.value || el.placeholder;
    measureContext ??= document.createElement('canvas').getContext('2d');
    if (!text || !measureContext) return false;
    const style = getComputedStyle(el);
    measureContext.font = style.font;
    const room = el.clientWidth - parseFloat(style.paddingLeft || '0') - parseFloat(style.paddingRight || '0');
    return measureContext.measureText(text).width > room + 0.5;
  }
  if (!(el instanceof HTMLElement)) return false;
  const style = getComputedStyle(el);
  const clips = (overflow: string) => overflow !== 'visible';
  // Client sizes are whole pixels while a line box may be a fraction higher: a pixel of slack.
  return (clips(style.overflowX) && el.scrollWidth > el.clientWidth + 1) || (clips(style.overflowY) && el.scrollHeight > el.clientHeight + 1);
}

const ownTooltip = (el: Element) => !!(el.getAttribute('data-tooltip')?.trim() || el.getAttribute('title')?.trim() || rememberedTitles.has(el));
const cutText = (el: Element) => !!el.getAttribute('data-cut-tooltip')?.trim() && isTextCut(el);

function tooltipTarget(from: EventTarget | null): (HTMLElement | SVGElement) | null {
  let el = from instanceof Element ? from : null;
  while (el) {
    if (isTooltipElement(el) && (ownTooltip(el) || cutText(el))) return el;
    el = el.parentElement;
  }
  return null;
}

/** The first cut text inside a focused control that has no tooltip of its own. */
function cutTextInside(focused: EventTarget | null): (HTMLElement | SVGElement) | null {
  if (!(focused instanceof HTMLElement) || ownTooltip(focused) || cutText(focused)) return null;
  for (const el of focused.querySelectorAll('[data-cut-tooltip]')) {
    if (isTooltipElement(el) && cutText(el)) return el;
  }
  return null;
}

/** The text of a target; a title is taken over (and an aria-label added to a label-less, text-less element). */
export function takeTooltipText(el: HTMLElement | SVGElement): string {
  const whole = cutText(el) ? el.getAttribute('data-cut-tooltip')!.trim() : '';
  const own = ownTooltipText(el);
  return whole && own && whole !== own ? `${whole}\n${own}` : whole || own;
}

function ownTooltipText(el: HTMLElement | SVGElement): string {
  const fromData = el.getAttribute('data-tooltip')?.trim();
  if (fromData) return fromData;
  const title = el.getAttribute('title')?.trim();
  if (title) {
    rememberedTitles.set(el, title);
    el.removeAttribute('title');
    if (el instanceof HTMLElement && !el.hasAttribute('aria-label') && !el.textContent?.trim()) {
      el.setAttribute('aria-label', title);
    }
    return title;
  }
  return rememberedTitles.get(el) ?? '';
}

export function TooltipLayer() {
  const [target, setTarget] = useState<(HTMLElement | SVGElement) | null>(null);
  const [text, setText] = useState('');
  const [placement, setPlacement] = useState<TooltipPlacement | null>(null);
  const boxRef = useRef<HTMLDivElement>(null);
  const targetRef = useRef<(HTMLElement | SVGElement) | null>(null);

  useEffect(() => {
    const show = (event: Event) => {
      const next = (event.type === 'focusin' ? cutTextInside(event.target) : null) ?? tooltipTarget(event.target);
      if (next === targetRef.current) return;
      if (!next) return;
      const nextText = takeTooltipText(next);
      targetRef.current = next;
      setTarget(next);
      setText(nextText);
      setPlacement(null);
    };
    const hide = (event: Event) => {
      const current = targetRef.current;
      if (!current) return;
      const related = (event as FocusEvent | PointerEvent).relatedTarget;
      if (related instanceof Node && current.contains(related)) return;
      targetRef.current = null;
      setTarget(null);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && targetRef.current) {
        targetRef.current = null;
        setTarget(null);
      }
    };
    document.addEventListener('pointerover', show, true);
    document.addEventListener('focusin', show, true);
    document.addEventListener('pointerout', hide, true);
    document.addEventListener('focusout', hide, true);
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('pointerover', show, true);
      document.removeEventListener('focusin', show, true);
      document.removeEventListener('pointerout', hide, true);
      document.removeEventListener('focusout', hide, true);
      document.removeEventListener('keydown', onKey, true);
    };
  }, []);

  // A click may change the text of the element under the pointer (a toggle's
  // "expand" becoming "collapse"): the shown tooltip follows.
  useEffect(() => {
    if (!target) return;
    const observer = new MutationObserver(() => setText(takeTooltipText(target)));
    observer.observe(target, { attributes: true, attributeFilter: ['data-tooltip', 'data-cut-tooltip', 'title'] });
    return () => observer.disconnect();
  }, [target]);

  useLayoutEffect(() => {
    if (!target || !text) return;
    const measure = () => {
      const box = boxRef.current;
      if (!box || !target.isConnected) return;
      const next = placeTooltip(
        target.getBoundingClientRect(),
        { width: box.offsetWidth, height: box.offsetHeight },
        { width: window.innerWidth, height: window.innerHeight },
        document.querySelector('[data-testid="title-bar"]')?.getBoundingClientRect().bottom ?? 0,
      );
      setPlacement((prev) => (placementChanged(prev, next) ? next : prev));
    };
    measure();
    window.addEventListener('resize', measure);
    window.addEventListener('scroll', measure, true);
    return () => {
      window.removeEventListener('resize', measure);
      window.removeEventListener('scroll', measure, true);
    };
  }, [target, text]);

  if (!target || !text) return null;
  return createPortal(
    <div
      ref={boxRef}
      role="tooltip"
      className="pointer-events-none fixed z-tooltip max-w-[280px] whitespace-pre-line break-words rounded-[8px] border border-[var(--border-soft)] bg-[image:var(--surface-gradient)] px-2.5 py-1.5 text-[11px] font-medium text-[var(--text)] shadow-[var(--shadow-md)]"
      style={{
        top: placement?.top ?? -9999,
        left: placement?.left ?? -9999,
        visibility: placement ? 'visible' : 'hidden',
      }}
    >
      {text}
      <span
        aria-hidden="true"
        className="absolute h-2 w-2 rotate-45 border-[var(--border-soft)] bg-[var(--surface)]"
        style={{
          left: (placement?.arrowLeft ?? 0) - 4,
          ...(placement?.side === 'bottom'
            ? { top: -4, borderLeftWidth: 1, borderTopWidth: 1 }
            : { bottom: -4, borderRightWidth: 1, borderBottomWidth: 1 }),
        }}
      />
    </div>,
    document.body,
  );
}
