// The one place that reaches what the page keeps for later: plain reads and
// writes that never throw, and the storage adapter of the persisted stores.
// Served by the host, the items are the host's (shell/host/pageStorage.ts): this
// module waits for them at its top level, so no module that reads them runs
// before they are here, and sends each change back a moment after it is made.
// Elsewhere (unit tests, a bare dev server) the web view's own storage serves.
import { createJSONStorage, type StateStorage } from 'zustand/middleware';

import { loadHostPageItems, sendHostPageItems } from '../host/pageStorage';

/** Changes made together (a store's several keys, a drag's many moves) go to the host as one batch. */
const batchDelayMs = 50;

function webStorage(): Storage | null {
  try {
    return typeof window !== 'undefined' ? window.localStorage : null;
  } catch {
    // storage refused by the browser
    return null;
  }
}

const loaded = await loadHostPageItems();
/** The host's items, or null where the web view's storage serves. */
const hostItems: Map<string, string> | null = loaded === null ? null : (loaded ?? new Map());
// Items the host holds but did not hand over are never written over with this page's defaults.
const sendsToHost = loaded instanceof Map;
if (loaded === undefined) console.warn('The host did not hand over the kept settings: changes in this page are not kept.');

const unsent = new Map<string, string | null>();
let batchTimer: ReturnType<typeof setTimeout> | undefined;

function sendUnsent(leaving: boolean): Promise<unknown> {
  if (batchTimer !== undefined) clearTimeout(batchTimer);
  batchTimer = undefined;
  if (unsent.size === 0) return Promise.resolve();
  const batch = new Map(unsent);
  unsent.clear();
  return sendHostPageItems(batch, leaving);
}

/** Sends what is not sent yet and waits for the host to take it: before the window closes, say. */
export async function sendPageItemsNow(): Promise<void> {
  await sendUnsent(false);
}

function changeHostItem(items: Map<string, string>, key: string, value: string | null): void {
  if (value === null) items.delete(key);
  else items.set(key, value);
  if (!sendsToHost) return;
  unsent.set(key, value);
  batchTimer ??= setTimeout(() => void sendUnsent(false), batchDelayMs);
}

if (sendsToHost && typeof window !== 'undefined') {
  window.addEventListener('pagehide', () => void sendUnsent(true));
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') void sendUnsent(true);
  });
}

export function readText(key: string): string | null {
  if (hostItems) return hostItems.get(key) ?? null;
  try {
    return webStorage()?.getItem(key) ?? null;
  } catch {
    // storage refused by the browser
    return null;
  }
}

export function writeText(key: string, value: string): void {
  if (hostItems) return changeHostItem(hostItems, key, value);
  try {
    webStorage()?.setItem(key, value);
  } catch {
    // A full or disabled storage only loses the remembered value.
  }
}

export function removeKey(key: string): void {
  if (hostItems) return changeHostItem(hostItems, key, null);
  try {
    webStorage()?.removeItem(key);
  } catch {
    // see writeText
  }
}

/** The parsed JSON under the key, or undefined when missing or unreadable. */
export function readJson(key: string): unknown {
  const text = readText(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    // not JSON reads as nothing stored
    return undefined;
  }
}

export function writeJson(key: string, value: unknown): void {
  writeText(key, JSON.stringify(value));
}

const safeStateStorage: StateStorage = {
  getItem: (name) => readText(name),
  setItem: (name, value) => writeText(name, value),
  removeItem: (name) => removeKey(name),
};

/** Storage for zustand's persist middleware: JSON {state, version} under the store's key. */
export const persistedStorage = createJSONStorage(() => safeStateStorage);
