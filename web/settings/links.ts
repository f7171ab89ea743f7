// Outside addresses the settings dialog and the onboarding wizard open in the
// system browser: the platform's sign-up, key and tutorial pages and the product's pages.
export const platformLinks = {
  signUp: 'https://quorin.ai/register',
  keys: 'https://quorin.ai/console/api-keys',
  keyTutorial: 'https://quorin.ai/docs/api-key',
} as const;

export const productLinks = {
  website: 'https://vellumora.app',
  developer: 'https://vellumora.app/about',
} as const;

/** Community group numbers shown in the about category. */
export const communityGroups: readonly string[] = ['610233158', '782145906'];
