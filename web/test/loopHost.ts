// A host for the generation and media unit tests, reached through the real
// bridge: fetch is replaced, every /ipc call is recorded and answered by the
// test's handlers; a command without one fails the test, so a misspelt name shows.
import { onTestFinished, vi } from 'vitest';

import { answerPollRound, pollRoundCommand } from './generationPolls';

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
  // One command as the host answers it: its value, or a throw of its error text.
  const answerOne = async (cmd: string, args: Record<string, unknown>): Promise<unknown> => {
    host.calls.push({ cmd, args });
    const handler = host.handlers.get(cmd);
    if (!handler) {
      host.unknown.push(cmd);
      throw `no handler for ${cmd}`;
    }
    try {
      return await handler(args);
    } catch (error) {
      throw String(error);
    }
  };
  vi.stubGlobal('fetch', async (_url: string, init: { body: string }) => {
    const { cmd, args } = JSON.parse(init.body) as HostCall;
    const round = cmd === pollRoundCommand && !host.handlers.has(cmd);
    if (round) host.calls.push({ cmd, args });
    try {
      const value = round ? await answerPollRound(args, answerOne) : await answerOne(cmd, args);
      return new Response(JSON.stringify(value ?? null), { status: 200 });
    } catch (error) {
      return new Response(JSON.stringify(error), { status: 400 });
    }
  });
  onTestFinished(() => {
    vi.unstubAllGlobals();
    if (host.unknown.length > 0) throw new Error(`test host asked for unknown commands: ${host.unknown.join(', ')}`);
  });
  return host;
}
