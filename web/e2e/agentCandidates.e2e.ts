// The agent's candidate catalogue and prices against the served host and a
// loopback platform: the page's own platform port lists the image models with
// the selected key and reads each candidate's price through the host.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { openApp, openBrowser, type BrowserRun } from './support/browser';
import { inPage } from './support/canvas';
import { startHost, type HostRun } from './support/host';
import { startKeyring, type KeyringRun } from './support/keyring';
import { platformSettings, seedPageItems } from './support/pageStorage';
import { startPlatform, type PlatformRun } from './support/platform';

let platform: PlatformRun;
let host: HostRun;
let browser: BrowserRun;
let keyring: KeyringRun;

beforeAll(async () => {
  platform = await startPlatform();
  // The platform key moves into the system keyring when the settings load, and is read back from there.
  keyring = await startKeyring();
  host = await startHost({ env: { ...keyring.env, VZ_PLATFORM_API_ORIGIN: platform.origin } });
  await seedPageItems(host, { 'settings-storage': platformSettings() });
  browser = await openBrowser();
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
  await keyring?.stop();
  await platform?.close();
});

interface Candidate {
  id: string;
  platformName?: string;
  currentAvailability?: { status: string; providerName: string | null };
  price?: { status: string; value?: unknown; reason?: string };
}

describe('agent generation candidates', () => {
  it('reads the image candidates and their prices from the platform with the selected key', async () => {
    platform.models.set('image', [
      { name: 'gemini-3.1-flash-image-preview', description: 'flash', is_active: true },
      { name: 'gemini-3-pro-image-preview', is_active: true, available_for_this_key: false },
    ]);
    platform.prices.set('gemini-3.1-flash-image-preview', { model: 'gemini-3.1-flash-image-preview', channel_groups: [{ is_active: true, price: 0.25 }] });
    await openApp(browser.page, host);
    // The key is ready once the settings have read it back from the keyring.
    await browser.page.waitForFunction(`import('/assets/agentAutomation.js').then((agent) => agent.platformCandidates.apiKey() !== '')`);

    const read = await inPage<{ catalog: { providerRead: unknown; candidates: Candidate[] }; pricing: { candidates: Candidate[] } }>(
      browser.page,
      `const agent = await import('/assets/agentAutomation.js');
       const readers = agent.createCandidateFactReaders(agent.platformCandidates);
       return { catalog: await readers.image.catalog(), pricing: await readers.image.pricing(['quorin/nano-banana-2', 'quorin/nano-banana-pro', 'quorin/none']) };`,
    );
    expect(read.catalog.providerRead).toEqual({ status: 'current' });
    const availability = Object.fromEntries(read.catalog.candidates.map((c) => [c.id, c.currentAvailability]));
    expect(availability).toMatchObject({
      'quorin/nano-banana-2': { status: 'current', providerName: 'gemini-3.1-flash-image-preview' },
      'quorin/nano-banana-pro': { status: 'unavailable', providerName: 'gemini-3-pro-image-preview' },
      'quorin/gpt-image-2': { status: 'unavailable', providerName: null },
    });
    const [flash, pro, none] = read.pricing.candidates;
    expect(flash).toEqual({ id: 'quorin/nano-banana-2', platformName: 'gemini-3.1-flash-image-preview', price: { status: 'current', value: platform.prices.get('gemini-3.1-flash-image-preview') } });
    expect(pro).toMatchObject({ id: 'quorin/nano-banana-pro', price: { status: 'unavailable', reason: expect.stringContaining('Pricing API error (404') } });
    expect(none).toEqual({ id: 'quorin/none', price: { status: 'unavailable', reason: 'not-registered' } });
    const asked = platform.requests.map((r) => r.path);
    expect(asked).toContain('/api/v1/skills/models?type=image');
    // Only the two registered ids were priced (the chat catalogue checks its own models on opening).
    expect(asked.filter((p) => /\/models\/gemini-3[.\w-]*-image-preview\/pricing$/.test(p)).sort()).toEqual([
      '/api/v1/skills/models/gemini-3-pro-image-preview/pricing',
      '/api/v1/skills/models/gemini-3.1-flash-image-preview/pricing',
    ]);
  });
});
