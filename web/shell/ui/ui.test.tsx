// The kit's rules: select keyboard and placement, checkbox, tooltips, the
// overlays' layer, dismissal and Escape, and the title bar's drag rule.
import { fireEvent, render, screen } from '@testing-library/react';
import { useState, type ReactNode } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { shouldStartWindowDrag } from '../titlebar/drag';
import { UiCutText } from './CutText';
import { UiCheckbox } from './fields';
import { pathParts } from './PathText';
import { UiMenuLayer } from './overlayLayer';
import { takeTooltipText, TooltipLayer } from './TooltipLayer';
import { placeTooltip } from './tooltipPlacement';
import { placeList, readOptions, stepOption } from './selectOptions';
import { UiSelect } from './UiSelect';
import { UiModal } from './UiModal';

describe('UiSelect', () => {
  const options = readOptions([
    <option key="a" value="a">A</option>,
    <option key="b" value="b" disabled>B</option>,
    <option key="c">C</option>,
  ]);

  it('reads values, falling back to the text', () => {
    expect(options.map((o) => [o.value, o.disabled])).toEqual([
      ['a', false],
      ['b', true],
      ['C', false],
    ]);
  });

  it.each<[string | undefined, 1 | -1, string]>([
    ['a', 1, 'C'],
    ['C', 1, 'a'],
    ['a', -1, 'C'],
    [undefined, 1, 'a'],
    [undefined, -1, 'C'],
  ])('steps from %s by %s to %s, skipping disabled options', (from, dir, to) => expect(stepOption(options, from, dir)).toBe(to));

  it.each([
    ['below with room', { top: 100, bottom: 140, left: 10, width: 200 }, 3, 800, 148],
    ['above near the bottom when it is roomier', { top: 700, bottom: 740, left: 10, width: 200 }, 3, 800, 566],
    ['below when above is not larger', { top: 90, bottom: 130, left: 10, width: 200 }, 6, 300, 138],
  ])('opens %s', (_, trigger, count, viewport, top) => expect(placeList(trigger, count, viewport).top).toBe(top));

  it('scales list height and width with the zoom and the minimum width', () => {
    expect(placeList({ top: 0, bottom: 40, left: 0, width: 200 }, 10, 2000, 2, 600)).toMatchObject({ height: 480, width: 300 });
    expect(placeList({ top: 0, bottom: 40, left: 0, width: 200 }, 0, 2000).height).toBe(60);
  });

  it('cycles through enabled options with the arrow keys and reports changes', () => {
    const onChange = vi.fn();
    render(
      <UiSelect name="rule" onChange={onChange} aria-label="rule">
        <option value="x">X</option>
        <option value="y" disabled>Y</option>
        <option value="z">Z</option>
      </UiSelect>,
    );
    const trigger = screen.getByRole('button', { name: 'rule' });
    fireEvent.keyDown(trigger, { key: 'ArrowDown' });
    fireEvent.keyDown(trigger, { key: 'ArrowDown' });
    fireEvent.keyDown(trigger, { key: 'ArrowUp' });
    expect(onChange.mock.calls.map((c) => c[0].target.value)).toEqual(['z', 'x', 'z']);
    expect(onChange.mock.calls[0]![0]).toEqual({ target: { value: 'z', name: 'rule' }, currentTarget: { value: 'z', name: 'rule' } });
    expect(trigger.textContent).toBe('Z');
    expect((document.querySelector('select[name="rule"]') as HTMLSelectElement).value).toBe('z');
  });

  it('draws the native select for forms only when it has a name', () => {
    const { container } = render(
      <UiSelect aria-label="plain" data-testid="plain" title="Plain">
        <option value="x">X</option>
      </UiSelect>,
    );
    expect(container.querySelector('select')).toBeNull();
    expect(screen.getByTestId('plain').title).toBe('Plain');
  });
});

it('UiCheckbox flips unless its own click handler prevented it', () => {
  const change = vi.fn();
  const { rerender } = render(<UiCheckbox checked={false} onCheckedChange={change} aria-label="c" />);
  fireEvent.click(screen.getByRole('checkbox'));
  rerender(<UiCheckbox checked onCheckedChange={change} onClick={(e) => e.preventDefault()} aria-label="c" />);
  fireEvent.click(screen.getByRole('checkbox'));
  expect(change.mock.calls).toEqual([[true]]);
});

