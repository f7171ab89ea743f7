// String tables and language: set up once before the first render. The stored
// choice wins, else the first Chinese or English browser language, else Chinese;
// Chinese is also the fallback for keys missing in English.
import i18next, { type i18n as I18n } from 'i18next';
import LanguageDetector from 'i18next-browser-languagedetector';
import { initReactI18next } from 'react-i18next';

import { readText, writeText } from '../storage/localStore';
import { fallbackLanguage, languageStorageKey, normalizeLanguage, supportedLanguages } from './language';
import { mergeParts } from './tables';
import type { TablePart } from './types';

export { normalizeLanguage, languageStorageKey, type AppLanguage } from './language';
export type { TablePart, TextTable } from './types';

/** The stored choice is read from and kept in what the page keeps for later, under `languageStorageKey`. */
function languageDetector(): LanguageDetector {
  const detector = new LanguageDetector();
  detector.addDetector({
    name: 'pageStorage',
    lookup: () => readText(languageStorageKey) ?? undefined,
    cacheUserLanguage: (language: string) => writeText(languageStorageKey, language),
  });
  return detector;
}

export async function initI18n(parts: readonly TablePart[], instance: I18n = i18next): Promise<I18n> {
  const { zh, en } = mergeParts(parts);
  await instance
    .use(languageDetector())
    .use(initReactI18next)
    .init({
      resources: { zh: { translation: zh }, en: { translation: en } },
      supportedLngs: [...supportedLanguages],
      nonExplicitSupportedLngs: true,
      fallbackLng: fallbackLanguage,
      lowerCaseLng: true,
      load: 'languageOnly',
      // Values are inserted as they are; React escapes them when it renders text.
      interpolation: { escapeValue: false },
      returnNull: false,
      detection: {
        order: ['pageStorage', 'navigator'],
        caches: ['pageStorage'],
      },
    });
  const normalized = normalizeLanguage(instance.language);
  if (normalized !== instance.language) await instance.changeLanguage(normalized);
  return instance;
}

/** Switches every mounted component to the language at once (and stores it). */
export async function changeAppLanguage(code: string, instance: I18n = i18next): Promise<void> {
  await instance.changeLanguage(normalizeLanguage(code));
}

// Lookups without values, per language: code outside components asks for the same few labels
// thousands of times in one pass (the agent's canvas read names every node's type), and each
// lookup through the library costs tens of microseconds. Any change of language or tables forgets them.
const plainLookups = new Map<string, string>();
let lookupsWatched = false;
let watchedStore: unknown;
const forgetLookups = () => plainLookups.clear();

function watchLookups(): void {
  if (!lookupsWatched) {
    lookupsWatched = true;
    for (const event of ['initialized', 'languageChanged', 'loaded'] as const) i18next.on(event, forgetLookups);
  }
  // The tables' own events; set-up gives the instance a new store.
  const store = i18next.store;
  if (store && store !== watchedStore) {
    watchedStore = store;
    forgetLookups();
    store.on('added', forgetLookups);
    store.on('removed', forgetLookups);
  }
}

/** The global lookup, for code outside components. */
export function translate(key: string, values?: Record<string, unknown>): string {
  if (values) return i18next.t(key, values) as string;
  watchLookups();
  const lookupKey = `${i18next.language}\u0000${key}`;
  let text = plainLookups.get(lookupKey);
  if (text === undefined) {
    text = i18next.t(key, {}) as string;
    plainLookups.set(lookupKey, text);
  }
  return text;
}
