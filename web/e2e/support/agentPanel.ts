// What the agent panel's end-to-end tests share: a loopback platform that
// answers chat-completions calls with the streams a test scripts (and records
// every call), quotes prices and takes media submissions; a gate the test
// opens; a browser whose settings hold the platform key; a new project and the
// opened panel.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';

import { openBrowser, type BrowserRun } from './browser';
import { canvasReady } from './canvas';
import type { HostRun } from './host';
import { startKeyring, type KeyringRun } from './keyring';
import { platformSettings, seedPageItems, storeRecord } from './pageStorage';

/** One server-sent event of a chat-completions stream. */
export const sse = (event: unknown) => `data: ${JSON.stringify(event)}\n\n`;
/** One streamed delta, with more fields of its choice (a finish reason). */
export const delta = (d: unknown, extra: Record<string, unknown> = {}) => sse({ choices: [{ delta: d, ...extra }] });

/** One scripted answer of the chat endpoint. */
export type Reply = (res: ServerResponse) => Promise<void> | void;

/** A whole stream of the given events, then "[DONE]". */
export const streamed =
  (...events: string[]): Reply =>
  (res) => {
    res.writeHead(200, { 'Content-Type': 'text/event-stream' });
    res.end(events.join('') + 'data: [DONE]\n\n');
  };

export interface AgentPlatform {
  origin: string;
  /** Answers of the chat endpoint, one per call, in order. */
  replies: Reply[];
  /** What a chat call gets when no answer is scripted. */
  refusal: { status: number; body: string };
  /** Every call of the chat endpoint, streamed or one-shot. */
  chatCalls: { stream: boolean }[];
  /** The bodies of the media submissions. */
  submissions: Record<string, unknown>[];
  /** The active price the platform quotes for the "1K" option of any model; every model is live. */
  price: number;
  /** Ends every open connection, streams held open included. */
  cutConnections: () => void;
  close: () => Promise<void>;
}

const readBody = (req: IncomingMessage) =>
  new Promise<string>((done) => {
    let text = '';
    req.on('data', (part: Buffer) => (text += part.toString('utf8')));
    req.on('end', () => done(text));
  });

export async function startAgentPlatform(): Promise<AgentPlatform> {
  const server = createServer(async (req, res) => {
    const body = await readBody(req);
    const url = new URL(req.url ?? '/', 'http://platform');
    const json = (status: number, value: unknown) => {
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(value));
    };
    if (req.method === 'POST' && url.pathname.endsWith('/v1/chat/completions')) {
      run.chatCalls.push({ stream: (JSON.parse(body) as { stream?: boolean }).stream === true });
      const reply = run.replies.shift();
      if (reply) return reply(res);
      res.writeHead(run.refusal.status, { 'Content-Type': 'application/json' });
      return res.end(run.refusal.body);
    }
    // Every model is live on one channel group, priced `price` for its "1K" option.
    if (url.pathname.endsWith('/pricing')) {
      return json(200, { currency: 'CNY', channel_groups: [{ is_active: true, option_prices: [{ option_value: '1K', final_price: run.price }] }] });
    }
    if (req.method === 'GET' && url.pathname.startsWith('/api/v1/skills/models/')) return json(200, { name: url.searchParams.get('model') ?? decodeURIComponent(url.pathname.split('/').at(-1)!) });
    if (req.method === 'POST' && url.pathname === '/v1/media/generate') {
      run.submissions.push(JSON.parse(body) as Record<string, unknown>);
      return json(200, { code: 200, data: { task_id: run.submissions.length } });
    }
    if (url.pathname === '/v1/skills/task-status' || url.pathname === '/v1/media/status') return json(200, { is_final: false, state: 'running' });
    json(404, { code: 404, msg: `no route ${url.pathname}` });
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const run: AgentPlatform = {
    origin: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
    replies: [],
    refusal: { status: 500, body: '{"error":"no reply scripted"}' },
    chatCalls: [],
    submissions: [],
    price: 0.8,
    cutConnections: () => server.closeAllConnections(),
    close: async () => {
      server.closeAllConnections();
      await new Promise((done) => server.close(done));
    },
  };
  return run;
}

/**
 * The platform and a credential store for a test file, started before its tests and stopped after
 * them: the platform, and the environment a host needs to use both.
 */
export function agentPlatformForFile(): { platform: () => AgentPlatform; hostEnv: () => Record<string, string> } {
  let platform: AgentPlatform | undefined;
  let keyring: KeyringRun | undefined;
  beforeAll(async () => {
    platform = await startAgentPlatform();
    keyring = await startKeyring();
  });
  afterAll(async () => {
    await keyring?.stop();
    await platform?.close();
  });
  return { platform: () => platform!, hostEnv: () => ({ ...keyring!.env, VZ_PLATFORM_API_ORIGIN: platform!.origin }) };
}

/** A gate the test opens once the page shows what came before it. */
export function gate() {
  let open!: () => void;
  const opened = new Promise<void>((done) => (open = done));
  return { open, opened };
}

/** The page's agent entry, imported in a script run in the page. */
export const agentModule = `const agent = await import('/assets/agentAutomation.js');`;

/**
 * A browser in the interface language and theme, with the platform key stored and more settings of the test's:
 * the host keeps them for the pages it opens next.
 */
export async function openAgentBrowser(host: HostRun, language: 'zh' | 'en', theme: 'light' | 'dark' = 'light', settings: Record<string, unknown> = {}): Promise<BrowserRun> {
  await seedPageItems(host, {
    i18nextLng: language,
    'theme-storage': storeRecord({ theme }),
    'settings-storage': platformSettings('loopback-key', settings),
  });
  return openBrowser({ languages: language === 'zh' ? 'zh-CN' : 'en-US', colorScheme: theme });
}

export async function newProject(page: Page, name: string): Promise<string> {
  await page.click('[data-testid="home-new-project"]');
  await page.fill('[data-testid="project-name-input"]', name);
  await page.keyboard.press('Enter');
  return canvasReady(page);
}

export async function openPanel(page: Page): Promise<void> {
  await page.click('[data-testid="rail-zezazeAgent"]');
  await page.waitForSelector('[data-testid="agent-panel"] [data-testid="agent-model-picker"]');
}

/** Sends a message from the composer, as the user does. */
export async function sendMessage(page: Page, text: string): Promise<void> {
  await page.fill('[data-testid="agent-composer-input"]', text);
  await page.click('[data-testid="agent-composer-send"]');
}
