import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

// The host embeds web/dist; the development server proxies the channel to a
// host started with `--serve --port 1421`.
export default defineConfig({
  plugins: [react()],
  build: { outDir: 'dist', emptyOutDir: true, chunkSizeWarningLimit: 4096 },
  server: {
    port: 1420,
    strictPort: true,
    proxy: { '/ipc': 'http://127.0.0.1:1421', '/events': 'http://127.0.0.1:1421', '/asset': 'http://127.0.0.1:1421' },
  },
  test: { passWithNoTests: true, environment: 'jsdom', include: ['**/*.test.ts', '**/*.test.tsx'], exclude: ['e2e/**', 'node_modules/**'] },
});
