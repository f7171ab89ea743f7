// Language choice at start: stored value, then browser languages, then Chinese.
import i18next from 'i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { initI18n, normalizeLanguage } from '.';
import { textParts } from '../../textParts';

describe('normalizeLanguage', () => {
  it.each([
    ['zh-TW', 'zh'],
    ['ZH-cn', 'zh'],
    ['en-US', 'en'],
    ['EN', 'en'],
    ['fr', 'zh'],
    ['', 'zh'],
    [undefined, 'zh'],
  ])('%s -> %s', (code, expected) => expect(normalizeLanguage(code)).toBe(expected));
});

describe('language detection', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each<[string | null, string[], string]>([
    [null, ['en-US'], 'en'],
    [null, ['fr-FR', 'en'], 'en'],
    [null, ['fr-FR'], 'zh'],
    [null, ['C'], 'zh'],
    [null, ['zh-TW', 'en'], 'zh'],
    ['en-US', ['zh-CN'], 'en'],
    ['fr', ['en-GB'], 'en'],
    ['zh', ['en-US'], 'zh'],
  ])('stored %s, browser %j -> %s', async (stored, languages, expected) => {
    if (stored) localStorage.setItem('i18nextLng', stored);
    vi.spyOn(navigator, 'languages', 'get').mockReturnValue(languages);
    vi.spyOn(navigator, 'language', 'get').mockReturnValue(languages[0] ?? '');
    const instance = await initI18n(textParts, i18next.createInstance());
    expect(instance.language).toBe(expected);
    expect(localStorage.getItem('i18nextLng')).toBe(expected);
  });
});
