// Below a zoom where card text cannot be read, the canvas draws its cards in a
// cheap form: frame, colour label, title bar and the node's picture (else a
// flat box); no inner widgets, video or edge labels. Each node's card swaps to
// that form while the zoom is below the threshold and back at once above it;
// the node itself (selection, handles, saved data) is never touched. A card
// the user works with while zoomed out (a double click, a right click, a file
// dragged over it, or the focus inside it) is drawn whole until the zoom is
// readable again. A class on the canvas element hides edge labels and ends and
// makes the view one layer.
import { Handle, Position, useStoreApi, type NodeProps, type ReactFlowState } from '@xyflow/react';
import { memo, useEffect, useRef, useState, useSyncExternalStore, type ComponentType, type DragEvent, type MouseEvent, type RefObject } from 'react';

import { useMediaUrl } from '../media/useMediaUrl';
import { cx } from '../../shell/ui';
import { colorLabels, getDefinition, groupNode, type ColorLabel } from '../model/catalogue';
import type { ZezazeNode } from '../model/types';
import type { AnyNodeCard, NodeCardTable } from './canvasParts';
import { groupColor, groupFrameStyle, groupHeaderHeight } from './groupFrame';
import './cards.css';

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

/** The node whose card held the focus when the zoom went below the threshold. */
let keptWhole: string | null = null;

/** Keeps the canvas element's class, and the cards' form, in step with the editor's zoom. */
export function useCheapCardForm(canvas: RefObject<HTMLElement | null>): void {
  const store = useStoreApi();
  useEffect(() => {
    let cheap: boolean | undefined;
    const apply = (zoom: number) => {
      const next = isCheapZoom(zoom);
      if (next === cheap || !canvas.current) return;
      cheap = next;
      keptWhole = next ? (document.activeElement?.closest('.react-flow__node')?.getAttribute('data-id') ?? null) : null;
      canvas.current.classList.toggle(cheapCardsClass, next);
      canvas.current.dataset.cardForm = next ? 'cheap' : 'full';
      crossingListeners.forEach((listener) => listener());
    };
    apply(store.getState().transform[2]);
    return store.subscribe((state) => apply(state.transform[2]));
  }, [canvas, store]);
}

const text = (v: unknown) => (typeof v === 'string' && v ? v : undefined);

type Engage = (event: MouseEvent<HTMLElement> | DragEvent<HTMLElement>) => void;
type CheapProps = NodeProps<ZezazeNode> & { engage: Engage };

const CheapCard = memo(function CheapCard({ type, data, selected, engage }: CheapProps) {
  const connectivity = getDefinition(type)?.connectivity;
  const label = colorLabels[data.colorLabel as ColorLabel];
  const picture = useMediaUrl(text(data.previewImageUrl) ?? text(data.imageUrl));
  return (
    <div
      className={cx('zezaze-card', selected && 'node-shadow-selected')}
      data-testid="zezaze-node"
      data-node-type={type}
      data-card-form="cheap"
      onDoubleClick={engage}
      onContextMenu={engage}
      onDragOver={engage}
    >
      {connectivity?.targetHandle ? <Handle type="target" id="target" position={Position.Left} /> : null}
      <div className="zezaze-card__title">{label ? <span className="zezaze-card__label" style={{ background: label.hex }} /> : null}</div>
      <div className="zezaze-card__body">{picture ? <img className="zezaze-card__media" src={picture} alt="" draggable={false} data-testid="node-image" /> : null}</div>
      {connectivity?.sourceHandle ? <Handle type="source" id="source" position={Position.Right} /> : null}
    </div>
  );
});

const CheapGroup = memo(function CheapGroup({ data, selected, engage }: CheapProps) {
  return (
    <div
      className={cx('zezaze-group-node', selected && 'is-selected', data.isCollapsed === true && 'is-collapsed')}
      style={groupFrameStyle(groupColor(data), selected)}
      data-testid="zezaze-group"
      data-card-form="cheap"
      onDoubleClick={engage}
      onContextMenu={engage}
      onDragOver={engage}
    >
      <div className="zezaze-group-node__header" style={{ height: groupHeaderHeight }} />
    </div>
  );
});

const cheapNow = (s: ReactFlowState) => isCheapZoom(s.transform[2]);

/** A pointer event to hand to the full card once it is drawn, on the element the editor wraps the card in. */
interface HandedOn {
  host: HTMLElement | null;
  type: string;
  init: MouseEventInit;
}

/** The card of a type, drawn in the cheap form while the zoom is below the threshold. */
function withCheapForm(card: AnyNodeCard, Cheap: ComponentType<CheapProps>): EditorCard {
  // The editor draws a node with the card its type names, and the node's data passed that type's schema as
  // they entered the canvas: the card gets the data it is typed for, which the editor's own types cannot say.
  const Full = card as EditorCard;
  return memo(function CardForm(props: NodeProps<ZezazeNode>) {
    const store = useStoreApi();
    const cheap = useSyncExternalStore(subscribeToCrossings, () => cheapNow(store.getState()));
    const kept = useSyncExternalStore(subscribeToCrossings, () => keptWhole === props.id);
    const [whole, setWhole] = useState(false);
    const handOn = useRef<HandedOn | null>(null);
    useEffect(() => {
      if (!cheap) setWhole(false);
    }, [cheap]);
    useEffect(() => {
      const pending = handOn.current;
      handOn.current = null;
      if (!whole || !pending) return;
      pending.host?.firstElementChild?.dispatchEvent(new window.MouseEvent(pending.type, pending.init));
    }, [whole]);
    if (!cheap || whole || kept) return <Full {...props} />;
    const engage: Engage = (event) => {
      if (event.type === 'dragover') {
        if (!(event as DragEvent).dataTransfer?.types.includes('Files')) return;
        // The full card takes the next dragover and the drop.
        event.preventDefault();
      } else {
        event.preventDefault();
        const { clientX, clientY, button, buttons, detail, altKey, ctrlKey, metaKey, shiftKey } = event;
        handOn.current = { host: event.currentTarget.parentElement, type: event.type, init: { bubbles: true, cancelable: true, clientX, clientY, button, buttons, detail, altKey, ctrlKey, metaKey, shiftKey } };
      }
      setWhole(true);
    };
    return <Cheap {...props} engage={engage} />;
  });
}

/** A card as the editor draws it: with a node of any type. */
export type EditorCard = ComponentType<NodeProps<ZezazeNode>>;

/** Every card of the table with its cheap form. */
export function withCheapForms(cards: NodeCardTable): Record<string, EditorCard> {
  const drawn: Record<string, EditorCard> = {};
  for (const [type, card] of Object.entries(cards)) if (card) drawn[type] = withCheapForm(card, type === groupNode.type ? CheapGroup : CheapCard);
  return drawn;
}
