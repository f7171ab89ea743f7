// The note card: GitHub-flavoured tables, raw HTML as text, links only through
// the opener and only for web, mail and telephone addresses, one working
// revision per edit after a seal, and the transmit switch.
import { ReactFlowProvider } from '@xyflow/react';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { findNodeOfType, useZezazeStore, type ZezazeNode } from '../../zezaze';
import { createTextDocument, getTextMarkdown, sealTextDocument } from '../../documents';
import { isOpenableLink } from './safeLinks';
import { TextAnnotationNode as Note } from './TextAnnotationNode';
import { promptHostDomain } from '../../generation/views';

/** The tools a note carries, counting how often they draw and keeping their way of writing into the note. */
const { tools, CountingTools } = vi.hoisted(() => {
  const tools = { draws: 0, write: (_text: string) => {} };
  function CountingTools({ onTextChange }: { nodeId: string; text: string; onTextChange: (text: string) => void }) {
    tools.draws++;
    tools.write = onTextChange;
    return null;
  }
  return { tools, CountingTools };
});
vi.mock('../../generation/views', async (original) => ({ ...(await original<typeof import('../../generation/views')>()), PromptLibraryPicker: CountingTools }));

afterEach(() => vi.unstubAllGlobals());

/** The host commands the page sends, answered with nothing. */
function recordHostCalls() {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  vi.stubGlobal('fetch', async (_url: string, init: { body: string }) => {
    calls.push(JSON.parse(init.body));
    return new Response('null', { status: 200 });
  });
  return calls;
}


function showNote(data: Record<string, unknown>, selected = false) {
  const node: ZezazeNode = { id: 'n', type: 'textNode', position: { x: 0, y: 0 }, data };
  useZezazeStore.getState().setZezazeData([node], []);
  const props = { id: 'n', type: 'textNode' as const, selected, width: 300, height: 200, dragging: false, zIndex: 0, isConnectable: true, positionAbsoluteX: 0, positionAbsoluteY: 0, draggable: true, selectable: true, deletable: true };
  // The editor keeps handing the card the data it first had while only the data changes.
  const first = findNodeOfType(useZezazeStore.getState().nodes, 'n', 'textNode')!.data;
  const view = render(
    <ReactFlowProvider>
      <Note {...props} data={first} />
    </ReactFlowProvider>,
  );
  const rerender = (isSelected: boolean) =>
    view.rerender(
      <ReactFlowProvider>
        <Note {...props} selected={isSelected} data={first} />
      </ReactFlowProvider>,
    );
  return { rerender };
}

const storedMarkdown = () => getTextMarkdown(useZezazeStore.getState().nodes[0]!.data);

