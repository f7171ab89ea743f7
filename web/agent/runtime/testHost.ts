// A stand-in host for the runtime's unit tests, reached through the real bridge:
// fetch is replaced and each command is answered by the test's own handler. A
// command without one is refused and fails the test, so a misspelt one shows.
import { onTestFinished, vi } from 'vitest';

type Handler = (args: Record<string, unknown>) => unknown;

export interface AgentTestHost {
  on(cmd: string, handler: Handler): AgentTestHost;
  callsOf(cmd: string): Record<string, unknown>[];
}

export function installAgentTestHost(): AgentTestHost {
  const handlers = new Map<string, Handler>();
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const unknown: string[] = [];
  vi.stubGlobal('fetch', async (_url: string, init: { body: string }) => {
    const { cmd, args } = JSON.parse(init.body) as { cmd: string; args: Record<string, unknown> };
    calls.push({ cmd, args });
    const handler = handlers.get(cmd);
    if (!handler) unknown.push(cmd);
    try {
      const value = handler ? await handler(args) : Promise.reject(new Error(`unknown command ${cmd}`));
      return new Response(JSON.stringify((await value) ?? null), { status: 200 });
    } catch (error) {
      // The host answers a failure with its plain text.
      return new Response(JSON.stringify(error instanceof Error ? error.message : String(error)), { status: 400 });
    }
  });
  onTestFinished(() => {
    vi.unstubAllGlobals();
    if (unknown.length > 0) throw new Error(`test host asked for unknown commands: ${unknown.join(', ')}`);
  });
  const host: AgentTestHost = {
    on(cmd, handler) {
      handlers.set(cmd, handler);
      return host;
    },
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
  };
  return host;
}
