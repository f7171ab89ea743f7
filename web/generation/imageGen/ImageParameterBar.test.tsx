import { fireEvent, render, screen } from '@testing-library/react';
import { ReactFlowProvider } from '@xyflow/react';
import { describe, expect, it, vi } from 'vitest';

import { getImageModel } from '../../catalogue';
import { pickOption } from '../test/pickers';
import { ImageParameterBar, swatchSize } from './ImageParameterBar';
import { resolveImageSelection, tierRatios } from './parameterBar';

function bar(data: Record<string, unknown>, hasImages = false) {
  const write = vi.fn();
  const view = render(
    <ReactFlowProvider>
      <ImageParameterBar selection={resolveImageSelection(data)} hasImages={hasImages} onWrite={write} />
    </ReactFlowProvider>,
  );
  return { write, view };
}

describe('image parameter bar pickers', () => {
  it('draws no native select and picks tier and ratio through the kit and the ratio grid', () => {
    const { write, view } = bar({ model: 'quorin/gpt-image-2', size: '2560x1440' });
    expect(view.container.querySelector('select')).toBeNull();

    pickOption(screen.getByRole('button', { name: 'Tier' }), '4K');
    expect(write).toHaveBeenLastCalledWith({ size: '3840x2160' });

    const ratio = screen.getByTestId('image-ratio');
    expect(ratio.textContent).toBe('16:92K');
    fireEvent.click(ratio);
    const grid = screen.getByTestId('preview-select-menu');
    expect(grid.style.gridTemplateColumns).toBe('repeat(4, minmax(0, 1fr))');
    expect(Array.from(grid.querySelectorAll('[role="option"]')).map((o) => o.textContent)).toEqual(tierRatios(getImageModel('quorin/gpt-image-2'), '2K').map((r) => `${r}2K`));
    fireEvent.click(screen.getByRole('option', { name: '1:12K' }));
    expect(write).toHaveBeenLastCalledWith({ size: '2048x2048' });
  });

  it('offers the aspect ratios in a five-column grid, "auto" last, with the reference hint on auto', () => {
    const { write } = bar({ model: 'quorin/nano-banana-2', size: '2K', requestAspectRatio: 'auto' }, true);
    const aspect = screen.getByTestId('image-aspect-ratio');
    expect(aspect.title).toBe('Auto follows the first reference image');
    fireEvent.click(aspect);
    const grid = screen.getByTestId('preview-select-menu');
    expect(grid.style.gridTemplateColumns).toBe('repeat(5, minmax(0, 1fr))');
    const labels = Array.from(grid.querySelectorAll('[role="option"]')).map((o) => o.textContent);
    expect(labels.at(-1)).toBe('Auto');
    fireEvent.click(screen.getByRole('option', { name: '21:9' }));
    expect(write).toHaveBeenLastCalledWith({ requestAspectRatio: '21:9' });
    pickOption(screen.getByRole('button', { name: 'Resolution' }), /^4K/);
    expect(write.mock.lastCall![0].size).toMatch(/4K/);
  });

  it.each([
    ['40', 25],
    ['0', 1],
    ['2.6', 3],
    ['-3', 1],
  ])('clamps a typed count %s to %d', (typed, count) => {
    const { write } = bar({ model: 'quorin/nano-banana-2', size: '2K' });
    const field = screen.getByTestId('image-count') as HTMLInputElement;
    expect([field.type, field.inputMode]).toEqual(['text', 'numeric']);
    fireEvent.change(field, { target: { value: typed } });
    expect(write).toHaveBeenLastCalledWith({ extraParams: { count } });
  });

  it('turns an emptied count into 1 when it loses focus, and ignores letters', () => {
    const { write } = bar({ model: 'quorin/nano-banana-2', size: '2K', extraParams: { count: 4 } });
    const field = screen.getByTestId('image-count') as HTMLInputElement;
    fireEvent.change(field, { target: { value: 'x' } });
    expect(write).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: '' } });
    fireEvent.blur(field);
    expect(write).toHaveBeenLastCalledWith({ extraParams: { count: 1 } });
  });

  it.each([
    ['16:9', { width: 22, height: 12 }],
    ['9:16', { width: 12, height: 22 }],
    ['8:1', { width: 22, height: 8 }],
    ['1:1', { width: 22, height: 22 }],
    ['odd', { width: 22, height: 22 }],
  ])('draws the %s swatch %o', (ratio, size) => expect(swatchSize(ratio)).toEqual(size));
});
