// Where the relationship details panel is drawn so it stays inside the canvas,
// and the layer of a label its own end cards would cover.
import { describe, expect, it } from 'vitest';

import { fitDetailsPanel, labelLayer, labelLayerOver, type Box } from './DisconnectableEdge';

const canvas: Box = { top: 0, bottom: 600, left: 0, right: 800 };
const box = (left: number, top: number, width: number, height: number): Box => ({ left, top, right: left + width, bottom: top + height });

describe('the relationship details panel', () => {
  it('stays below its label while it fits, else goes above, and moves inside the canvas sideways', () => {
    // label box, panel box as drawn below it (8 px gap), expected fit
    const cases: [string, Box, Box, { above: boolean; shiftX: number }][] = [
      ['room below', box(380, 100, 40, 20), box(256, 128, 288, 200), { above: false, shiftX: 0 }],
      ['near the bottom', box(380, 500, 40, 20), box(256, 528, 288, 200), { above: true, shiftX: 0 }],
      ['no room either side, more above', box(380, 300, 40, 20), box(256, 328, 288, 400), { above: true, shiftX: 0 }],
      ['no room either side, more below', box(380, 150, 40, 20), box(256, 178, 288, 450), { above: false, shiftX: 0 }],
      ['off the right edge', box(760, 100, 40, 20), box(636, 128, 288, 200), { above: false, shiftX: -132 }],
      ['off the left edge', box(0, 100, 40, 20), box(-124, 128, 288, 200), { above: false, shiftX: 132 }],
    ];
    for (const [name, label, panel, fit] of cases) expect(fitDetailsPanel(panel, label, canvas), name).toEqual(fit);
  });
});

describe('an edge label', () => {
  it('lies under the cards in the open, and just above an end card that would cover it', () => {
    const label = box(290, 140, 90, 20);
    const cases: [string, { box: Box; layer: number }[], number][] = [
      ['in the gap between its cards', [{ box: box(0, 100, 280, 200), layer: 0 }, { box: box(400, 100, 200, 200), layer: 0 }], labelLayer],
      ['its target card reaching over it', [{ box: box(0, 100, 280, 200), layer: 0 }, { box: box(360, 100, 200, 200), layer: 0 }], 1],
      ['a selected card over it', [{ box: box(300, 120, 200, 200), layer: 1000 }, { box: box(0, 100, 200, 200), layer: 0 }], 1001],
    ];
    for (const [name, ends, layer] of cases) expect(labelLayerOver(label, ends), name).toBe(layer);
  });
});
