// Unit-test set-up: the real string tables, and a clean DOM and storage per test.
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';

import { initI18n } from '../shell/i18n';
import { textParts } from '../textParts';

window.localStorage.removeItem('i18nextLng');
Object.defineProperty(window.navigator, 'languages', { configurable: true, get: () => ['en-US'] });
await initI18n(textParts);

afterEach(() => {
  cleanup();
  window.localStorage.clear();
});
