// The zoomed-out card forms: every node type draws a light card below the
// readable zoom and its whole card above it, with the same handles; working
// with a light card draws the whole card and hands it what the user did. A card
// that comes into a moving view is light until the view rests. A card that
// fails to draw fails alone, with its text to edit and the node to delete.
import { ReactFlowProvider, useStoreApi, type NodeProps } from '@xyflow/react';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import i18next from 'i18next';
import { useRef, useState, type ComponentType } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { catalogue, createNode, nodeTitle, resetZezazeStore, useZezazeStore, type NodeCardTable, type ZezazeNode } from '../../zezaze';
import { getTextMarkdown, writeTextDocument } from '../../documents';
import { cheapCardZoom, useCheapCardForm, withCheapForms } from '../../zezaze/views';
import { nodeCards } from './nodeCards';

const cards = withCheapForms(nodeCards);

let setZoom: (zoom: number) => void = () => undefined;
let panTo: (x: number) => void = () => undefined;
let showCard: (shown: boolean) => void = () => undefined;
let editor: ReturnType<typeof useStoreApi> | undefined;

function Canvas({ node, zoom, shownAtFirst, table }: { node: ZezazeNode; zoom: number; shownAtFirst: boolean; table: typeof cards }) {
  const store = useStoreApi();
  const canvas = useRef<HTMLDivElement>(null);
  editor = store;
  useState(() => store.setState({ transform: [0, 0, zoom] }));
  setZoom = (next) => store.setState({ transform: [0, 0, next] });
  panTo = (x) => store.setState({ transform: [x, 0, store.getState().transform[2]] });
  const [shown, setShown] = useState(shownAtFirst);
  showCard = setShown;
  useCheapCardForm(canvas);
  const Card = table[node.type!] as ComponentType<NodeProps<ZezazeNode>>;
  const props = { id: node.id, type: node.type!, data: node.data, selected: false, width: 320, height: 240, dragging: false, zIndex: 0, isConnectable: true, positionAbsoluteX: 0, positionAbsoluteY: 0, draggable: true, selectable: true, deletable: true };
  return (
    <div ref={canvas}>
      <div className="react-flow__node" data-id={node.id} data-testid="node-host">
        {shown ? <Card {...props} /> : null}
      </div>
    </div>
  );
}

function show(type: string, zoom: number, shownAtFirst = true, node: ZezazeNode = { ...createNode(type as never, { x: 0, y: 0 }), id: `${type}-1` }, table = cards) {
  useZezazeStore.getState().setZezazeData([node], []);
  render(
    <ReactFlowProvider>
      <Canvas node={node} zoom={zoom} shownAtFirst={shownAtFirst} table={table} />
    </ReactFlowProvider>,
  );
  const host = screen.getByTestId('node-host');
  return {
    host,
    form: () => (host.querySelector(':scope > [data-card-form="cheap"]') ? 'cheap' : 'full'),
    handles: () => host.querySelectorAll('.react-flow__handle').length,
  };
}

