// Layout rules of the rail and side panel, and the web navigation order.
import { describe, expect, it } from 'vitest';

import { maxPanelWidth, panelWidthStorageKey, storedPanelWidth, useLayoutStore } from '../layout/layoutStore';
import { defaultSites, loadSiteOrder, moveSite, orderSites, siteOrderStorageKey } from '../webnav/sites';
import { clampPanelWidth } from './PanelResizeHandle';
import { canvasOffset } from './railEntries';

describe('panel width', () => {
  it.each([
    [null, 420],
    ['250', 420],
    ['300', 300],
    ['abc', 420],
    ['', 420],
  ])('stored %j starts as %s', (stored, width) => {
    if (stored !== null) localStorage.setItem(panelWidthStorageKey, stored);
    expect(storedPanelWidth()).toBe(width);
  });

  it('stops dragging at half a 1,280 px window less the rail, and at 280 px', () => {
    expect(maxPanelWidth(1280, 52)).toBe(588);
    expect(clampPanelWidth(900, 1280, 52)).toBe(588);
    expect(clampPanelWidth(100, 1280, 52)).toBe(280);
    expect(maxPanelWidth(400, 140)).toBe(280);
  });

  it('stores each width set', () => {
    useLayoutStore.getState().setPanelWidth(333);
    expect(localStorage.getItem(panelWidthStorageKey)).toBe('333');
  });

  it.each([
    [52, 420, 'webNavigation', true, 472],
    [52, 420, 'webNavigation', false, 52],
    [140, 420, 'myProjects', true, 140],
    [52, 420, null, true, 52],
  ] as const)('rail %s, panel %s, %s shown %s: canvas at %s', (rail, panel, active, visible, offset) => {
    expect(canvasOffset(rail, panel, active, visible)).toBe(offset);
  });
});

describe('web navigation order', () => {
  it('puts stored ids first, drops unknown ones and appends the rest in default order', () => {
    const ids = orderSites(['kimi', 'unknown', 'deepseek', 'kimi']).map((s) => s.id);
    expect(ids.slice(0, 2)).toEqual(['kimi', 'deepseek']);
    expect(ids.slice(2)).toEqual(defaultSites.map((s) => s.id).filter((id) => id !== 'kimi' && id !== 'deepseek'));
  });

  it.each(['{"a":1}', 'not json', '5'])('falls back to the default order for %s', (stored) => {
    localStorage.setItem(siteOrderStorageKey, stored);
    expect(loadSiteOrder().map((s) => s.id)).toEqual(defaultSites.map((s) => s.id));
  });

  it('swaps neighbours and stores the order; the ends do not move further', () => {
    const moved = moveSite(defaultSites, 1, -1);
    expect(moved.slice(0, 2).map((s) => s.id)).toEqual(['doubao', 'deepseek']);
    expect(JSON.parse(localStorage.getItem(siteOrderStorageKey)!).slice(0, 2)).toEqual(['doubao', 'deepseek']);
    expect(moveSite(moved, 0, -1)).toEqual(moved);
    expect(loadSiteOrder().slice(0, 2).map((s) => s.id)).toEqual(['doubao', 'deepseek']);
  });
});
