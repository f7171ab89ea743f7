// Reordering a list of rows by dragging a row's handle: where the row would
// land is shown while the pointer moves, and the list is reordered on release.
import { useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';

/** Where a drag started and the index the row would be dropped before (the list's length: at the end). */
export interface RowDrag {
  from: number;
  to: number;
}

export function useRowReorderDrag<T extends { id: string }>(rows: readonly T[], onReorder: (reordered: T[]) => void) {
  const rowRefs = useRef(new Map<string, HTMLDivElement>());
  const [drag, setDrag] = useState<RowDrag | null>(null);

  const dropIndexAt = (clientY: number) => {
    const index = rows.findIndex((row) => {
      const box = rowRefs.current.get(row.id)?.getBoundingClientRect();
      return box ? box.top + box.height / 2 > clientY : false;
    });
    return index < 0 ? rows.length : index;
  };

  const startDrag = (from: number, event: ReactPointerEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    let to = from;
    setDrag({ from, to });
    const move = (e: PointerEvent) => {
      to = dropIndexAt(e.clientY);
      setDrag({ from, to });
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      setDrag(null);
      const target = to > from ? to - 1 : to;
      if (target === from) return;
      const list = [...rows];
      const [moved] = list.splice(from, 1);
      list.splice(target, 0, moved!);
      onReorder(list);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  /** The ref callback of a row, so the drop index can be read from where the rows are drawn. */
  const rowRef = (id: string) => (el: HTMLDivElement | null) => {
    if (el) rowRefs.current.set(id, el);
    else rowRefs.current.delete(id);
  };

  return { drag, startDrag, rowRef };
}
