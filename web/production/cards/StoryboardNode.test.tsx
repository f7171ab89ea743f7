// The split node card through the real canvas store: dragging reorders (frame 1
// dropped on 3 of four gives 2, 3, 1, 4; onto itself nothing), a note is one
// write, the settings store clamped values, the title is edited in place, and an
// input image replaces a frame.
import { ReactFlowProvider } from '@xyflow/react';
import { fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';

import { findNodeOfType, resetZezazeStore, useZezazeStore, type ZezazeNode } from '../../zezaze';
import { StoryboardNode as Storyboard } from './StoryboardNode';
const store = () => useZezazeStore.getState();
const frames = () => [...(store().nodes.find((n) => n.id === 's')!.data.frames as { id: string; order: number; note: string; imageUrl: string; previewImageUrl: string }[])].sort((a, b) => a.order - b.order);

function show(extra: ZezazeNode[] = [], edges: { id: string; source: string; target: string }[] = []) {
  const data = {
    gridRows: 2,
    gridCols: 2,
    frames: [1, 2, 3, 4].map((n) => ({ id: `f${n}`, order: n - 1, imageUrl: '', previewImageUrl: '', aspectRatio: '1:1', note: '' })),
    exportOptions: { fontSize: 48 },
  };
  store().setZezazeData([{ id: 's', type: 'storyboardNode', position: { x: 0, y: 0 }, data }, ...extra], edges);
  const props = { id: 's', type: 'storyboardNode' as const, selected: true, width: 720, height: 480, dragging: false, zIndex: 0, isConnectable: true, positionAbsoluteX: 0, positionAbsoluteY: 0, draggable: true, selectable: true, deletable: true };
  const view = render(
    <ReactFlowProvider>
      <Storyboard {...props} data={findNodeOfType(store().nodes, 's', 'storyboardNode')!.data} />
    </ReactFlowProvider>,
  );
  return () =>
    view.rerender(
      <ReactFlowProvider>
        <Storyboard {...props} data={findNodeOfType(store().nodes, 's', 'storyboardNode')!.data} />
      </ReactFlowProvider>,
    );
}

const cards = () => screen.getAllByTestId('storyboard-frame');
const image = (card: HTMLElement) => card.querySelector('.storyboard-frame__image')!;

beforeEach(() => resetZezazeStore());

describe('storyboard split card', () => {
  it('moves a dragged frame into the place of the one it is dropped on', () => {
    const refresh = show();
    expect(screen.getByText('2 rows × 2 cols (4 frames)')).toBeTruthy();
    fireEvent.pointerDown(image(cards()[0]!), { button: 0 });
    fireEvent.pointerOver(cards()[2]!);
    fireEvent.pointerUp(window);
    expect(frames().map((f) => f.id)).toEqual(['f2', 'f3', 'f1', 'f4']);
    refresh();
    const steps = store().history.past.length;
    fireEvent.pointerDown(image(cards()[1]!), { button: 0 });
    fireEvent.pointerUp(window);
    expect(store().history.past.length).toBe(steps);
    expect(document.body.style.cursor).toBe('');
  });

  it('writes a note per keystroke and stores the font size clamped, an emptied field as 4', () => {
    const refresh = show();
    fireEvent.change(screen.getAllByTestId('storyboard-frame-note')[1]!, { target: { value: 'dusk' } });
    expect(frames()[1]!.note).toBe('dusk');
    refresh();
    fireEvent.click(screen.getByTestId('storyboard-export-settings'));
    const font = screen.getByTestId('storyboard-font-size') as HTMLInputElement;
    expect(font.value).toBe('8');
    fireEvent.change(font, { target: { value: '' } });
    expect((store().nodes[0]!.data.exportOptions as { fontSize: number }).fontSize).toBe(4);
    fireEvent.change(font, { target: { value: '0' } });
    expect((store().nodes[0]!.data.exportOptions as { fontSize: number }).fontSize).toBe(4);
  });

  it('renames in place and keeps the settings open until a press outside them and their button', () => {
    show();
    fireEvent.doubleClick(screen.getByTestId('storyboard-title'));
    fireEvent.change(screen.getByTestId('storyboard-title-input'), { target: { value: '  Night market  ' } });
    fireEvent.keyDown(screen.getByTestId('storyboard-title-input'), { key: 'Enter' });
    expect(store().nodes[0]!.data.displayName).toBe('Night market');

    fireEvent.click(screen.getByTestId('storyboard-export-settings'));
    const settings = screen.getByTestId('storyboard-settings');
    // Drawn outside the card, which clips what leaves it.
    expect(screen.getAllByTestId('zezaze-node')[0]!.contains(settings)).toBe(false);
    fireEvent.pointerDown(settings.querySelector('select')!);
    fireEvent.change(settings.querySelector('select')!, { target: { value: 'contain' } });
    expect(store().nodes[0]!.data.exportOptions).toMatchObject({ imageFit: 'contain', fontSize: 8, cellGap: 8, textColor: '#f8fafc' });
    expect(screen.queryByTestId('storyboard-settings')).not.toBeNull();
    fireEvent.pointerDown(document.body);
    expect(screen.queryByTestId('storyboard-settings')).toBeNull();
  });

  it('replaces a frame from a connected image, its picture as the preview when it has none', () => {
    const upload: ZezazeNode = { id: 'u', type: 'uploadNode', position: { x: -400, y: 0 }, data: { imageUrl: 'asset:1' } };
    show([upload], [{ id: 'e', source: 'u', target: 's' }]);
    fireEvent.click(screen.getAllByTestId('storyboard-frame-replace')[0]!);
    fireEvent.click(screen.getByText('Image 1'));
    expect(frames()[0]).toMatchObject({ imageUrl: 'asset:1', previewImageUrl: 'asset:1' });
    expect(screen.queryByTestId('storyboard-picker')).toBeNull();
  });
});
