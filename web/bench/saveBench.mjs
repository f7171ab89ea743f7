// Builds a page benchmark for the browser (the save benchmark unless --page
// names another) and runs it in Debian's Chromium (the end-to-end tests'
// flags); prints the figures as JSON.
//   node bench/saveBench.mjs [--page factReaderBench.page.ts] [--profile dir]
// --profile keeps a CPU profile of each span the page marks (see browserModule.mjs).
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { runBrowserModule } from './browserModule.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const pageArg = process.argv.indexOf('--page');
const entry = pageArg > 0 ? process.argv[pageArg + 1] : 'saveBench.page.ts';
const profileArg = process.argv.indexOf('--profile');
const profileDir = profileArg > 0 ? resolve(process.argv[profileArg + 1]) : undefined;
console.log(JSON.stringify(await runBrowserModule(resolve(here, entry), resolve(here, '..'), {}, { profileDir }), null, 2));
