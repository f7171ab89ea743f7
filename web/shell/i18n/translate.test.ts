import i18next from 'i18next';
import { afterEach, expect, it } from 'vitest';

import { translate } from '.';

afterEach(async () => {
  i18next.removeResourceBundle('en', 'probe');
  await i18next.changeLanguage('en');
});

// Plain lookups are kept per language: a switch of language or a change of the tables shows at once.
it('follows the language and the tables after a lookup has been kept', async () => {
  const key = 'node.defaultTitle.textNode';
  const english = translate(key);
  expect(translate(key)).toBe(english);
  await i18next.changeLanguage('zh');
  expect(translate(key)).toBe(i18next.t(key));
  expect(translate(key)).not.toBe(english);
  await i18next.changeLanguage('en');
  expect(translate(key)).toBe(english);

  expect(translate('probe.label')).toBe('probe.label');
  i18next.addResource('en', 'translation', 'probe.label', 'Probe');
  expect(translate('probe.label')).toBe('Probe');
  i18next.addResource('en', 'translation', 'probe.label', 'Probe again');
  expect(translate('probe.label')).toBe('Probe again');
  expect(translate('probe.count', { count: 2 })).toBe(i18next.t('probe.count', { count: 2 }));
});
