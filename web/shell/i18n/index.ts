// String tables and language: set up once before the first render. The stored
// choice wins, else the first Chinese or English browser language, else Chinese;
// Chinese is also the fallback for keys missing in English.
import i18next, { type i18n as I18n } from 'i18next';
import LanguageDetector from 'i18next-browser-languagedetector';
import { initReactI18next } from 'react-i18next';

import { fallbackLanguage, languageStorageKey, normalizeLanguage, supportedLanguages } from './language';
import { mergeParts } from './tables';
import type { TablePart } from './types';

export { normalizeLanguage, languageStorageKey, type AppLanguage } from './language';
export type { TablePart, TextTable } from './types';

export async function initI18n(parts: readonly TablePart[], instance: I18n = i18next): Promise<I18n> {
  const { zh, en } = mergeParts(parts);
  await instance
    .use(LanguageDetector)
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
        order: ['localStorage', 'navigator'],
        lookupLocalStorage: languageStorageKey,
        caches: ['localStorage'],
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

/** The global lookup, for code outside components. */
export function translate(key: string, values?: Record<string, unknown>): string {
  return i18next.t(key, values ?? {}) as string;
}