describe('tooltips', () => {
  it('keeps the title when data-tooltip is set; moves a lone title to the layer and labels the icon', () => {
    document.body.innerHTML = '<button id="a" data-tooltip="Data" title="Title">x</button><button id="b" title="Only"></button>';
    const a = document.getElementById('a')!;
    const b = document.getElementById('b')!;
    expect(takeTooltipText(a)).toBe('Data');
    expect(a.getAttribute('title')).toBe('Title');
    expect(takeTooltipText(b)).toBe('Only');
    expect(b.hasAttribute('title')).toBe(false);
    expect(b.getAttribute('aria-label')).toBe('Only');
    expect(takeTooltipText(b)).toBe('Only');
  });

  it('follows a text that the click under the pointer changed', async () => {
    function Toggle() {
      const [open, setOpen] = useState(false);
      return (
        <button type="button" data-tooltip={open ? 'Collapse Sidebar' : 'Expand Sidebar'} onClick={() => setOpen((o) => !o)}>
          rail
        </button>
      );
    }
    render(
      <>
        <TooltipLayer />
        <Toggle />
      </>,
    );
    const button = screen.getByText('rail');
    fireEvent.pointerOver(button);
    expect((await screen.findByRole('tooltip')).textContent).toBe('Expand Sidebar');
    fireEvent.click(button);
    await vi.waitFor(() => expect(screen.getByRole('tooltip').textContent).toBe('Collapse Sidebar'));
  });

  it('shows the whole text of a cut element, and nothing while it fits', async () => {
    render(
      <>
        <TooltipLayer />
        <span data-cut-tooltip="A white fox under the moon" style={{ overflow: 'hidden' }}>
          A white fox under the moon
        </span>
      </>,
    );
    const title = screen.getByText('A white fox under the moon');
    const size = (scrollWidth: number) => {
      Object.defineProperty(title, 'clientWidth', { configurable: true, value: 80 });
      Object.defineProperty(title, 'scrollWidth', { configurable: true, value: scrollWidth });
    };
    size(80);
    fireEvent.pointerOver(title);
    expect(screen.queryByRole('tooltip')).toBeNull();
    fireEvent.pointerOut(title);
    size(190);
    fireEvent.pointerOver(title);
    expect((await screen.findByRole('tooltip')).textContent).toBe('A white fox under the moon');
  });

  /** Makes an element's text as wide as `scrollWidth` in a room 80 px wide. */
  const sized = (el: HTMLElement, scrollWidth: number) => {
    Object.defineProperty(el, 'clientWidth', { configurable: true, value: 80 });
    Object.defineProperty(el, 'scrollWidth', { configurable: true, value: scrollWidth });
  };

  it('shows a cut name when the card holding it takes the focus, and a control\'s own tooltip when it has one', async () => {
    render(
      <>
        <TooltipLayer />
        <div role="button" tabIndex={0} data-testid="card">
          <UiCutText text="A walkthrough project with a very long name" data-testid="name" />
        </div>
        <button type="button" data-tooltip="Rename" data-testid="rename">
          <UiCutText text="Rename the walkthrough project" />
        </button>
      </>,
    );
    sized(screen.getByTestId('name'), 300);
    fireEvent.focusIn(screen.getByTestId('card'));
    expect((await screen.findByRole('tooltip')).textContent).toBe('A walkthrough project with a very long name');
    fireEvent.focusOut(screen.getByTestId('card'));
    fireEvent.focusIn(screen.getByTestId('rename'));
    expect((await screen.findByRole('tooltip')).textContent).toBe('Rename');
  });

  it('puts a cut text before its hint, and shows the hint alone while the text fits', async () => {
    render(
      <>
        <TooltipLayer />
        <UiCutText as="div" text="Provider-generated · Use under provider terms" hint="A recorded declaration" data-testid="chip" />
      </>,
    );
    const chip = screen.getByTestId('chip');
    sized(chip, 80);
    fireEvent.pointerOver(chip);
    expect((await screen.findByRole('tooltip')).textContent).toBe('A recorded declaration');
    fireEvent.pointerOut(chip);
    sized(chip, 240);
    fireEvent.pointerOver(chip);
    await vi.waitFor(() => expect(screen.getByRole('tooltip').textContent).toBe('Provider-generated · Use under provider terms\nA recorded declaration'));
  });

  it('stays 8 px inside the window with the arrow over its target near the right edge', () => {
    const p = placeTooltip({ top: 300, bottom: 330, left: 1240, width: 24 }, { width: 120, height: 30 }, { width: 1280, height: 800 });
    expect(p).toMatchObject({ side: 'top', left: 1152, top: 260 });
    expect(p.left + p.arrowLeft).toBe(1252);
    // Closer to the edge the arrow stops 14 px from the tooltip's end.
    expect(placeTooltip({ top: 300, bottom: 330, left: 1256, width: 20 }, { width: 120, height: 30 }, { width: 1280, height: 800 }).arrowLeft).toBe(106);
  });

  it('goes below when there is no room above', () => {
    expect(placeTooltip({ top: 20, bottom: 44, left: 100, width: 40 }, { width: 80, height: 30 }, { width: 1280, height: 800 })).toMatchObject({
      side: 'bottom',
      top: 54,
      left: 80,
    });
  });

  it('stays below the title bar for a target under it, and may cover the bar for a target in it', () => {
    // The home screen's theme switch, 16 px under a 44 px title bar.
    const under = { top: 60, bottom: 92, left: 1200, width: 32 };
    expect(placeTooltip(under, { width: 140, height: 30 }, { width: 1280, height: 800 }, 44)).toMatchObject({ side: 'bottom', top: 102 });
    expect(placeTooltip(under, { width: 140, height: 30 }, { width: 1280, height: 800 })).toMatchObject({ side: 'top', top: 20 });
    expect(placeTooltip({ top: 0, bottom: 44, left: 1236, width: 44 }, { width: 80, height: 30 }, { width: 1280, height: 800 }, 44).side).toBe('bottom');
  });
});

