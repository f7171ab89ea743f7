// Builds the save benchmark for the browser and runs it in Debian's Chromium
// (the end-to-end tests' flags); prints the figures as JSON.
//   node bench/saveBench.mjs
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { runBrowserModule } from './browserModule.mjs';

const here = dirname(fileURLToPath(import.meta.url));
console.log(JSON.stringify(await runBrowserModule(resolve(here, 'saveBench.page.ts'), resolve(here, '..')), null, 2));
