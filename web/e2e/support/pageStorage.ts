// What the host keeps for the page (its settings, theme, language, ...), seeded
// and read by a test through the host's own route, as the page does with its
// session. A page takes the items when it loads, so seeds go in before it opens.
// And what another program may have left in the origin's own web storage.
import type { Page } from 'playwright-core';

import { sessionHeaders, type HostRun } from './host';

/** The batches of a test name a page load of their own. */
const seedPage = 'e2e-seed';
let seedSeq = 0;

/**
 * The host with the session a page holds, for a host whose one-time link the page redeemed itself: the host
 * has one session, so the test's requests go as the page's do.
 */
export async function hostAsPage(host: HostRun, page: Page): Promise<HostRun> {
  const kept = await page.evaluate(() => sessionStorage.getItem('vz.session'));
  const session = kept ? (JSON.parse(kept) as HostRun['session']) : null;
  if (!session) throw new Error('the page holds no session of the host');
  return { ...host, session };
}

/** Everything the host keeps for the page now. */
export async function pageItems(host: HostRun): Promise<Record<string, string>> {
  const response = await fetch(`${host.origin}/page-storage`, { headers: sessionHeaders(host) });
  if (!response.ok) throw new Error(`the host did not hand over the page items (${response.status}): ${await response.text()}`);
  return ((await response.json()) as { items: Record<string, string> }).items;
}

/** One item the host keeps for the page, or null. */
export async function pageItem(host: HostRun, key: string): Promise<string | null> {
  return (await pageItems(host))[key] ?? null;
}

/** The state of a persisted store the host keeps under `key` (as the store writes it), or {} while there is none. */
export async function storedState<T extends object = Record<string, unknown>>(host: HostRun, key: string): Promise<Partial<T>> {
  const text = await pageItem(host, key);
  return text === null ? {} : ((JSON.parse(text) as { state?: Partial<T> }).state ?? {});
}

/**
 * Stores items (null removes one) as a page's batch would. With `keepExisting` only items the host does not
 * keep yet are stored, so what a test (or its page) stored itself stays.
 */
export async function seedPageItems(host: HostRun, items: Record<string, string | null>, options: { keepExisting?: boolean } = {}): Promise<void> {
  let batch = items;
  if (options.keepExisting) {
    const kept = await pageItems(host);
    batch = Object.fromEntries(Object.entries(items).filter(([key]) => !(key in kept)));
  }
  if (Object.keys(batch).length === 0) return;
  const response = await fetch(`${host.origin}/page-storage`, {
    method: 'POST',
    headers: { ...sessionHeaders(host), 'Content-Type': 'application/json' },
    body: JSON.stringify({ page: seedPage, seq: ++seedSeq, items: batch }),
  });
  if (!response.ok) throw new Error(`the host did not take the seeded page items (${response.status}): ${await response.text()}`);
}

/** Removes every item the host keeps, as a fresh browser profile used to start with none. */
export async function clearPageItems(host: HostRun): Promise<void> {
  const kept = await pageItems(host);
  await seedPageItems(host, Object.fromEntries(Object.keys(kept).map((key) => [key, null])));
}

/**
 * Another program's page on `origin` (a port of 127.0.0.1 that served pages before the host: every port is
 * one site) writes `items` into the origin's own web storage. The browser is answered without a socket (a
 * server of the test's own would leave the port held for a while after it closes).
 */
export async function plantInWebStorage(page: Page, origin: string, items: Record<string, string>): Promise<void> {
  await page.route(`${origin}/**`, (route) => route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>Another program</title>' }));
  await page.goto(`${origin}/`);
  await page.evaluate((planted) => Object.entries(planted).forEach(([key, value]) => localStorage.setItem(key, value)), items);
  await page.goto('about:blank');
  await page.unroute(`${origin}/**`);
}

/** A persisted store's record, as the page writes it. */
export const storeRecord = (state: Record<string, unknown>, version = 0): string => JSON.stringify({ state, version });

/** The settings of a user past onboarding whose active platform key is `apiKey`, with more of the test's. */
export const platformSettings = (apiKey = 'loopback-key', more: Record<string, unknown> = {}): string =>
  storeRecord({ onboardingCompleted: true, apiKeys: { quorin: [{ id: 'k1', name: 'main', key: apiKey }] }, activeApiKeyId: { quorin: 'k1' }, ...more });
