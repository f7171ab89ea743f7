// The save scenarios of the unit suite against a served host: the page's save
// engine, run here with its requests sent to the host's channel, stores each
// project so that its record reads back as the last document saved.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { runSaveScenario, saveScenarios } from '../zezaze/test/saveScenarios';
import { sessionHeaders, startHost, type HostRun } from './support/host';

let host: HostRun;

beforeAll(async () => {
  host = await startHost();
  const realFetch = globalThis.fetch;
  // The engine calls the page-relative channel; here it goes to the served host with the session's secret.
  vi.stubGlobal('fetch', (path: string, init: RequestInit = {}) =>
    realFetch(`${host.origin}${path}`, { ...init, headers: { ...(init.headers as Record<string, string>), ...sessionHeaders(host) } }),
  );
});
afterAll(async () => {
  vi.unstubAllGlobals();
  await host?.stop();
});

describe('save scenarios on a served host', () => {
  it.each(saveScenarios.map((s, i) => [s.name, s, i] as const))('%s', async (_name, scenario, index) => {
    const { stored, expected } = await runSaveScenario(scenario, `00000000-0000-4000-8000-00000000000${index}`);
    expect(stored).toEqual(expected);
  });
});
