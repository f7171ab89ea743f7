// Unit-test set-up: the real string tables, and a clean DOM and storage per test.
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

import { initI18n } from '../shell/i18n';
import { textParts } from '../textParts';

window.localStorage.removeItem('i18nextLng');
Object.defineProperty(window.navigator, 'languages', { configurable: true, get: () => ['en-US'] });
await initI18n(textParts);
// Lazy panels and dialogs can take over a second to appear when every core is busy.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  cleanup();
  window.localStorage.clear();
});
