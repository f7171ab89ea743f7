// The host's side of what the page keeps for later. Each run serves the page on a
// new loopback port, a new origin whose web storage starts empty, and whatever
// serves on a port after the host has gone could read what that origin kept; so
// the host keeps the page's items in its data folder and hands them only to a
// page holding this run's session (GET /page-storage), and takes their changes
// in batches (POST /page-storage), each naming this page load and its place in
// the page's order so that a late batch never overwrites a newer one.
import { hostPageItemsRead, hostSession } from './session';

const route = '/page-storage';
/** The most a browser lets requests that outlive their page carry. */
const keepaliveBodyLimit = 60_000;
/** A host that is still starting may not answer the first try. */
const loadAttempts = 3;
const retryDelayMs = 200;

/** This page load, as its batches name it. */
const pageLoad = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
let nextSeq = 0;

/**
 * The items the host keeps for this page: a map of them; `null` where the page is not served by the host with
 * a session (a unit test, a bare dev server); `undefined` when the host holds them but did not hand them over.
 */
export async function loadHostPageItems(): Promise<Map<string, string> | null | undefined> {
  const session = hostSession();
  if (!session || typeof fetch === 'undefined') return null;
  // Usually the host's page script has read them already, before the first paint.
  const read = hostPageItemsRead();
  if (read) return textItems(read);
  for (let attempt = 1; attempt <= loadAttempts; attempt++) {
    try {
      const response = await fetch(route, { headers: { 'X-Vz-Session': session.secret }, cache: 'no-store' });
      if (response.ok) {
        const { items } = (await response.json()) as { items?: unknown };
        if (items && typeof items === 'object') return textItems(items);
      }
    } catch {
      // not reachable yet: tried again
    }
    if (attempt < loadAttempts) await new Promise((done) => setTimeout(done, retryDelayMs * attempt));
  }
  return undefined;
}

function textItems(items: object): Map<string, string> {
  return new Map(Object.entries(items).filter((entry): entry is [string, string] => typeof entry[1] === 'string'));
}

/**
 * Sends changed items (a text, or null for a removed one) to the host. While the page goes away the request is
 * sent so that it outlives the page when it is small enough. False when the host did not take them.
 */
export async function sendHostPageItems(items: ReadonlyMap<string, string | null>, leaving = false): Promise<boolean> {
  const session = hostSession();
  if (!session) return false;
  const body = JSON.stringify({ page: pageLoad, seq: ++nextSeq, items: Object.fromEntries(items) });
  try {
    const response = await fetch(route, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Vz-Session': session.secret },
      body,
      ...(leaving && body.length <= keepaliveBodyLimit ? { keepalive: true } : {}),
    });
    return response.ok;
  } catch {
    // the host is gone: nothing to tell the page
    return false;
  }
}
