// A host for the generation feature's unit tests, reached through the real
// bridge: fetch is replaced, every /ipc call is recorded and answered by the
// test's handlers; a command without one fails the test, so a misspelt name shows.
import { onTestFinished, vi } from 'vitest';

export interface HostCall {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

export class TestHost {
  calls: HostCall[] = [];
  handlers = new Map<string, Handler>();
  unknown: string[] = [];

  on(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }
  callsOf(cmd: string): HostCall[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }
  commands(): string[] {
    return this.calls.map((c) => c.cmd);
  }
}

/** Installs the host and marks the page as running inside it (unless `inside` is false). */
export function installTestHost({ inside = true } = {}): TestHost {
  const host = new TestHost();
  if (inside) vi.stubGlobal('__VZ_HOST__', { mode: 'window' });
  vi.stubGlobal('fetch', async (_url: string, init: { body: string }) => {
    const { cmd, args } = JSON.parse(init.body) as HostCall;
    host.calls.push({ cmd, args });
    const handler = host.handlers.get(cmd);
    if (!handler) {
      host.unknown.push(cmd);
      return new Response(JSON.stringify(`no handler for ${cmd}`), { status: 400 });
    }
    try {
      return new Response(JSON.stringify((await handler(args)) ?? null), { status: 200 });
    } catch (error) {
      return new Response(JSON.stringify(String(error)), { status: 400 });
    }
  });
  onTestFinished(() => {
    vi.unstubAllGlobals();
    if (host.unknown.length > 0) throw new Error(`test host asked for unknown commands: ${host.unknown.join(', ')}`);
  });
  return host;
}
