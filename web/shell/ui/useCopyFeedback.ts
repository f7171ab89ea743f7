// Copies a text to the clipboard and says so for a while; a refused write
// changes nothing (the text is still on screen).
import { useCallback, useEffect, useRef, useState } from 'react';

export function useCopyFeedback(showMs: number) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = useCallback(
    async (text: string) => {
      if (!text) return;
      try {
        await navigator.clipboard.writeText(text);
      } catch {
        // clipboard refused: no feedback shown
        return;
      }
      setCopied(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), showMs);
    },
    [showMs],
  );
  return { copied, copy };
}