beforeEach(() => {
  resetZezazeStore();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('zoomed-out card forms', () => {
  it.each(catalogue.map((d) => d.type))('%s: light below the threshold, whole from it on, the same handles', (type) => {
    const card = show(type, cheapCardZoom - 0.01);
    expect(card.form()).toBe('cheap');
    const cheapHandles = card.handles();
    act(() => setZoom(cheapCardZoom));
    expect(card.form()).toBe('full');
    expect(card.handles()).toBe(cheapHandles);
    act(() => setZoom(0.1));
    expect(card.form()).toBe('cheap');
  });

  it.each([
    ['a double click opens a document', 'creativeScriptNode', (el: Element) => fireEvent.doubleClick(el), 'document-dialog'],
    ['a double click opens a workbench', 'storyboardWorkbenchNode', (el: Element) => fireEvent.doubleClick(el), 'workbench-dialog'],
    ['a right click opens the group menu', 'groupNode', (el: Element) => fireEvent.contextMenu(el, { clientX: 40, clientY: 40 }), 'pane-group-menu-ungroup'],
  ])('%s drawn light', async (_case, type, act, shown) => {
    const card = show(type, 0.2);
    act(card.host.firstElementChild!);
    await screen.findByTestId(shown);
    expect(card.form()).toBe('full');
  });

  it('draws an upload card whole for a file dragged over it, and light again once zoomed in and out', () => {
    const card = show('uploadNode', 0.2);
    const over = (types: string[]) => fireEvent.dragOver(card.host.firstElementChild!, { dataTransfer: { types } });
    over(['text/plain']);
    expect(card.form()).toBe('cheap');
    over(['Files']);
    expect(card.form()).toBe('full');
    act(() => setZoom(0.5));
    act(() => setZoom(0.2));
    expect(card.form()).toBe('cheap');
  });
});

describe('cards in a moving view', () => {
  const frame = () => act(() => vi.advanceTimersByTime(16));

  it('draws a card that comes into a moving view light with its title, and whole once the view rests', () => {
    vi.useFakeTimers({ toFake: ['performance', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    const card = show('imageNode', 1, false);
    act(() => panTo(-10));
    frame();
    act(() => panTo(-20));
    act(() => showCard(true));
    expect(card.form()).toBe('cheap');
    expect(card.host.textContent).toBe(nodeTitle('imageNode', useZezazeStore.getState().nodes[0]!.data));
    for (let x = -30; x > -100; x -= 10) {
      frame();
      act(() => panTo(x));
    }
    expect(card.form()).toBe('cheap');
    for (let i = 0; i < 10; i++) frame();
    expect(card.form()).toBe('full');
    // A whole card stays whole while the view moves on.
    act(() => panTo(-110));
    frame();
    act(() => panTo(-120));
    expect(card.form()).toBe('full');
  });

  it('has the editor measure a card again each time its form changes', async () => {
    vi.useFakeTimers({ toFake: ['performance', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    const card = show('imageNode', 1, false);
    const measured: { id: string; element: Element; force?: boolean }[][] = [];
    act(() =>
      editor!.setState({
        domNode: card.host.parentElement as HTMLDivElement,
        updateNodeInternals: (updates) => void measured.push([...updates.values()].map((u) => ({ id: u.id, element: u.nodeElement, force: u.force }))),
      }),
    );
    act(() => panTo(-10));
    frame();
    act(() => panTo(-20));
    act(() => showCard(true));
    // The measurement follows a change of form once it is drawn; a card drawn in its first form is measured by the editor.
    const drawn = () => act(async () => undefined);
    frame();
    await drawn();
    expect(measured).toEqual([]);
    for (let i = 0; i < 10; i++) frame();
    await drawn();
    expect(card.form()).toBe('full');
    expect(measured).toEqual([[{ id: 'imageNode-1', element: card.host, force: true }]]);
    act(() => setZoom(0.2));
    await drawn();
    expect(card.form()).toBe('cheap');
    expect(measured).toHaveLength(2);
  });

  it.each([
    ['comes with a single jump of the view', 1, () => panTo(-500)],
    ['crosses into a readable zoom in one step', 0.2, () => setZoom(1)],
  ])('draws a card that %s whole at once', (_case, zoom, move) => {
    vi.useFakeTimers({ toFake: ['performance', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    const card = show('imageNode', zoom, zoom < cheapCardZoom);
    act(move);
    act(() => showCard(true));
    expect(card.form()).toBe('full');
  });

  it.each([
    ['until the whole card shows it', true, 0, 1],
    ['for half a second at most', false, 20, 10],
  ])('keeps the light form of a card with a picture over its whole card %s', (_case, decoded, stillVeiled, lifted) => {
    vi.useFakeTimers({ toFake: ['performance', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    const node = { ...createNode('exportImageNode', { x: 0, y: 0 }, { imageUrl: 'data:image/png;base64,AAAA' }), id: 'result-1' };
    const card = show(node.type!, 1, false, node);
    act(() => panTo(-10));
    frame();
    act(() => panTo(-20));
    act(() => showCard(true));
    expect(card.host.querySelector('[data-card-form="cheap"] img')).not.toBeNull();
    for (let i = 0; i < 10; i++) frame();
    const veil = () => card.host.querySelector('[data-card-form="veil"]');
    expect(card.form()).toBe('full');
    expect(veil()?.querySelector('img')).not.toBeNull();
    // The test's document decodes no pictures: the veil stays until the whole card's are marked shown.
    for (let i = 0; i < 5; i++) frame();
    expect(veil()).not.toBeNull();
    const whole = [...card.host.querySelectorAll('img')].filter((img) => !veil()?.contains(img));
    expect(whole.length).toBeGreaterThan(0);
    if (decoded) whole.forEach((img) => Object.defineProperty(img, 'complete', { value: true }));
    for (let i = 0; i < stillVeiled; i++) frame();
    expect(veil()).not.toBeNull();
    for (let i = 0; i < lifted; i++) frame();
    expect(veil()).toBeNull();
  });

  it('keeps a card light through a zoom into a readable zoom until the view rests', () => {
    vi.useFakeTimers({ toFake: ['performance', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    const card = show('imageNode', 0.2);
    for (const zoom of [0.25, 0.3, 0.4, 0.5]) {
      act(() => setZoom(zoom));
      frame();
    }
    expect(card.form()).toBe('cheap');
    for (let i = 0; i < 10; i++) frame();
    expect(card.form()).toBe('full');
  });
});

describe('a card that fails to draw', () => {
  // A note card that fails on some text, as the Markdown reader did on deep nesting.
  function FailingNote({ id }: { id: string }) {
    const data = useZezazeStore((s) => s.nodes.find((n) => n.id === id)?.data);
    const text = data ? getTextMarkdown(data) : '';
    if (text.includes('>>>')) throw new Error('Maximum call stack size exceeded');
    return <div data-testid="note-drawn">{text}</div>;
  }
  const failingCards = withCheapForms({ ...nodeCards, textNode: FailingNote } as NodeCardTable);
  const note = (id: string, text: string): ZezazeNode => ({ ...createNode('textNode', { x: 0, y: 0 }, writeTextDocument({}, text, 1)), id });

  afterEach(async () => {
    await i18next.changeLanguage('en');
    vi.restoreAllMocks();
  });

  it.each([
    ['en', 'This card could not be drawn', 'Edit', 'Save', 'Delete'],
    ['zh', '此卡片无法显示', '编辑', '保存', '删除'],
  ])('stands alone in its place with its text, to edit or delete (%s)', async (language, failed, edit, save, remove) => {
    await i18next.changeLanguage(language);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const bad = note('bad', `${'>'.repeat(3000)} deep`);
    const good = note('good', 'fine');
    const { host } = show('textNode', 1, true, bad, failingCards);
    act(() => useZezazeStore.getState().setZezazeData([bad, good], []));
    render(
      <ReactFlowProvider>
        <Canvas node={good} zoom={1} shownAtFirst table={failingCards} />
      </ReactFlowProvider>,
    );
    const fallback = within(host).getByTestId('card-render-failed');
    expect(fallback.textContent).toContain(failed);
    expect(fallback.textContent).toContain('Maximum call stack size exceeded');
    expect(within(host).getByTestId('card-failed-text').textContent).toBe(`${'>'.repeat(3000)} deep`);
    expect(host.querySelectorAll('.react-flow__handle')).toHaveLength(2);
    expect(screen.getByTestId('note-drawn').textContent).toBe('fine');

    fireEvent.click(within(host).getByText(edit));
    fireEvent.change(within(host).getByTestId('card-failed-field'), { target: { value: '> deep' } });
    fireEvent.click(within(host).getByText(save));
    expect(within(host).getByTestId('note-drawn').textContent).toBe('> deep');

    // Undone, the text fails again; then the node goes.
    act(() => useZezazeStore.getState().undo());
    expect(within(host).getByTestId('card-render-failed')).toBeTruthy();
    fireEvent.click(within(host).getByText(remove));
    expect(useZezazeStore.getState().nodes.map((n) => n.id)).toEqual(['good']);
  });
});
