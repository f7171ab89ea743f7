// The one place that touches the web view's local storage: plain reads and
// writes that never throw (storage may be full, disabled or corrupt), and the
// storage adapter of the persisted stores.
import { createJSONStorage, type StateStorage } from 'zustand/middleware';

function storage(): Storage | null {
  try {
    return typeof window !== 'undefined' ? window.localStorage : null;
  } catch {
    // storage refused by the browser
    return null;
  }
}

export function readText(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    // storage refused by the browser
    return null;
  }
}

export function writeText(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // A full or disabled storage only loses the remembered value.
  }
}

export function removeKey(key: string): void {
  try {
    storage()?.removeItem(key);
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
