// Builds the agent action benchmark for the browser and runs it in Debian's
// Chromium; prints the figures as JSON.
//   node bench/agentActionBench.mjs
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { runBrowserModule } from './browserModule.mjs';

const here = dirname(fileURLToPath(import.meta.url));
console.log(JSON.stringify(await runBrowserModule(resolve(here, 'agentActionBench.page.ts'), resolve(here, '..')), null, 2));
