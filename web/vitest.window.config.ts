import { defineConfig } from 'vitest/config';

// The window suite drives the real desktop window (GTK + WebKitGTK) through WebKitWebDriver under Xvfb.
export default defineConfig({
  test: {
    include: ['e2e/window/**/*.window.ts'],
    environment: 'node',
    // As the end-to-end suite: waits inside have their own bound; this one only ends a hang outside them.
    testTimeout: 600_000,
    hookTimeout: 300_000,
    fileParallelism: false,
    passWithNoTests: true,
  },
});
