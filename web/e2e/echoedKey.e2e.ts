// A service that echoes the key it was sent in its 401 body (as several do)
// had that key shown in the failed node, kept in the node's saved data and in
// the agent's saved session, put in the error report the user copies, the
// page's events and the log. Here the loopback platform refuses an image
// generation and an agent turn that way, with trace logging on: the failure
// is shown and kept with the key taken out, and no file of the host holds it.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { platformModelDirectory } from './support/agentPage';
import { openApp, openBrowser, screenshot, seedPlatformSettings, type BrowserRun } from './support/browser';
import { canvasReady, inPage, nodeElement, storedRecord } from './support/canvas';
import { closeServer, readHostLog, startHost, waitFor, type HostRun } from './support/host';
import { startKeyring, type KeyringRun } from './support/keyring';

// "/" and "+" make its percent-encoded and JSON-escaped echoes differ from it; every form ends in its tail.
const key = 'sk-echo/Key+0123456789abcdef';
const keyTail = '0123456789abcdef';

let platform: Server;
let keyring: KeyringRun;
let host: HostRun;
let browser: BrowserRun;
const page = () => browser.page;
/** Paths the platform refused with the key in the body. */
const echoed: string[] = [];

beforeAll(async () => {
  platform = createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      const url = new URL(req.url ?? '/', 'http://platform');
      const refused = (req.method === 'POST' && url.pathname === '/v1/media/generate') || url.pathname.endsWith('/chat/completions');
      if (!refused) {
        res.writeHead(404, { 'Content-Type': 'application/json' });
        return res.end(JSON.stringify({ code: 404, msg: `no route ${url.pathname}` }));
      }
      echoed.push(url.pathname);
      const sent = req.headers.authorization ?? '';
      const got = sent.replace(/^Bearer /, '');
      const body = JSON.stringify({ error: { message: `Incorrect API key provided: ${got} (header: ${sent})`, code: got }, sent: encodeURIComponent(got) });
      res.writeHead(401, { 'Content-Type': 'application/json' });
      res.end(`${body.slice(0, -1)},"escaped":"${got.replaceAll('/', '\\/')}"}`);
    });
  });
  await new Promise<void>((done) => platform.listen(0, '127.0.0.1', done));
  keyring = await startKeyring();
  host = await startHost({ env: { ...keyring.env, SPDLOG_LEVEL: 'trace', VZ_PLATFORM_API_ORIGIN: `http://127.0.0.1:${(platform.address() as AddressInfo).port}` } });
  browser = await openBrowser({ languages: 'en-US' });
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: host.origin });
  await seedPlatformSettings(host, 'en', key);
  await openApp(page(), host);
});

afterAll(async () => {
  await browser?.close();
  await host?.stop();
  await keyring?.stop();
  await closeServer(platform);
});

/** Every file under a folder, with its bytes as text. */
function filesUnder(folder: string): { path: string; text: string }[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    const info = statSync(path);
    if (info.isDirectory()) return filesUnder(path);
    return info.isFile() ? [{ path, text: readFileSync(path).toString('latin1') }] : [];
  });
}

describe('a key that the platform echoes in its refusal', () => {
  let projectId = '';

  it('stays out of the failed node, its saved data and the copied error report', async () => {
    await page().click('[data-testid="home-new-project"]');
    await page().fill('[data-testid="project-name-input"]', 'Echoed key');
    await page().keyboard.press('Enter');
    projectId = await canvasReady(page());
    const nodeId = await inPage<string>(page(), `return useZezazeStore.getState().addNode('imageNode', { x: 200, y: 150 });`);
    const node = nodeElement(page(), nodeId);
    await node.locator('[data-testid="prompt-editor"]').fill('a red lighthouse');
    await node.locator('[data-testid="generate-button"]').click();
    await page().click('[data-testid="generation-confirm-submit"]');

    await page().locator('[data-testid="result-failed"]').waitFor();
    const dialog = page().locator('[data-testid="error-dialog"]');
    await dialog.waitFor();
    const shown = await dialog.innerText();
    expect(shown).toContain('Incorrect API key provided: *** (header: ***)');
    expect(shown).not.toContain(keyTail);
    await screenshot(page(), 'echoed-key-error-dialog');
    await page().click('[data-testid="error-dialog-copy"]');
    const report = await waitFor('the copied report', async () => {
      const text = await page().evaluate(() => navigator.clipboard.readText());
      return text.startsWith('# Generation Error Report') ? text : null;
    });
    expect(report).toContain('API failed 401 Unauthorized');
    expect(report).not.toContain(keyTail);
    await page().keyboard.press('Escape');

    const saved = await waitFor('the failure in the saved canvas', async () => {
      const record = await storedRecord(page(), projectId);
      return record?.nodesJson.includes('API failed 401 Unauthorized') ? record.nodesJson : null;
    });
    expect(saved).toContain('***');
    expect(saved).not.toContain(keyTail);
  });

  it('stays out of an agent turn, its events and its saved session', async () => {
    const outcome = await page().evaluate(
      `(async () => {
        const agent = await import('/assets/agentAutomation.js');
        ${platformModelDirectory(key)}
        const events = [];
        const stop = await agent.listen('agent-stream-chunk', (payload) => events.push(payload));
        const thread = { schemaVersion: 1, id: 't-echo', projectId: ${JSON.stringify(projectId)}, createdAt: 1, updatedAt: 1, title: 'Echo', model: 'quorin/chat', deepThinking: false, webSearchAllowed: false };
        await agent.invoke('save_agent_turn_thread_vnext', { payload: { projectId: thread.projectId, threadJson: JSON.stringify(thread), expectedRevision: null } });
        const session = await agent.DurableMainBrainSession.open({ projectId: thread.projectId, threadId: thread.id, modelId: 'quorin/chat',
          persistence: agent.mainBrainSessionStore, model: new agent.MainBrainModelClient({ directory }), tools: [] });
        const result = await session.submit('hello', { modelId: 'quorin/chat', systemInstruction: 'sys' });
        const stored = await agent.mainBrainSessionStore.load(thread.projectId, thread.id);
        stop();
        return { issue: result.issue, stored: JSON.stringify(stored), events: JSON.stringify(events) };
      })()`,
    ) as { issue?: string; stored: string; events: string };
    expect(outcome.issue).toMatch(/^API error \(401 Unauthorized\): .*Incorrect API key provided: \*\*\* \(header: \*\*\*\)/);
    for (const text of [outcome.issue, outcome.stored, outcome.events]) expect(text).not.toContain(keyTail);
    expect(outcome.stored).toContain('"lastIssue":"API error (401 Unauthorized)');
    expect(outcome.events).toContain('API error (401 Unauthorized)');
  });

  it('is in no file the host wrote, the log with trace on included', async () => {
    expect(echoed).toContain('/v1/media/generate');
    expect(echoed.some((path) => path.endsWith('/chat/completions'))).toBe(true);
    await host.halt();
    expect(readHostLog(host.tmp)).toContain('Agent tool stream API rejected request');
    const holding = filesUnder(host.root).filter((file) => file.text.includes(keyTail)).map((file) => file.path);
    expect(holding).toEqual([]);
  });
});
