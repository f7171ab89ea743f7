import { describe, expect, it } from 'vitest';

import { minimapPicture, minimapPlacement, veilPath, veilReach, type MinimapState } from './minimapPicture';

interface Entry {
  id: string;
  at: [number, number];
  size?: [number, number];
  measured?: [number, number];
  hidden?: boolean;
}

function state(entries: Entry[], transform: [number, number, number] = [0, 0, 1]): MinimapState {
  const nodeLookup = new Map(
    entries.map((e) => [
      e.id,
      {
        internals: {
          positionAbsolute: { x: e.at[0], y: e.at[1] },
          userNode: {
            id: e.id,
            position: { x: 0, y: 0 },
            data: {},
            hidden: e.hidden,
            ...(e.size ? { width: e.size[0], height: e.size[1] } : {}),
            ...(e.measured ? { measured: { width: e.measured[0], height: e.measured[1] } } : {}),
          },
        },
      },
    ]),
  );
  return { nodeLookup, transform, width: 800, height: 600 } as unknown as MinimapState;
}

const size = { width: 160, height: 120 };

describe('minimap picture', () => {
  it('draws shown nodes with a size at their absolute place, the measured size first', () => {
    const picture = minimapPicture(
      state([
        { id: 'a', at: [0, 0], size: [100, 50] },
        { id: 'child', at: [300, 40], size: [10, 10], measured: [20, 30] },
        { id: 'hidden', at: [5, 5], size: [10, 10], hidden: true },
        { id: 'unmeasured', at: [9, 9] },
      ]),
      size,
    );
    expect(picture.nodesPath).toBe('M0,0h100v50h-100zM300,40h20v30h-20z');
  });

  it('holds the nodes and the view with the margin, centred in the minimap shape', () => {
    const picture = minimapPicture(state([{ id: 'far', at: [1600, 0], size: [800, 600] }]), size);
    // Bounds 0..2400 x 0..600 (view and node): 15 units a pixel, 5 pixels of margin.
    expect(picture.viewScale).toBe(15);
    expect(picture.viewBox).toEqual({ x: -75, y: -675, width: 2550, height: 1950 });
    expect(picture.nodesBox).toEqual({ x: 1600, y: 0, width: 800, height: 600 });
    // The box fills the minimap's height and is centred across it, as an SVG viewBox is drawn.
    const place = minimapPlacement(picture, size);
    const at = (x: number, y: number) => [place.x + x * place.scale, place.y + y * place.scale];
    const [left, top] = at(-75, -675);
    const [right, bottom] = at(-75 + 2550, -675 + 1950);
    expect([top, bottom]).toEqual([expect.closeTo(0, 9), expect.closeTo(120, 9)]);
    expect(left).toBeCloseTo(160 - right!, 9);
  });

  it('answers the previous picture when nothing it draws changed, and keeps the node path when only the view moved', () => {
    const nodes: Entry[] = [
      { id: 'note', at: [0, 0], size: [200, 100] },
      { id: 'image', at: [400, 0], size: [200, 100] },
    ];
    const first = minimapPicture(state(nodes), size);
    // A typed key gives new node objects at the same places.
    expect(minimapPicture(state(nodes.map((n) => ({ ...n }))), size, first)).toBe(first);
    const panned = minimapPicture(state(nodes, [-50, 0, 1]), size, first);
    expect(panned).not.toBe(first);
    expect(panned.nodesPath).toBe(first.nodesPath);
    expect(panned.nodesBox).toBe(first.nodesBox);
    const moved = minimapPicture(state([nodes[0]!, { ...nodes[1]!, at: [420, 0] }]), size, first);
    expect(moved.nodesPath).toContain('M420,0');
    // A node gone from the end, or one more at the end, still changes the path.
    expect(minimapPicture(state([nodes[0]!]), size, first).nodesPath).toBe('M0,0h200v100h-200z');
    const added = minimapPicture(state([...nodes, { id: 'video', at: [800, 0], size: [200, 100] }]), size, first);
    expect(added.nodesPath).toBe(`${first.nodesPath}M800,0h200v100h-200z`);
  });

  it('veils the whole box from wherever the view window lies, with a reach that holds while the box changes a little', () => {
    const box = { x: -75, y: -675, width: 2550, height: 1950 };
    const reach = veilReach(box);
    expect(reach).toBeGreaterThanOrEqual(box.width + box.height);
    expect(veilReach({ ...box, width: 2600 })).toBe(reach);
    expect(veilPath({ x: 0, y: 0, width: 800, height: 600 }, 8)).toBe('M-8,-8h816v616h-816zM0,0h800v600h-800z');
  });
});