describe('overlays', () => {
  // A transformed parent holds a fixed child inside it (the side panel slides in, the canvas pans): an overlay opened there must not be its child.
  const Opener = ({ onOpenerClick, children }: { onOpenerClick: () => void; children: ReactNode }) => (
    <div style={{ transform: 'translateX(0)' }} data-testid="opener" onClick={onOpenerClick} onContextMenu={onOpenerClick}>
      {children}
    </div>
  );

  it('draws a dialog into the body in the dialog layer; its clicks stay in it', () => {
    const opener = vi.fn();
    render(
      <Opener onOpenerClick={opener}>
        <UiModal isOpen onClose={() => undefined} title="T">
          <button type="button">inside</button>
        </UiModal>
      </Opener>,
    );
    const dialog = screen.getByRole('dialog');
    expect(dialog.parentElement).toBe(document.body);
    expect(screen.getByTestId('opener').contains(dialog)).toBe(false);
    expect(dialog.className).toContain('z-dialog');
    fireEvent.click(screen.getByText('inside'));
    fireEvent.contextMenu(screen.getByText('inside'));
    expect(opener).not.toHaveBeenCalled();
  });

  it('lays a dialog opened from a menu or popover in that layer, above its opener', () => {
    function Popover() {
      const [open, setOpen] = useState(false);
      return (
        <UiMenuLayer at={{ x: 0, y: 0 }} onClose={() => undefined} testId="popover">
          <button type="button" onClick={() => setOpen(true)}>
            inject
          </button>
          <UiModal isOpen={open} onClose={() => undefined} title="from the popover" />
        </UiMenuLayer>
      );
    }
    render(<Popover />);
    fireEvent.click(screen.getByText('inject'));
    const dialog = screen.getByRole('dialog');
    expect(dialog.className).toContain('z-menu');
    expect(dialog.className).not.toContain('z-dialog');
    // Opened after it, it comes later in the body: the same layer draws it on top.
    expect(screen.getByTestId('popover-layer').compareDocumentPosition(dialog) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it.each([
    ['by default on the click beside it', false, 'click', 1],
    ['by default not on the mouse-down', false, 'mouseDown', 0],
    ['when asked on the mouse-down beside it', true, 'mouseDown', 1],
    ['when asked on the mouse-down, not again on the click after it', true, 'click', 0],
  ] as const)('closes %s', (_, closeOnMouseDown, event, closes) => {
    const onClose = vi.fn();
    const opener = vi.fn();
    render(
      <Opener onOpenerClick={opener}>
        <UiModal isOpen onClose={onClose} closeOnMouseDown={closeOnMouseDown} />
      </Opener>,
    );
    fireEvent[event](screen.getByTestId('ui-modal-backdrop'));
    expect(onClose).toHaveBeenCalledTimes(closes);
    expect(opener).not.toHaveBeenCalled();
  });

  it.each([
    ['a click', (backdrop: HTMLElement) => fireEvent.click(backdrop)],
    ['a right click', (backdrop: HTMLElement) => fireEvent.contextMenu(backdrop)],
  ])('closes a menu on %s beside it, which its opener never sees', (_, press) => {
    const onClose = vi.fn();
    const opener = vi.fn();
    render(
      <Opener onOpenerClick={opener}>
        <UiMenuLayer at={{ x: 10, y: 20 }} onClose={onClose} testId="m">
          <button type="button">item</button>
        </UiMenuLayer>
      </Opener>,
    );
    expect(screen.getByTestId('m-layer').parentElement).toBe(document.body);
    expect(screen.getByTestId('m').style.left).toBe('10px');
    press(screen.getByTestId('m-backdrop'));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(opener).not.toHaveBeenCalled();
  });

  it('gives Escape to the newest overlay: a menu over a dialog closes alone, then the dialog', () => {
    function Stack() {
      const [modal, setModal] = useState(true);
      const [menu, setMenu] = useState(false);
      return (
        <>
          <UiModal isOpen={modal} onClose={() => setModal(false)} title="dialog">
            <button type="button" onClick={() => setMenu(true)}>
              open menu
            </button>
            {menu ? (
              <UiMenuLayer at={{ x: 0, y: 0 }} onClose={() => setMenu(false)} testId="menu">
                <UiSelect aria-label="pick">
                  <option value="a">A</option>
                </UiSelect>
              </UiMenuLayer>
            ) : null}
          </UiModal>
          <span data-testid="state">{`${modal}/${menu}`}</span>
        </>
      );
    }
    render(<Stack />);
    fireEvent.click(screen.getByText('open menu'));
    // An open list inside takes the first Escape for itself.
    fireEvent.click(screen.getByRole('button', { name: 'pick' }));
    expect(screen.getByRole('listbox')).toBeTruthy();
    const presses: (string | null)[] = [];
    for (let i = 0; i < 3; i++) {
      fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
      presses.push(`${screen.getByTestId('state').textContent}/${screen.queryByRole('button', { name: 'pick' })?.getAttribute('aria-expanded') ?? '-'}`);
    }
    // State: dialog open / menu open / list open ("-" once the menu took the select away).
    expect(presses).toEqual(['true/true/false', 'true/false/-', 'false/false/-']);
  });
});

describe('title bar drag rule', () => {
  beforeEach(() => {
    document.body.innerHTML = '<div id="bar"><span id="title">T</span><button id="back"><i id="icon"></i></button><div data-no-drag="true"><span id="badge">B</span></div></div>';
  });
  it.each([
    ['title', 0, true],
    ['title', 2, false],
    ['icon', 0, false],
    ['badge', 0, false],
  ])('%s with button %s drags: %s', (id, button, expected) => {
    expect(shouldStartWindowDrag(document.getElementById(id), button)).toBe(expected);
  });
});

describe('pathParts', () => {
  it.each([
    ['/home/u/Documents/Vellumora Vurevo', ['/', 'home/', 'u/', 'Documents/', 'Vellumora Vurevo']],
    ['/mnt/media/', ['/', 'mnt/', 'media/']],
    ['C:\\Users\\u\\Vellumora Vurevo', ['C:\\', 'Users\\', 'u\\', 'Vellumora Vurevo']],
    ['-', ['-']],
    ['', []],
  ])('cuts %s after each separator', (path, parts) => {
    expect(pathParts(path)).toEqual(parts);
    expect(parts.join('')).toBe(path);
  });
});
