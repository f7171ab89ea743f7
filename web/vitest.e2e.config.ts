import { defineConfig } from 'vitest/config';

// End-to-end tests drive Debian's Chromium against `vellumora-vurevo --serve`.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    // Waits inside a test have their own bound (hostWaitMs in e2e/support/host.ts); this one only ends a test
    // that hangs outside them, also on a busy 2-core machine.
    testTimeout: 600_000,
    hookTimeout: 300_000,
    // expect.poll waits for what the page shows, with the same bound as hostWaitMs.
    expect: { poll: { timeout: 120_000 } },
    fileParallelism: false,
    passWithNoTests: true,
  },
});
