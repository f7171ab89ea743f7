// The tool dialog as it opens: laid out at its own tool's width from the first
// frame it draws (it once drew another tool's width and grew), and a split
// shown once, after the picture's grid is read (it once flashed open and shut).
import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { installTestHost, type TestHost } from '../test/host';
import { resetZezazeStore, useZezazeStore } from '../zezaze';
import { ToolDialog } from './ToolDialog';

const picture = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';

/** Every width class and every mount of the modal card, in the order the page drew them. */
function watchCard() {
  const seen: string[] = [];
  const note = (el: Element) => {
    const width = el.className.split(' ').find((c) => c.startsWith('w-['));
    seen.push(el.isConnected ? (width ?? 'no width') : 'gone');
  };
  const observer = new MutationObserver((records) => {
    for (const r of records) {
      if (r.type === 'attributes' && r.target instanceof Element && r.target.matches('[data-testid="ui-modal-card"]')) note(r.target);
      for (const added of r.addedNodes) if (added instanceof Element) added.querySelectorAll('[data-testid="ui-modal-card"]').forEach(note);
      for (const removed of r.removedNodes) if (removed instanceof Element && removed.querySelector('[data-testid="ui-modal-card"]')) seen.push('gone');
    }
  });
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
  return { seen, stop: () => observer.disconnect() };
}

let host: TestHost;
let nodeId = '';

beforeEach(() => {
  resetZezazeStore();
  host = installTestHost({ refusedUnlessHandled: { read_storyboard_image_metadata: 'no metadata', inspect_local_image: 'not inspected' } });
  nodeId = useZezazeStore.getState().addNode('uploadNode', { x: 0, y: 0 }, { imageUrl: picture });
});

afterEach(() => {
  resetZezazeStore();
});

describe('ToolDialog', () => {
  it.each([
    ['crop', 'w-[min(980px,calc(100vw-40px))]'],
    ['rotate-image', 'w-[min(460px,calc(100vw-40px))]'],
  ])('draws the %s dialog at its own width from its first frame', async (toolType, width) => {
    const card = watchCard();
    render(<ToolDialog />);
    await act(async () => useZezazeStore.getState().openToolDialog({ nodeId, toolType }));
    card.stop();
    expect(card.seen.length).toBeGreaterThan(0);
    expect(new Set(card.seen)).toEqual(new Set([width]));
  });

  it('shows a split once, after the grid of its picture is read, at its own width', async () => {
    let answer: (grid: unknown) => void = () => undefined;
    host.on('read_storyboard_image_metadata', () => new Promise((done) => (answer = done)));
    const card = watchCard();
    render(<ToolDialog />);
    await act(async () => useZezazeStore.getState().openToolDialog({ nodeId, toolType: 'split-storyboard' }));
    expect(card.seen).toEqual([]);
    await act(async () => answer({ gridRows: 2, gridCols: 4 }));
    card.stop();
    expect(card.seen).toEqual(['w-[min(1120px,calc(100vw-40px))]']);
    expect(host.callsOf('read_storyboard_image_metadata')).toHaveLength(1);
  });
});
