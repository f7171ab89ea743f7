import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import i18next from 'i18next';
import { afterEach, describe, expect, it } from 'vitest';

import { contextMenuPosition, groupEntryFor, nearestGroupId } from './contextMenu';
import { formatQuoteAmount, GenerationConfirmationDialog, multiplyQuote } from './GenerationConfirmationDialog';
import { combinePromptText } from './promptText';
import { PreviewSelect, previewListHeight, previewMenuPlacement } from './PreviewSelect';
import { ZezazeNodeImage } from './ZezazeNodeImage';
import { useImageViewerStore } from '../../zezaze';

describe('prompt text injection', () => {
  it.each([
    ['', 'new', 'append', 'new'],
    ['old', 'new', 'append', 'old，new'],
    ['old', 'new', 'prepend', 'new，old'],
    ['old', 'new', 'replace', 'new'],
  ] as const)('%s + %s (%s) = %s', (existing, text, mode, combined) => {
    expect(combinePromptText(existing, text, mode)).toBe(combined);
  });
});

describe('confirmation dialog', () => {
  afterEach(() => i18next.changeLanguage('en'));

  it('writes the quote with two decimals in the language of the interface', () => {
    expect(formatQuoteAmount(0.4, 'CNY', 'zh-CN')).toBe('¥0.40');
    expect(formatQuoteAmount(0.4, 'CNY', 'en')).toBe('CN¥0.40');
    expect(multiplyQuote({ amount: 0.4, currency: 'CNY', originalAmount: 0.5 }, 2)).toEqual({ amount: 0.8, currency: 'CNY', originalAmount: 1 });
  });

  it('shows the model, the rows and the cost, or the warning and the other button without a quote', async () => {
    const props = { media: 'image' as const, modelName: 'Nano Banana 2', rows: [['Output', '2K · 16:9']] as const, onClose: () => undefined, onConfirm: () => undefined };
    const { unmount } = render(<GenerationConfirmationDialog {...props} quote={{ amount: 0.4, currency: 'CNY' }} />);
    const dialog = screen.getByTestId('generation-confirmation');
    expect(dialog.textContent).toContain('Nano Banana 2');
    expect(dialog.textContent).toContain('2K · 16:9');
    expect(screen.getByTestId('generation-confirm-cost').textContent).toBe('CN¥0.40');
    unmount();
    await i18next.changeLanguage('zh');
    render(<GenerationConfirmationDialog {...props} quote={null} />);
    expect(screen.getByTestId('generation-confirm-cost').textContent).toBe('未知');
    expect(screen.getByTestId('generation-confirmation').textContent).toContain('无法预估');
    expect(screen.getByTestId('generation-confirm-submit').textContent).toBe('仍然生成');
  });
});

describe('node context menu', () => {
  const at = (x: number, y: number) => ({ x, y });
  const nodes = [
    { id: 'g1', type: 'groupNode', position: at(0, 0), width: 400, height: 300 },
    { id: 'g2', type: 'groupNode', position: at(1000, 0), width: 400, height: 300 },
    { id: 'a', type: 'imageNode', position: at(10, 10), parentId: 'g1' },
    { id: 'b', type: 'imageNode', position: at(20, 20), parentId: 'g1' },
    { id: 'c', type: 'imageNode', position: at(10, 10), parentId: 'g2' },
    { id: 'd', type: 'imageNode', position: at(20, 20), parentId: 'g2' },
    { id: 'e', type: 'imageNode', position: at(30, 30), parentId: 'g2' },
    { id: 'free', type: 'imageNode', position: at(900, 100) },
  ];

  it('offers ungroup in a two-child group, detach in a larger one, join outside', () => {
    expect(groupEntryFor(nodes[2]!, nodes)).toEqual({ kind: 'ungroup', groupId: 'g1' });
    expect(groupEntryFor(nodes[4]!, nodes)).toEqual({ kind: 'detach', groupId: 'g2' });
    expect(groupEntryFor(nodes[7]!, nodes)).toEqual({ kind: 'join' });
    expect(groupEntryFor(nodes[0]!, nodes)).toBeNull();
  });

  it('preselects the group nearest by centre, counting unknown sizes as 220 x 160', () => {
    // free's centre (1010, 180): g2's (1200, 150) is 220 away, g1's (200, 150) 840.
    expect(nearestGroupId(nodes[7]!, nodes)).toBe('g2');
  });

  it('opens inside the window', () => {
    expect(contextMenuPosition(950, 780, { width: 1000, height: 800 })).toEqual({ x: 770, y: 732 });
    expect(contextMenuPosition(100, 30, { width: 200, height: 60 })).toEqual({ x: 0, y: 0 });
  });
});

