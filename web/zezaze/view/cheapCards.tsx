// Below a zoom where card text cannot be read, the canvas draws its cards in a
// cheap form: frame, colour label, title bar and the node's picture (else a
// flat box); no inner widgets, video or edge labels. Each node's card swaps to
// that form while the zoom is below the threshold and back at once above it;
// the node itself (selection, handles, saved data) is never touched. A card
// the user works with while zoomed out (a double click, a right click, a file
// dragged over it, or the focus inside it) is drawn whole until the zoom is
// readable again. A class on the canvas element hides edge labels and ends and
// makes the view one layer. While the view moves, a card that comes into view
// (or back above the threshold) is drawn light too, and whole once it rests.
import { Handle, Position, useStoreApi, type NodeProps, type ReactFlowState } from '@xyflow/react';
import { flushSync } from 'react-dom';
import { memo, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type ComponentType, type DragEvent, type MouseEvent, type RefObject } from 'react';

import { useMediaUrl } from '../media/useMediaUrl';
import { cx, RenderBoundary } from '../../shell/ui';
import { colorLabels, getDefinition, groupNode, nodeTitle, type ColorLabel } from '../model/catalogue';
import type { ZezazeNode } from '../model/types';
import type { AnyNodeCard, NodeCardTable } from './canvasParts';
import { CardRenderFailed } from './CardRenderFailed';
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

/**
 * Two changes of the view this close together make a motion; a single jump (a restored or focused view) is none,
 * and the cards it brings are drawn whole at once.
 */
const motionGapMs = 100;
/** Quiet time after a motion's last change before the view rests. */
const motionRestMs = 120;
const motion = { last: -Infinity, moving: false };
const viewMoving = () => motion.moving && performance.now() - motion.last < motionRestMs;

/**
 * The cards drawn light while the view moves, to be drawn whole once it rests. A whole card takes a few
 * milliseconds to draw (its widgets' elements, style and layout) and a pan brings a row or column of them at
 * once: the frames they landed in ran two vsyncs or more, and a card a frame still made every frame long.
 */
const waitingForRest = new Set<() => void>();
let restCheck = 0;

function drawWaitingAtRest(): void {
  restCheck = 0;
  if (viewMoving()) {
    restCheck = requestAnimationFrame(drawWaitingAtRest);
    return;
  }
  const waiting = [...waitingForRest];
  waitingForRest.clear();
  // In this frame, effects too: a card that shows its picture through an effect (the display cache's) would
  // otherwise go blank for a few frames where its light form showed the picture.
  flushSync(() => waiting.forEach((drawWhole) => drawWhole()));
}

function waitForRest(drawWhole: () => void): () => void {
  waitingForRest.add(drawWhole);
  if (restCheck === 0) restCheck = requestAnimationFrame(drawWaitingAtRest);
  return () => {
    waitingForRest.delete(drawWhole);
  };
}

/** Keeps the canvas element's class, and the cards' form, in step with the editor's zoom and motion. */
export function useCheapCardForm(canvas: RefObject<HTMLElement | null>): void {
  const store = useStoreApi();
  useEffect(() => {
    let cheap: boolean | undefined;
    motion.last = -Infinity;
    motion.moving = false;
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
    return store.subscribe((state, before) => {
      if (state.transform !== before.transform) {
        const now = performance.now();
        motion.moving = now - motion.last < motionGapMs;
        motion.last = now;
      }
      apply(state.transform[2]);
    });
  }, [canvas, store]);
}

const text = (v: unknown) => (typeof v === 'string' && v ? v : undefined);

type Engage = (event: MouseEvent<HTMLElement> | DragEvent<HTMLElement>) => void;
/**
 * `titled`: the card waits for the view to rest at a readable zoom, where its title can be read. `veil`: it lies
 * over the whole card just drawn, until that card's pictures show.
 */
type CheapProps = NodeProps<ZezazeNode> & { engage: Engage; titled: boolean; veil: boolean; root: RefObject<HTMLDivElement | null> };

const CheapCard = memo(function CheapCard({ type, data, selected, engage, titled, veil, root }: CheapProps) {
  const connectivity = getDefinition(type)?.connectivity;
  const label = colorLabels[data.colorLabel as ColorLabel];
  const picture = useMediaUrl(text(data.previewImageUrl) ?? text(data.imageUrl));
  const handles = !veil;
  return (
    <div
      ref={root}
      className={cx('zezaze-card', selected && 'node-shadow-selected', veil && 'zezaze-card--veil')}
      data-testid={veil ? undefined : 'zezaze-node'}
      data-node-type={type}
      data-card-form={veil ? 'veil' : 'cheap'}
      onDoubleClick={engage}
      onContextMenu={engage}
      onDragOver={engage}
    >
      {handles && connectivity?.targetHandle ? <Handle type="target" id="target" position={Position.Left} /> : null}
      <div className="zezaze-card__title">
        {label ? <span className="zezaze-card__label" style={{ background: label.hex }} /> : null}
        {titled ? <span className="truncate">{nodeTitle(type, data)}</span> : null}
      </div>
      <div className="zezaze-card__body">
        {picture ? <img className="zezaze-card__media" src={picture} alt="" draggable={false} data-testid={veil ? undefined : 'node-image'} /> : null}
      </div>
      {handles && connectivity?.sourceHandle ? <Handle type="source" id="source" position={Position.Right} /> : null}
    </div>
  );
});

