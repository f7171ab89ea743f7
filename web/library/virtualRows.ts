// The virtualised lists key their drawn rows by place, not by what they show:
// a row scrolled out hands its elements to the row scrolled in, so scrolling
// updates texts and pictures instead of building cards again (a fast scroll
// replaces every drawn row in each frame). What a card keeps in its own state
// must therefore name the record it belongs to.
import { measureElement as measureRow, type VirtualItem, type Virtualizer } from '@tanstack/react-virtual';
import { useCallback, useRef } from 'react';

/** The key of a drawn row: its place among the `drawn` rows, unique within one draw. */
export const recycledRowKey = (item: Pick<VirtualItem, 'index'>, drawn: number): number => item.index % drawn;

/**
 * Row sizes for a virtualiser: each row's estimate is `estimate(index, learned)`,
 * where `learned` is what the last measured row taught (`learn(index, size)`).
 * Rows drawn at their estimated size do not move the list a second time in the
 * frame they appear in.
 */
export function useLearnedRowSizes(
  initial: number,
  estimate: (index: number, learned: number) => number,
  learn: (index: number, size: number) => number = (_index, size) => size,
) {
  const learned = useRef(initial);
  const rules = useRef({ estimate, learn });
  rules.current = { estimate, learn };
  const estimateSize = useCallback((index: number) => rules.current.estimate(index, learned.current), []);
  const measureElement = useCallback((element: Element, entry: ResizeObserverEntry | undefined, instance: Virtualizer<HTMLDivElement, Element>) => {
    const size = measureRow(element, entry, instance);
    learned.current = rules.current.learn(instance.indexFromElement(element), size);
    return size;
  }, []);
  return { estimateSize, measureElement };
}
