// Below a zoom where card text cannot be read, the canvas draws its cards in a
// cheap form: frame, colour label, title bar and the node's picture (else a
// flat box); no inner widgets, video or edge labels. Each
// node's card swaps to that form while the zoom is below the threshold and back
// at once above it; the node itself (selection, handles, saved data) is never
// touched. A class on the canvas element hides edge labels and ends and makes
// the view one layer.
import { Handle, Position, useStoreApi, type NodeProps, type NodeTypes, type ReactFlowState } from '@xyflow/react';
import { memo, useEffect, useSyncExternalStore, type ComponentType, type RefObject } from 'react';

import { useMediaUrl } from '../../generation/views';
import { cx } from '../../shell/ui';
import { colorLabels, getDefinition, type ColorLabel } from '../model/catalogue';
import type { ZezazeNode } from '../model/types';

/** Zoom below which cards are drawn in their cheap form. */
export const cheapCardZoom = 0.35;
export const cheapCardsClass = 'is-cheap-cards';

export const isCheapZoom = (zoom: number) => zoom < cheapCardZoom;

/**
 * The cards waiting for the zoom to cross the threshold. Each card reads the zoom itself but is told only of a
 * crossing: a card subscribed to the editor's store would have its selector run on every frame of a pan.
 */
const crossingListeners = new Set<() => void>();
const subscribeToCrossings = (listener: () => void) => {
  crossingListeners.add(listener);
  return () => {
    crossingListeners.delete(listener);
  };
};

/** Keeps the canvas element's class, and the cards' form, in step with the editor's zoom. */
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
      crossingListeners.forEach((listener) => listener());
    };
    apply(store.getState().transform[2]);
    return store.subscribe((state) => apply(state.transform[2]));
  }, [canvas, store]);
}

const text = (v: unknown) => (typeof v === 'string' && v ? v : undefined);

const CheapCard = memo(function CheapCard({ type, data, selected }: NodeProps<ZezazeNode>) {
  const connectivity = getDefinition(type)?.connectivity;
  const label = colorLabels[data.colorLabel as ColorLabel];
  const picture = useMediaUrl(text(data.previewImageUrl) ?? text(data.imageUrl));
  return (
    <div className={cx('zezaze-card', selected && 'node-shadow-selected')} data-testid="zezaze-node" data-node-type={type}>
      {connectivity?.targetHandle ? <Handle type="target" id="target" position={Position.Left} /> : null}
      <div className="zezaze-card__title">{label ? <span className="zezaze-card__label" style={{ background: label.hex }} /> : null}</div>
      <div className="zezaze-card__body">{picture ? <img className="zezaze-card__media" src={picture} alt="" draggable={false} data-testid="node-image" /> : null}</div>
      {connectivity?.sourceHandle ? <Handle type="source" id="source" position={Position.Right} /> : null}
    </div>
  );
});

const cheapNow = (s: ReactFlowState) => isCheapZoom(s.transform[2]);

/** The card of a type, drawn in the cheap form while the zoom is below the threshold. */
function withCheapForm(Full: ComponentType<NodeProps<ZezazeNode>>): ComponentType<NodeProps<ZezazeNode>> {
  return memo(function CardForm(props: NodeProps<ZezazeNode>) {
    const store = useStoreApi();
    const cheap = useSyncExternalStore(subscribeToCrossings, () => cheapNow(store.getState()));
    return cheap ? <CheapCard {...props} /> : <Full {...props} />;
  });
}

/** Every card of the table with its cheap form; the kept types (group frames) stay as they are. */
export function withCheapForms(cards: NodeTypes, kept: readonly string[]): NodeTypes {
  return Object.fromEntries(
    Object.entries(cards).map(([type, Card]) => [type, kept.includes(type) ? Card : withCheapForm(Card as ComponentType<NodeProps<ZezazeNode>>)]),
  );
}