describe('text note card', () => {
  it('renders tables, shows raw HTML as text and says when it is empty', async () => {
    showNote(createTextDocument('| a | b |\n|---|---|\n| 1 | 2 |\n\n<b>bold</b><script>x()</script>'));
    expect((await screen.findByRole('table')).textContent).toContain('12');
    expect(document.querySelector('b')).toBeNull();
    expect(document.querySelector('script')).toBeNull();
    expect(screen.getByTestId('note-body').textContent).toContain('<b>bold</b>');
  });

  it('shows "Empty text" for blanks and line breaks', () => {
    showNote(createTextDocument('  \n \n'));
    expect(screen.getByTestId('note-body').textContent).toBe('Empty text');
  });

  it('opens only web, mail and telephone links, through the opener', async () => {
    const calls = recordHostCalls();
    showNote(createTextDocument('[site](https://example.test/a) [run](file:///etc/passwd)'));
    fireEvent.click(await screen.findByText('site'));
    fireEvent.click(screen.getByText('run'));
    await act(async () => {});
    expect(calls.filter((c) => c.cmd === 'plugin:opener|open_url').map((c) => c.args.url)).toEqual(['https://example.test/a']);
    expect([isOpenableLink('mailto:a@b.test'), isOpenableLink('tel:+1'), isOpenableLink('javascript:alert(1)'), isOpenableLink('/relative')]).toEqual([true, true, false, false]);
  });

  // A picture a note names at another host was fetched as soon as the note was drawn, so text the agent wrote
  // into a note could send the canvas anywhere.
  it('shows only pictures that need no request off the machine, and any other as a link that loads nothing until opened', async () => {
    (window as { __VZ_HOST__?: unknown }).__VZ_HOST__ = { mode: 'browser', session: { secret: 's', read: 'now' } };
    const opened = vi.spyOn(window, 'open').mockReturnValue(null);
    const outside = 'https://outside.example/p.png?d=canvas%20text';
    const dot = 'data:image/png;base64,iVBORw0KGgo=';
    showNote(
      createTextDocument(
        `![d](${outside}) ![](http://other.example/q.png) ![dot](${dot}) ![kept](/asset/%2Fhome%2Fu%2Fa.png?vz_read=old) ![script](javascript:alert(1)) ![rel](p.png)`,
      ),
    );
    const body = await screen.findByTestId('note-body');
    await screen.findAllByTestId('note-picture-link');
    expect([...body.querySelectorAll('img')].map((img) => img.getAttribute('src'))).toEqual([dot, '/asset/%2Fhome%2Fu%2Fa.png?vz_read=now']);
    const links = screen.getAllByTestId('note-picture-link');
    expect(links.map((link) => [link.textContent, link.getAttribute('href')])).toEqual([
      ['Image “d” from outside.example', outside],
      ['Image from other.example', 'http://other.example/q.png'],
    ]);
    expect(body.textContent).toContain('script');
    expect(body.textContent).toContain('rel');
    expect(opened).not.toHaveBeenCalled();
    fireEvent.click(links[0]!);
    expect(opened.mock.calls.map((call) => call[0])).toEqual([outside]);
    delete (window as { __VZ_HOST__?: unknown }).__VZ_HOST__;
  });

  it('continues a sealed note in one working revision for the whole edit', async () => {
    const { rerender } = showNote(sealTextDocument(createTextDocument('old', 1), 2), true);
    fireEvent.doubleClick(screen.getByTestId('note-body'));
    rerender(true);
    for (const text of ['old!', 'old!!']) {
      fireEvent.change(screen.getByTestId('note-field'), { target: { value: text } });
      rerender(true);
      expect(screen.getByTestId<HTMLTextAreaElement>('note-field').value).toBe(text);
      await waitFor(() => expect(storedMarkdown()).toBe(text));
    }
    const data = useZezazeStore.getState().nodes[0]!.data as ReturnType<typeof createTextDocument>;
    expect(data.revisions.map((r) => [r.status, r.markdown])).toEqual([
      ['sealed', 'old'],
      ['working', 'old!!'],
    ]);
  });

  it('shows a key at once and hands each key to the store after its frame, over the data the note has by then', async () => {
    const { rerender } = showNote(createTextDocument('a'), true);
    fireEvent.doubleClick(screen.getByTestId('note-body'));
    rerender(true);
    const field = () => screen.getByTestId<HTMLTextAreaElement>('note-field');
    const steps = () => useZezazeStore.getState().history.past.length;
    const before = steps();
    fireEvent.change(field(), { target: { value: 'ab' } });
    expect([field().value, storedMarkdown()]).toEqual(['ab', 'a']);
    // A change made between the key and its hand-on stays.
    fireEvent.click(screen.getByTestId('note-transmit'));
    await waitFor(() => expect(storedMarkdown()).toBe('ab'));
    expect(useZezazeStore.getState().nodes[0]!.data.transmitDefault).toBe(false);
    fireEvent.change(field(), { target: { value: 'abc' } });
    await waitFor(() => expect(storedMarkdown()).toBe('abc'));
    expect(steps() - before).toBe(3);
    fireEvent.change(field(), { target: { value: 'abcd' } });
    fireEvent.blur(field());
    expect(storedMarkdown()).toBe('abcd');
  });

  it('draws the field alone for a key, in a form of its own, and lets the tools write into the note', async () => {
    const { rerender } = showNote(createTextDocument('a'), true);
    fireEvent.doubleClick(screen.getByTestId('note-body'));
    rerender(true);
    const field = screen.getByTestId<HTMLTextAreaElement>('note-field');
    // The browser's form filling reads every field of the changed one's form after each key.
    expect(field.form?.elements).toHaveLength(1);
    const drawn = tools.draws;
    fireEvent.change(field, { target: { value: 'ab' } });
    expect(tools.draws).toBe(drawn);
    await waitFor(() => expect(storedMarkdown()).toBe('ab'));
    fireEvent.blur(field);
    act(() => tools.write('ab, from the library'));
    expect(storedMarkdown()).toBe('ab, from the library');
  });

  it('hands typed text to the store on a page that draws no frames', async () => {
    vi.stubGlobal('requestAnimationFrame', () => 0);
    const { rerender } = showNote(createTextDocument('a'), true);
    fireEvent.doubleClick(screen.getByTestId('note-body'));
    rerender(true);
    fireEvent.change(screen.getByTestId('note-field'), { target: { value: 'hidden' } });
    await waitFor(() => expect(storedMarkdown()).toBe('hidden'));
  });

  it('switches a note without a transmit flag to preview', () => {
    showNote(createTextDocument('x'));
    expect(screen.getByTestId('note-transmit').textContent).toBe('Transmit');
    fireEvent.click(screen.getByTestId('note-transmit'));
    expect(useZezazeStore.getState().nodes[0]!.data.transmitDefault).toBe(false);
  });

  it('takes and clears a colour label from the menu a right-click opens at the pointer', () => {
    const { rerender } = showNote(createTextDocument('x'));
    fireEvent.contextMenu(screen.getByTestId('note-body'), { clientX: 40, clientY: 50 });
    expect(screen.getByTestId('color-label-menu').style.left).toBe('40px');
    fireEvent.click(screen.getByTestId('color-label-menu-color-red'));
    expect(useZezazeStore.getState().nodes[0]!.data.colorLabel).toBe('red');
    expect(useZezazeStore.getState().selectedNodeId).toBe('n');
    expect(screen.queryByTestId('color-label-menu')).toBeNull();
    rerender(false);
    fireEvent.contextMenu(screen.getByTestId('note-body'));
    fireEvent.click(screen.getByTestId('color-label-menu-clear'));
    expect(useZezazeStore.getState().nodes[0]!.data.colorLabel).toBeUndefined();
  });

  it.each([
    ['a video node', [['videoGenNode', true]], 'video'],
    ['a plain edge first, then a speech node', [['musicGenNode', false], ['ttsGenNode', true]], 'audio'],
    ['a creative document, then a storyboard grid', [['creativeScriptNode', true], ['storyboardGenNode', true]], 'image'],
    ['nothing', [], 'image'],
  ] as const)('offers the snippets of the node it feeds: %s', (_name, targets, domain) => {
    const nodes: ZezazeNode[] = [{ id: 'n', type: 'textNode', position: { x: 0, y: 0 }, data: {} }, ...targets.map(([type], i) => ({ id: `t${i}`, type, position: { x: 0, y: 0 }, data: {} }))];
    const edges = targets.map(([, slot], i) => ({ id: `e${i}`, source: 'n', target: `t${i}`, data: slot ? { inputSlot: { kind: 'main-prompt', index: 0, transmit: true } } : {} }));
    expect(promptHostDomain('n', nodes, edges as never)).toBe(domain);
  });

});
