// An agent stream through the page's bridge against a loopback provider: the
// provider's Chinese text and tool calls are rebuilt from the chunks, an abort
// gives one cancellation chunk, and a 401 a failure chunk and a rejection.
import { createServer, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { openApp, openBrowser, type BrowserRun } from './support/browser';
import { startHost, type HostRun } from './support/host';

type Script = (res: ServerResponse) => void;

let host: HostRun;
let browser: BrowserRun;
let provider: Server;
let script: Script = (res) => res.end();

const sse = (event: unknown) => `data: ${JSON.stringify(event)}\n\n`;
const delta = (d: unknown) => sse({ choices: [{ delta: d }] });

beforeAll(async () => {
  provider = createServer((req, res) => {
    req.resume();
    req.on('end', () => script(res));
  });
  await new Promise<void>((done) => provider.listen(0, '127.0.0.1', done));
  const origin = `http://127.0.0.1:${(provider.address() as AddressInfo).port}`;
  host = await startHost({ env: { VZ_PLATFORM_API_ORIGIN: origin } });
  browser = await openBrowser();
  await openApp(browser.page, host);
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
  provider?.closeAllConnections();
  await new Promise((done) => provider?.close(done));
});

interface Outcome {
  answer?: string;
  rejection?: string;
  chunks: { content: string; done: boolean; error: string | null; tool_call_delta: { index: number; id: string | null; name: string | null; arguments: string }[] }[];
}

// Starts a stream in the page, optionally aborts it after the first chunk, and collects its chunks.
function runStream(requestId: string, abortAfterFirst: boolean): Promise<Outcome> {
  // A script text, so that the page's own module loader imports the bridge.
  const script = `(async () => {
    const { chatCommands, listenAgentStream } = await import('/assets/automation.js');
    const requestId = ${JSON.stringify(requestId)};
    const abortAfterFirst = ${JSON.stringify(abortAfterFirst)};
    const chunks = [];
    let sawDone = () => {};
    const done = new Promise((resolve) => (sawDone = resolve));
    const stop = await listenAgentStream(requestId, (chunk) => {
      chunks.push(chunk);
      if (abortAfterFirst && chunks.length === 1) void chatCommands.abortAgentToolChatStream(requestId);
      if (chunk.done) sawDone();
    });
    const request = { model: 'm', messages: [{ role: 'user', content: 'hi' }], tools: [], protocol: 'chat-completions' };
    const outcome = {};
    try {
      outcome.answer = await chatCommands.agentToolChatCompletionStream('key', request, requestId);
    } catch (error) {
      outcome.rejection = String(error instanceof Error ? error.message : error);
    }
    await done;
    await new Promise((r) => setTimeout(r, 100));
    stop();
    return { ...outcome, chunks };
  })()`;
  return browser.page.evaluate(script) as Promise<Outcome>;
}

describe('agent stream through the bridge', () => {
  it('rebuilds the text and the tool calls', async () => {
    script = (res) => {
      res.writeHead(200, { 'Content-Type': 'text/event-stream' });
      const body =
        delta({ content: '你好，' }) +
        delta({ content: '画布' }) +
        delta({ tool_calls: [{ index: 0, id: 'c1', function: { name: 'add_node', arguments: '{"x":' } }] }) +
        delta({ tool_calls: [{ index: 0, function: { arguments: '1}' } }] }) +
        'data: [DONE]\n\n';
      const bytes = Buffer.from(body);
      // Split inside characters and inside "data: ".
      for (let i = 0; i < bytes.length; i += 5) res.write(bytes.subarray(i, i + 5));
      res.end();
    };
    const outcome = await runStream('e2e-1', false);
    expect(outcome.answer).toBe('e2e-1');
    expect(outcome.chunks.map((c) => c.content).join('')).toBe('你好，画布');
    const fragments = outcome.chunks.flatMap((c) => c.tool_call_delta);
    expect(fragments[0]).toMatchObject({ index: 0, id: 'c1', name: 'add_node' });
    expect(fragments.map((f) => f.arguments).join('')).toBe('{"x":1}');
    expect(outcome.chunks.filter((c) => c.done)).toHaveLength(1);
  });

  it('ends an aborted stream with one cancellation chunk', async () => {
    script = (res) => {
      res.writeHead(200, { 'Content-Type': 'text/event-stream' });
      res.write(delta({ content: '开始' }));
      // Then silence until the client leaves.
    };
    const outcome = await runStream('e2e-2', true);
    expect(outcome.answer).toBe('e2e-2');
    const done = outcome.chunks.filter((c) => c.done);
    expect(done).toHaveLength(1);
    expect(done[0]?.error).toBe('cancelled');
  });

  it('reports a refusal as a failure chunk and a rejection', async () => {
    script = (res) => {
      res.writeHead(401, { 'Content-Type': 'text/html' });
      res.end('<html>denied</html>');
    };
    const outcome = await runStream('e2e-3', false);
    const text = 'API error (401 Unauthorized): <html>denied</html>';
    expect(outcome.rejection).toContain(text);
    const done = outcome.chunks.filter((c) => c.done);
    expect(done).toHaveLength(1);
    expect(done[0]?.error).toBe(text);
  });
});
