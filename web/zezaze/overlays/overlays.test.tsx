// The overlays' rules: the add-node menu's entries and layout, which toolbar
// buttons a node shows, the join tool of a selection, the image viewer's zoom
// limits, and the passport panel collapsing when the selection moves on.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createNode, getDefinition, type NodeTypeString } from '../model/catalogue';
import type { ZezazeNode } from '../model/types';
import { resetZezazeStore, useZezazeStore } from '../store/zezazeStore';
import { AddNodeMenu, menuCloseMs } from './AddNodeMenu';
import { menuLayout, mergeByLabel } from './addNodeMenuEntries';
import { wheelSensitivity, wheelZoom } from './ImageViewerOverlay';
import { concatToolFor } from './MultiSelectAlignOverlay';
import { Popover, toolbarButtons, toolbarGoesBelow, toolbarShiftX, toolbarView } from './NodeActionToolbar';
import { NodePassportPanel } from './NodePassportPanel';

const make = (type: NodeTypeString, id: string, data: Record<string, unknown> = {}): ZezazeNode => ({ ...createNode(type, { x: 0, y: 0 }, data), id });

beforeEach(() => resetZezazeStore());
afterEach(() => vi.useRealTimers());

describe('toolbar popover', () => {
  it('closes after its fade on a press outside, and a popover gone before then closes nothing', () => {
    vi.useFakeTimers();
    const first = vi.fn();
    const view = render(<Popover onClose={() => first()}>one</Popover>);
    fireEvent.pointerDown(document.body);
    view.rerender(<Popover onClose={() => first()}>one</Popover>);
    act(() => void vi.advanceTimersByTime(200));
    expect(first).toHaveBeenCalledTimes(1);

    const second = vi.fn();
    const next = render(<Popover onClose={second}>two</Popover>);
    fireEvent.pointerDown(document.body);
    next.unmount();
    act(() => void vi.advanceTimersByTime(200));
    expect(second).not.toHaveBeenCalled();
  });
});

describe('add-node menu', () => {
  it('is a plain list for a short restricted choice and sections in category order otherwise', () => {
    const restricted = menuLayout(['imageNode', 'videoGenNode']);
    expect(restricted).toMatchObject({ flat: true, entries: [{ type: 'imageNode' }, { type: 'videoGenNode' }] });
    const full = menuLayout();
    expect(full.flat).toBe(false);
    if (!full.flat) expect(full.sections.map((s) => s.category)).toEqual(['upload', 'generate', 'tool']);
  });

  it('merges entries with one label, preferring one that the menu shows', () => {
    const hidden = getDefinition('exportMusicNode')!;
    const shown = getDefinition('musicGenNode')!;
    expect(mergeByLabel([hidden, shown]).map((d) => d.type)).toEqual(['musicGenNode']);
    expect(mergeByLabel([shown, hidden]).map((d) => d.type)).toEqual(['musicGenNode']);
  });

  it('reports the chosen type after it has closed, without headings in a plain list', () => {
    vi.useFakeTimers();
    const onChoose = vi.fn();
    const onClose = vi.fn();
    render(<AddNodeMenu position={{ x: 10, y: 10 }} allowedTypes={['imageNode', 'videoGenNode']} onChoose={onChoose} onClose={onClose} />);
    expect(screen.queryByText('AI Generate')).toBeNull();
    expect(screen.getByTestId('add-node-imageNode').getAttribute('data-tooltip')).toBe('Create a new image or edit an existing one');
    fireEvent.click(screen.getByTestId('add-node-videoGenNode'));
    expect(onChoose).not.toHaveBeenCalled();
    act(() => void vi.advanceTimersByTime(menuCloseMs + 20));
    expect(onClose).toHaveBeenCalled();
    expect(onChoose).toHaveBeenCalledWith('videoGenNode');
  });
});

