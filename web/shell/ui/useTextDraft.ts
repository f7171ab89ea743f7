// A text field's own copy of what is typed, handed on to its owner later than
// the key: a write into the canvas store draws and records far more than the
// field, too much to do before the frame that shows the key.
import { useCallback, useEffect, useRef, useState } from 'react';

/**
 * When typed text is handed on: `afterPauseMs` after the last key, or in the task after the frame that shows
 * it (each key still hands on its own text, just not before it is on screen). Both also hand on at once on
 * `flush`, on unmount and before the page goes away.
 */
export type DraftHandOn = { afterPauseMs: number } | 'after-frame';

/** A page that draws no frames (hidden) still hands the text on after this long. */
export const afterFrameFallbackMs = 100;

type Cancel = () => void;

function scheduleAfterPause(run: () => void, ms: number): Cancel {
  const timer = setTimeout(run, ms);
  return () => clearTimeout(timer);
}

function scheduleAfterFrame(run: () => void): Cancel {
  let afterFrame: ReturnType<typeof setTimeout> | undefined;
  const fallback = setTimeout(run, afterFrameFallbackMs);
  // A frame callback runs just before the frame is drawn; the task it posts runs once it is.
  const frame = requestAnimationFrame(() => (afterFrame = setTimeout(run, 0)));
  return () => {
    clearTimeout(fallback);
    cancelAnimationFrame(frame);
    if (afterFrame !== undefined) clearTimeout(afterFrame);
  };
}

/** The field's copy of `value`; a value from outside replaces it when nothing typed waits to be handed on. */
export function useTextDraft(value: string, onChange: (value: string) => void, handOn: DraftHandOn) {
  const [draft, setDraft] = useState(value);
  const pending = useRef<{ text: string; cancel: Cancel } | null>(null);
  const handTo = useRef(onChange);
  handTo.current = onChange;
  const flush = useCallback(() => {
    const waiting = pending.current;
    if (!waiting) return;
    waiting.cancel();
    pending.current = null;
    handTo.current(waiting.text);
  }, []);
  useEffect(() => {
    if (!pending.current) setDraft(value);
  }, [value]);
  useEffect(() => flush, [flush]);
  // Typed text reaches its owner before the page goes away: a capture listener on the window runs
  // before the project session's own one, which then saves it with the rest.
  useEffect(() => {
    window.addEventListener('pagehide', flush, { capture: true });
    return () => window.removeEventListener('pagehide', flush, { capture: true });
  }, [flush]);
  const change = (text: string, now = false) => {
    setDraft(text);
    const waiting = pending.current;
    if (waiting && handOn === 'after-frame') waiting.text = text;
    else {
      waiting?.cancel();
      pending.current = { text, cancel: handOn === 'after-frame' ? scheduleAfterFrame(flush) : scheduleAfterPause(flush, handOn.afterPauseMs) };
    }
    if (now) flush();
  };
  return { draft, change, flush };
}
