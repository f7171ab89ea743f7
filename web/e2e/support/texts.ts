// How a text reads as a user sees it: whole, or cut with an ellipsis and shown
// whole in the tooltip when the pointer comes to it; which controls of a dialog
// are not the kit's; and when the page has stopped moving, for a measure or a
// screenshot.
import type { Locator, Page } from 'playwright-core';
import { expect } from 'vitest';

/**
 * How a text element reads: "fits", or "ellipsis" when it is cut with an ellipsis (or clamped) and hovering it shows
 * the whole text in the tooltip; anything else fails the test.
 */
export async function readsWhole(page: Page, element: Locator, whole: string, shotWithTooltip?: () => Promise<unknown>): Promise<'fits' | 'ellipsis'> {
  const seen = await element.evaluate((el) => {
    const style = getComputedStyle(el);
    if (el instanceof HTMLInputElement) {
      const g = document.createElement('canvas').getContext('2d')!;
      g.font = style.font;
      const room = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      return { cut: g.measureText(el.value || el.placeholder).width > room + 0.5, ellipsis: style.textOverflow === 'ellipsis' };
    }
    const range = document.createRange();
    range.selectNodeContents(el);
    const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.bottom))).size;
    const clamped = style.webkitLineClamp !== 'none' && style.webkitLineClamp !== '';
    const cut = el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1;
    // A one-line text broken over two lines (a chip, a title) does not read as it should either.
    const wrapped = !clamped && lines > 1;
    return { cut: cut || wrapped, ellipsis: !wrapped && (style.textOverflow === 'ellipsis' || clamped) };
  });
  if (!seen.cut) return 'fits';
  expect(seen.ellipsis, `"${whole}" is cut without an ellipsis`).toBe(true);
  // From outside, as a user's pointer comes to it.
  await page.mouse.move(0, 0);
  await element.hover();
  await expect.poll(() => page.locator('[role="tooltip"]').innerText(), { timeout: 5_000 }).toContain(whole);
  await shotWithTooltip?.();
  await page.mouse.move(0, 0);
  return 'ellipsis';
}

/**
 * The controls inside `root` that are not the kit's: buttons in the plain look (a thin border in the text colour
 * around 2 x 8 px of padding), by test id or text, and how many text areas keep a resize grip.
 */
export const offKitControls = (root: Locator) =>
  root.evaluate((el) => ({
    plain: [...el.querySelectorAll('button')]
      .filter((b) => {
        const s = getComputedStyle(b);
        return s.paddingTop === '2px' && s.paddingLeft === '8px' && s.borderTopColor === s.color;
      })
      .map((b) => b.getAttribute('data-testid') ?? b.textContent),
    grips: [...el.querySelectorAll('textarea')].filter((t) => getComputedStyle(t).resize !== 'none').length,
  }));

/** Waits until no fade, rise or move of the page is running (endless ones aside). */
export const stillness = (page: Page) =>
  page.evaluate(
    () =>
      new Promise<void>((done) => {
        const moving = () => document.getAnimations().some((a) => a.playState === 'running' && a.effect?.getComputedTiming().iterations !== Infinity);
        const check = () => (moving() ? requestAnimationFrame(check) : done());
        check();
      }),
  );