describe('node toolbar', () => {
  it('shows what the node offers', () => {
    const cases: [ZezazeNode, string[]][] = [
      [make('imageNode', 'gen'), ['lock', 'followMode', 'delete']],
      [make('shotBridgeNode', 'bridge'), ['lock', 'followMode']],
      [make('uploadNode', 'empty'), ['lock', 'followMode', 'delete']],
      [make('uploadNode', 'full', { imageUrl: 'asset:1' }), ['reupload', 'saveToAsset', 'save', 'lock', 'followMode', 'delete']],
      [make('exportVideoNode', 'video', { videoUrl: 'asset:2' }), ['extractFrames', 'lock', 'followMode', 'delete']],
      [make('groupNode', 'group'), ['ungroup', 'lock', 'followMode', 'delete']],
    ];
    for (const [node, buttons] of cases) expect(toolbarButtons(node, false), node.id).toEqual(buttons);
    expect(toolbarButtons(make('uploadNode', 'x'), true)[0]).toBe('tools');
  });

  it('keeps its view of the node while only what it does not show changes', () => {
    const node = make('uploadNode', 'up', { imageUrl: 'asset:1', prompt: 'a' });
    const view = toolbarView(node, undefined)!;
    const cases: [string, ZezazeNode | undefined, 'same' | 'new' | 'none'][] = [
      ['prompt typed', { ...node, data: { ...node.data, prompt: 'ab' } }, 'same'],
      ['moved', { ...node, position: { x: 9, y: 9 } }, 'same'],
      ['image replaced', { ...node, data: { ...node.data, imageUrl: 'asset:2' } }, 'new'],
      ['locked', { ...node, data: { ...node.data, isPositionLocked: true } }, 'new'],
      ['resized', { ...node, width: 500 }, 'new'],
      ['another node', { ...node, id: 'other' }, 'new'],
      ['hidden', { ...node, hidden: true }, 'none'],
      ['deselected', undefined, 'none'],
    ];
    for (const [name, next, want] of cases) {
      const got = toolbarView(next, view);
      if (want === 'none') expect(got, name).toBeUndefined();
      else if (want === 'same') expect(got, name).toBe(view);
      else {
        expect(got, name).not.toBe(view);
        expect(toolbarButtons(got!, false), name).toEqual(toolbarButtons(next!, false));
      }
    }
  });

  it('goes below its node where above it would lie under the banner or the canvas top', () => {
    // Node top, toolbar height, viewport y, zoom, first uncovered row; above, the toolbar's top is (top - 25 - height) * zoom + y.
    const cases: [number, number, number, number, number, boolean][] = [
      [300, 42, 0, 1, 8, false],
      [60, 42, 0, 1, 8, true],
      [60, 42, 0, 1, 0, true],
      [200, 42, 0, 1, 120, false],
      [150, 42, 0, 1, 120, true],
      [150, 42, 0, 0.5, 8, false],
      [150, 42, 200, 1.5, 8, false],
      [-100, 42, 100, 1, 8, true],
    ];
    for (const [top, height, y, zoom, clear, below] of cases) expect(toolbarGoesBelow(top, height, y, zoom, clear), `${top} ${y} ${zoom} ${clear}`).toBe(below);
  });

  it('moves inward where centred over its node it would be cut off by the pane edge', () => {
    // Node centre x, toolbar width, viewport x, zoom, pane width -> shift in canvas units.
    const cases: [number, number, number, number, number, number][] = [
      [500, 120, 0, 1, 1200, 0],
      [1180, 120, 0, 1, 1200, -48],
      [500, 120, 100, 2, 1200, -14],
      [1180, 120, 0, 2, 1200, -644],
      [20, 120, 0, 1, 1200, 48],
      [100, 1500, 0, 1, 1200, 500],
    ];
    for (const [center, width, x, zoom, pane, shift] of cases) expect(toolbarShiftX(center, width, x, zoom, pane), `${center} ${x} ${zoom}`).toBeCloseTo(shift);
  });

  it('offers joining only when every selected node is a video, or every one audio', () => {
    const video = make('uploadVideoNode', 'v');
    const result = make('exportVideoNode', 'r');
    expect(concatToolFor([video, result])).toBe('concat-video');
    expect(concatToolFor([video, result, make('uploadNode', 'i')])).toBeUndefined();
    expect(concatToolFor([make('exportMusicNode', 'm'), make('exportTtsNode', 's')])).toBe('concat-audio');
    expect(concatToolFor([video])).toBeUndefined();
  });
});

describe('image viewer', () => {
  it('zooms about the pointer and never beyond 10x or below 0.1x', () => {
    let view = { scale: 1, x: 0, y: 0 };
    for (let i = 0; i < 50; i++) view = wheelZoom(view, -500, wheelSensitivity(0, false), { x: 30, y: 0 });
    expect(view.scale).toBe(10);
    for (let i = 0; i < 50; i++) view = wheelZoom(view, 500, wheelSensitivity(1, false), { x: 30, y: 0 });
    expect(view.scale).toBe(0.1);
    // The point under the pointer stays where it is.
    const zoomed = wheelZoom({ scale: 1, x: 0, y: 0 }, -100, 0.01, { x: 50, y: 20 });
    expect((50 - zoomed.x) / zoomed.scale).toBeCloseTo(50);
    expect([wheelSensitivity(0, false), wheelSensitivity(1, false), wheelSensitivity(2, false), wheelSensitivity(0, true)]).toEqual([0.002, 0.05, 1, 0.02]);
  });
});

describe('passport panel', () => {
  it('starts collapsed and collapses again when another node is selected', () => {
    useZezazeStore.getState().setZezazeData([make('textNode', 'a', { displayName: 'First' }), make('uploadNode', 'b')], []);
    render(<NodePassportPanel />);
    expect(screen.queryByTestId('passport-reopen')).toBeNull();
    act(() => useZezazeStore.getState().setSelectedNode('a'));
    fireEvent.click(screen.getByTestId('passport-reopen'));
    expect(screen.getByTestId('passport-panel').textContent).toContain('First');
    expect(screen.getByTestId('passport-panel').textContent).toContain('Text');
    act(() => useZezazeStore.getState().setSelectedNode('b'));
    expect(screen.queryByTestId('passport-panel')).toBeNull();
    fireEvent.click(screen.getByTestId('passport-reopen'));
    expect(screen.getByTestId('passport-panel').textContent).toContain('Ready'); // media without a file, not runnable
  });
});
