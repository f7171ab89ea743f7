// The host for unit tests of every feature, reached through the real bridge:
// fetch answers /ipc calls from per-command handlers (a throw becomes the
// command's error text, as the host sends it) and records every call; a command
// without a handler is refused and fails the test, so a misspelt one shows.
import { onTestFinished, vi } from 'vitest';

import { answerPollRound, pollRoundCommand } from './generationPolls';

type Handler = (args: Record<string, unknown>) => unknown;

export interface TestHost {
  calls: { cmd: string; args: Record<string, unknown> }[];
  on: (cmd: string, handler: Handler) => TestHost;
  callsOf: (cmd: string) => Record<string, unknown>[];
  /** The commands called, in order. */
  commands: () => string[];
}

export interface TestHostOptions {
  /** Serve the page as the host does, or as a plain browser would (no host mark on the window). */
  insideHost?: boolean;
  /** What the host's page script says shows the page: a browser tab, or the desktop window. */
  mode?: 'browser' | 'window';
  /**
   * Commands the code under test starts in the background and the test does not look at:
   * refused with the given text and left unrecorded, unless the test handles them.
   */
  refusedUnlessHandled?: Record<string, string>;
}

export function installTestHost({ insideHost = true, mode = 'browser', refusedUnlessHandled = {} }: TestHostOptions = {}): TestHost {
  const handlers = new Map<string, Handler>();
  const unknown: string[] = [];
  const host: TestHost = {
    calls: [],
    on: (cmd, handler) => (handlers.set(cmd, handler), host),
    callsOf: (cmd) => host.calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    commands: () => host.calls.map((c) => c.cmd),
  };
  if (insideHost) vi.stubGlobal('__VZ_HOST__', { mode });
  // One command as the host answers it: its value, or a throw of its error text.
  const answerOne = async (cmd: string, args: Record<string, unknown>): Promise<unknown> => {
    host.calls.push({ cmd, args });
    const handler = handlers.get(cmd);
    if (!handler) {
      unknown.push(cmd);
      throw `unknown command ${cmd}`;
    }
    try {
      return await handler(args);
    } catch (error) {
      throw error instanceof Error ? error.message : String(error);
    }
  };
  vi.stubGlobal('fetch', async (_url: string, init: { body: string }) => {
    const { cmd, args } = JSON.parse(init.body) as { cmd: string; args: Record<string, unknown> };
    const refusal = handlers.has(cmd) ? undefined : refusedUnlessHandled[cmd];
    if (refusal !== undefined) return new Response(JSON.stringify(refusal), { status: 400 });
    const round = cmd === pollRoundCommand && !handlers.has(cmd);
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
    if (unknown.length > 0) throw new Error(`the test host was asked for unknown commands: ${unknown.join(', ')}`);
  });
  return host;
}

/** The chat catalogue's policy fetch, which every credential change starts in the background. */
export const backgroundPolicyRefused: Record<string, string> = { fetch_remote_chat_model_policy: 'no policy served' };
