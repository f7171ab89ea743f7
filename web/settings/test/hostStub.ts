// A stand-in host for the settings tests, reached through the real bridge:
// fetch answers /ipc calls from per-command handlers (a throw becomes the
// command's error text) and records them; an unknown command fails the test.
// The chat catalogue's policy fetch, which every credential change starts in
// the background, is refused unrecorded unless a test handles it.
import { onTestFinished, vi } from 'vitest';

type Handler = (args: Record<string, unknown>) => unknown;

export interface StubHost {
  calls: { cmd: string; args: Record<string, unknown> }[];
  on: (cmd: string, handler: Handler) => StubHost;
}

export function installHostStub(): StubHost {
  const handlers = new Map<string, Handler>();
  const unknown: string[] = [];
  const host: StubHost = {
    calls: [],
    on: (cmd, handler) => {
      handlers.set(cmd, handler);
      return host;
    },
  };
  (window as { __VZ_HOST__?: unknown }).__VZ_HOST__ = { mode: 'browser' };
  vi.stubGlobal('fetch', async (_url: string, init: { body: string }) => {
    const { cmd, args } = JSON.parse(init.body) as { cmd: string; args: Record<string, unknown> };
    const handler = handlers.get(cmd);
    if (!handler && cmd === 'fetch_remote_chat_model_policy') return new Response(JSON.stringify('no policy served'), { status: 400 });
    host.calls.push({ cmd, args });
    if (!handler) {
      unknown.push(cmd);
      return new Response(JSON.stringify(`unknown command ${cmd}`), { status: 400 });
    }
    try {
      return new Response(JSON.stringify((await handler(args)) ?? null), { status: 200 });
    } catch (error) {
      return new Response(JSON.stringify(String(error)), { status: 400 });
    }
  });
  onTestFinished(() => {
    vi.unstubAllGlobals();
    delete (window as { __VZ_HOST__?: unknown }).__VZ_HOST__;
    if (unknown.length > 0) throw new Error(`the host stub was asked for unknown commands: ${unknown.join(', ')}`);
  });
  return host;
}