const CheapGroup = memo(function CheapGroup({ data, selected, engage, root }: CheapProps) {
  return (
    <div
      ref={root}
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

/**
 * The nodes whose card changed form, measured again together once the change is drawn: the editor keeps the
 * handles it found on the form it measured first, and the forms' handles may lie a pixel apart, so the edges ended
 * beside the handles of a card drawn whole after it came in light.
 */
const formChanged = new Set<string>();

function measureAgain(store: ReturnType<typeof useStoreApi>, id: string): void {
  if (formChanged.size === 0) {
    queueMicrotask(() => {
      const { domNode, updateNodeInternals } = store.getState();
      const updates: Parameters<ReactFlowState['updateNodeInternals']>[0] = new Map();
      for (const nodeElement of domNode?.querySelectorAll<HTMLDivElement>('.react-flow__node') ?? []) {
        const id = nodeElement.getAttribute('data-id');
        if (id !== null && formChanged.has(id)) updates.set(id, { id, nodeElement, force: true });
      }
      formChanged.clear();
      if (updates.size > 0) updateNodeInternals(updates, { triggerFitView: false });
    });
  }
  formChanged.add(id);
}

/** Longest the light form stays over a card drawn whole while that card's pictures load. */
const veilMaxMs = 500;

/** Whether every picture of the whole card beside the light form `light` has shown. */
function wholePicturesShown(light: HTMLElement | null): boolean {
  const whole = [...(light?.parentElement?.children ?? [])].filter((el) => el !== light);
  const pictures = whole.flatMap((el) => [...el.querySelectorAll('img')]);
  return pictures.length > 0 && pictures.every((img) => img.complete);
}

/**
 * The card of a type, drawn in the cheap form while the zoom is below the threshold, and at a readable zoom from
 * the moment it comes into a moving view until the view rests. A light form that shows a picture stays over the
 * whole card drawn after it until the whole card shows its own (a picture is read again for the new element).
 */
function withCheapForm(card: AnyNodeCard, Cheap: ComponentType<CheapProps>): EditorCard {
  // The editor draws a node with the card its type names, and the node's data passed that type's schema as
  // they entered the canvas: the card gets the data it is typed for, which the editor's own types cannot say.
  const Full = card as EditorCard;
  return memo(function CardForm(props: NodeProps<ZezazeNode>) {
    const store = useStoreApi();
    const cheap = useSyncExternalStore(subscribeToCrossings, () => cheapNow(store.getState()));
    const kept = useSyncExternalStore(subscribeToCrossings, () => keptWhole === props.id);
    // Engaged while zoomed out.
    const [whole, setWhole] = useState(false);
    // Drawn whole at a readable zoom.
    const [settled, setSettled] = useState(() => !cheap && !viewMoving());
    const [veiled, setVeiled] = useState(false);
    const light = useRef<HTMLDivElement | null>(null);
    const handOn = useRef<HandedOn | null>(null);
    // Only a crossing changes the form: a card in use keeps its whole card (and what it holds) across the threshold.
    useEffect(() => {
      if (!cheap && whole) setSettled(true);
      if (!cheap) setWhole(false);
      else if (!kept) setSettled(false);
    }, [cheap]);
    useLayoutEffect(() => {
      if (cheap || settled) return undefined;
      const drawWhole = () => {
        setVeiled(!!light.current?.querySelector('img'));
        setSettled(true);
      };
      if (!viewMoving()) {
        drawWhole();
        return undefined;
      }
      return waitForRest(drawWhole);
    }, [cheap, settled]);
    useEffect(() => {
      if (!veiled) return undefined;
      const since = performance.now();
      let frame = requestAnimationFrame(function lift() {
        if (wholePicturesShown(light.current) || performance.now() - since > veilMaxMs) setVeiled(false);
        else frame = requestAnimationFrame(lift);
      });
      return () => cancelAnimationFrame(frame);
    }, [veiled]);
    useEffect(() => {
      const pending = handOn.current;
      handOn.current = null;
      if (!(whole || settled) || !pending) return;
      pending.host?.firstElementChild?.dispatchEvent(new window.MouseEvent(pending.type, pending.init));
    }, [whole, settled]);
    const drawnWhole = (!cheap && settled) || whole || kept;
    const drawnFirst = useRef(drawnWhole);
    useLayoutEffect(() => {
      if (drawnFirst.current === drawnWhole) return;
      drawnFirst.current = drawnWhole;
      measureAgain(store, props.id);
    }, [drawnWhole, store, props.id]);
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
      if (cheap) setWhole(true);
      else setSettled(true);
    };
    // Keyed, so the light form's element (and its loaded picture) stays while the whole card is drawn before it.
    // A card that fails to draw fails alone, in its own place.
    return (
      <RenderBoundary name="ZezazeNodeCard" fallback={(failure) => <CardRenderFailed {...props} failure={failure} />}>
        {drawnWhole ? <Full key="whole" {...props} /> : null}
        {!drawnWhole || veiled ? <Cheap key="light" {...props} engage={engage} titled={!cheap} veil={drawnWhole} root={light} /> : null}
      </RenderBoundary>
    );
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