describe('preview select', () => {
  const options = (n: number, groups: string[] = []) => Array.from({ length: n }, (_, i) => ({ value: `v${i}`, label: `L${i}`, group: groups[i % Math.max(1, groups.length)] }));

  it.each([
    ['list', options(3), false, 5, 1, 116],
    ['a long list stops at 280', options(20), false, 5, 1, 280],
    ['grid with two groups', options(7, ['a', 'b']), true, 5, 1, 2 * 56 + 2 * 20 + 12],
    ['grid stops at 320, scaled', options(40), true, 5, 2, 640],
  ] as const)('%s', (_, list, grid, cols, zoom, height) => {
    expect(previewListHeight(list, grid, cols, zoom)).toBe(height);
  });

  it.each([
    ['below when there is room', { left: 100, top: 100, width: 80, height: 30 }, 200, { left: 100, top: 138, width: 100 }],
    ['above when only there is room', { left: 100, top: 600, width: 80, height: 30 }, 200, { left: 100, top: 392, width: 100 }],
    ['kept inside the window', { left: 950, top: 100, width: 120, height: 30 }, 200, { left: 872, top: 138, width: 120 }],
  ])('opens %s', (_, button, height, place) => {
    expect(previewMenuPlacement(button, { height, minWidth: 100 }, { width: 1000, height: 700 })).toEqual(place);
  });

  it('closes on a choice and gives the focus back to its button', async () => {
    let chosen = '';
    render(<PreviewSelect value="v0" options={options(3)} onChange={(v) => (chosen = v)} label="Ratio" />);
    screen.getByTestId('preview-select').click();
    (await screen.findByText('L2')).click();
    expect(chosen).toBe('v2');
    await waitFor(() => expect(screen.queryByTestId('preview-select-menu')).toBeNull());
    expect(document.activeElement).toBe(screen.getByTestId('preview-select'));
  });
});

describe('node image', () => {
  afterEach(() => useImageViewerStore.getState().closeImageViewer());

  it('opens the viewer on a double click with its source first in the list', () => {
    render(<ZezazeNodeImage src="blob:preview" viewerSourceUrl="asset:full" viewerImageList={['asset:other', ' ', 'asset:other']} alt="" data-testid="img" />);
    fireEvent.doubleClick(screen.getByTestId('img'));
    expect(useImageViewerStore.getState()).toMatchObject({ isOpen: true, currentImageUrl: 'asset:full', imageList: ['asset:full', 'asset:other'], currentIndex: 0 });
  });

  it.each([
    ['the viewer is turned off', { disableViewer: true }],
    ['the caller took the double click', { onDoubleClick: (event: { preventDefault: () => void }) => event.preventDefault() }],
  ])('leaves the viewer closed when %s', (_what, props) => {
    render(<ZezazeNodeImage src="blob:preview" alt="" data-testid="img" {...props} />);
    fireEvent.doubleClick(screen.getByTestId('img'));
    expect(useImageViewerStore.getState().isOpen).toBe(false);
  });

  it('tries the fallback once, then offers retry and recovery', () => {
    let recovered = 0;
    render(<ZezazeNodeImage src="blob:gone" fallbackSrc="/asset/x.png" alt="" data-testid="img" errorTestId="img-error" onManualRecover={() => (recovered += 1)} />);
    fireEvent.error(screen.getByTestId('img'));
    expect(screen.getByTestId('img').getAttribute('src')).toBe('/asset/x.png');
    fireEvent.error(screen.getByTestId('img'));
    fireEvent.click(screen.getByTestId('node-image-recover'));
    expect(recovered).toBe(1);
    fireEvent.click(screen.getByText('Retry'));
    expect(screen.getByTestId('img').getAttribute('src')).toBe('blob:gone');
  });
});
