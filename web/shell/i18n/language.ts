// The two interface languages and the rule that maps any language code to one.
export type AppLanguage = 'zh' | 'en';

export const supportedLanguages: readonly AppLanguage[] = ['zh', 'en'];
export const fallbackLanguage: AppLanguage = 'zh';
/** Local-storage key of the language in force. */
export const languageStorageKey = 'i18nextLng';

export function normalizeLanguage(code: string | null | undefined): AppLanguage {
  const lower = (code ?? '').toLowerCase();
  if (lower.startsWith('zh')) return 'zh';
  if (lower.startsWith('en')) return 'en';
  return 'zh';
}
