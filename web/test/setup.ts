// Unit-test set-up: the app's node types and relationship rules, the real string tables, and a clean DOM and storage per test.
import { cleanup, configure } from '@testing-library/react';
import { afterEach, vi } from 'vitest';

import '../app/canvas/nodeTypes';
import '../app/canvas/relationshipRules';
import { initI18n } from '../shell/i18n';
import { textParts } from '../textParts';

window.localStorage.removeItem('i18nextLng');
Object.defineProperty(window.navigator, 'languages', { configurable: true, get: () => ['en-US'] });
await initI18n(textParts);
// Waits for what a test's fakes report. Lazy panels and dialogs can take seconds to appear when every core
// is busy: the bound is one only a hang reaches, for Testing Library's waits and Vitest's alike.
export const unitWaitMs = 30_000;
configure({ asyncUtilTimeout: unitWaitMs });
const waitForOnce = vi.waitFor;
vi.waitFor = ((callback, options) =>
  waitForOnce(callback, typeof options === 'number' ? { timeout: options } : { timeout: unitWaitMs, ...options })) as typeof vi.waitFor;

afterEach(() => {
  cleanup();
  window.localStorage.clear();
});
