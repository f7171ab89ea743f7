import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

// The host embeds web/dist; the development server proxies the channel to a
// host started with `--serve --port 1421`. The update host must match the
// host build's VZ_UPDATE_HOST.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  define: {
    __VZ_UPDATE_HOST__: JSON.stringify(process.env.VZ_UPDATE_HOST ?? 'https://updates.vellumora-vurevo.example'),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 4096,
    target: 'es2022',
    // A second entry at a fixed address hands the live stores to automation (the
    // end-to-end tests import it); it shares the page's modules, so it adds no state.
    rolldownOptions: {
      input: { index: 'index.html', automation: 'app/automation.ts', agentAutomation: 'agent/automation.ts', libraryAutomation: 'library/automation.ts' },
      preserveEntrySignatures: 'exports-only',
      output: { entryFileNames: (chunk) => (['automation', 'agentAutomation', 'libraryAutomation'].includes(chunk.name) ? `assets/${chunk.name}.js` : 'assets/[name]-[hash].js') },
    },
  },
  server: {
    port: 1420,
    strictPort: true,
    proxy: { '/ipc': 'http://127.0.0.1:1421', '/events': 'http://127.0.0.1:1421', '/asset': 'http://127.0.0.1:1421' },
  },
  test: {
    environment: 'jsdom',
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['e2e/**', 'node_modules/**', 'dist/**'],
    setupFiles: ['test/setup.ts'],
    // Cases that render lazy panels or move megabytes of inline images take seconds on a loaded machine; a
    // test's own waits end sooner (test/setup.ts), so this bound only ends a test that hangs outside them.
    testTimeout: 120_000,
    expect: { poll: { timeout: 30_000 } },
  },
});
