// A stand-in host for the runtime's unit tests, reached through the real bridge:
// fetch is replaced and each command is answered by the test's own handler. A
// command without one is refused and fails the test, so a misspelt one shows.
import { onTestFinished, vi } from 'vitest';

import { answerPollRound, pollRoundCommand } from '../../test/generationPolls';

type Handler = (args: Record<string, unknown>) => unknown;

export interface AgentTestHost {
  on(cmd: string, handler: Handler): AgentTestHost;
  callsOf(cmd: string): Record<string, unknown>[];
}

export function installAgentTestHost(): AgentTestHost {
  const handlers = new Map<string, Handler>();
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const unknown: string[] = [];
  // One command as the host answers it: its value, or a throw of its plain error text.
  const answerOne = async (cmd: string, args: Record<string, unknown>): Promise<unknown> => {
    calls.push({ cmd, args });
    const handler = handlers.get(cmd);
    if (!handler) unknown.push(cmd);
    try {
      return handler ? await handler(args) : await Promise.reject(new Error(`unknown command ${cmd}`));
    } catch (error) {
      throw error instanceof Error ? error.message : String(error);
    }
  };
  vi.stubGlobal('fetch', async (_url: string, init: { body: string }) => {
    const { cmd, args } = JSON.parse(init.body) as { cmd: string; args: Record<string, unknown> };
    const round = cmd === pollRoundCommand && !handlers.has(cmd);
    if (round) calls.push({ cmd, args });
    try {
      const value = round ? await answerPollRound(args, answerOne) : await answerOne(cmd, args);
      return new Response(JSON.stringify(value ?? null), { status: 200 });
    } catch (error) {
      // The host answers a failure with its plain text.
      return new Response(JSON.stringify(error), { status: 400 });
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
