// Builds the spreadsheet benchmark for the browser and runs it in Debian's
// Chromium; prints the figures as JSON.
//   node bench/spreadsheetBench.mjs
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { runBrowserModule } from './browserModule.mjs';

const here = dirname(fileURLToPath(import.meta.url));
console.log(JSON.stringify(await runBrowserModule(resolve(here, 'spreadsheetBench.page.ts'), resolve(here, '..')), null, 2));
