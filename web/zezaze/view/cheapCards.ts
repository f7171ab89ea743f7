// Below a zoom where card text cannot be read, the canvas draws its cards in a
// cheap form (frame, colour, title bar and decoded image; no inner widgets,
// video or edge labels) by a class on the canvas element. Nothing is remounted, so switching
// costs one style pass and leaves selection, handles and saved state alone.
import { useStoreApi } from '@xyflow/react';
import { useEffect, type RefObject } from 'react';

/** Zoom below which cards are drawn in their cheap form. */
export const cheapCardZoom = 0.35;
export const cheapCardsClass = 'is-cheap-cards';

export const isCheapZoom = (zoom: number) => zoom < cheapCardZoom;

/** Keeps the canvas element's class in step with the editor's zoom, without rendering anything. */
export function useCheapCardForm(canvas: RefObject<HTMLElement | null>): void {
  const store = useStoreApi();
  useEffect(() => {
    let cheap: boolean | undefined;
    const apply = (zoom: number) => {
      const next = isCheapZoom(zoom);
      if (next === cheap || !canvas.current) return;
      cheap = next;
      canvas.current.classList.toggle(cheapCardsClass, next);
      canvas.current.dataset.cardForm = next ? 'cheap' : 'full';
    };
    apply(store.getState().transform[2]);
    return store.subscribe((state) => apply(state.transform[2]));
  }, [canvas, store]);
}
