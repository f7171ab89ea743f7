// Starts the real host for a test file: a fresh HOME and TMPDIR, the host in
// --serve mode (or as a window when a display is given), the one-time URL
// read from its first stdout line, and a clean stop afterwards.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

export const hostBinary = process.env.VZ_HOST_BINARY ?? resolve(__dirname, '../../../build/vellumora-vurevo');

/**
 * How long a test waits for something the host or a loopback service reports. Only a real hang reaches it,
 * also on a busy machine with 2 cores, where one generation round trip has taken over 15 s.
 */
export const hostWaitMs = 120_000;

/** How long the host may take to print its URL. */
const startTimeoutMs = hostWaitMs;

/** What the one-time URL hands to the page: the secret that calls commands, the token that reads events and files. */
export interface HostSession {
  secret: string;
  read: string;
}

export interface HostRun {
  url: string;
  /** The session the one-time URL hands out, so every browser of the test file can use it (null: the link is left unopened). */
  session: HostSession | null;
  origin: string;
  home: string;
  tmp: string;
  /** The folder holding HOME and TMPDIR. */
  root: string;
  process: ChildProcess;
  output: () => string;
  /** Ends the host and keeps its folders, for a second host over the same HOME. */
  halt: () => Promise<void>;
  stop: () => Promise<void>;
}

export interface HostOptions {
  /** Run as a desktop window on this X display instead of --serve. */
  display?: string;
  env?: Record<string, string>;
  /** Runs over the HOME and TMPDIR of an earlier run, which was halted. */
  reuse?: HostRun;
  /** Leaves the one-time URL unopened, for the test to open in a browser. */
  keepLink?: boolean;
  /** Serves on this loopback port (--port) instead of a free one. */
  port?: number;
  /** Another build of the host (the one with fault points, say); it serves by itself. */
  binary?: string;
}

function cleanEnv(home: string, tmp: string, extra: Record<string, string>): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = {};
  for (const [k, v] of Object.entries(process.env)) {
    if (k.startsWith('XDG_') || k === 'DISPLAY' || k === 'WAYLAND_DISPLAY' || k === 'DBUS_SESSION_BUS_ADDRESS') continue;
    env[k] = v;
  }
  return { ...env, HOME: home, TMPDIR: tmp, NO_COLOR: '1', ...extra };
}

export function exited(child: ChildProcess): Promise<number | null> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((done) => child.once('exit', (code) => done(code)));
}

export async function startHost(options: HostOptions = {}): Promise<HostRun> {
  const root = options.reuse?.root ?? mkdtempSync(join(tmpdir(), 'vz-e2e-'));
  const home = join(root, 'home');
  const tmp = join(root, 'tmp');
  mkdirSync(home, { recursive: true });
  mkdirSync(tmp, { recursive: true });
  const args = options.display ? [] : ['--serve', ...(options.port ? ['--port', String(options.port)] : [])];
  const extra = { ...(options.display ? { DISPLAY: options.display } : {}), ...(options.env ?? {}) };
  const child = spawn(options.binary ?? hostBinary, options.binary ? [] : args, { env: cleanEnv(home, tmp, extra), stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stderr?.on('data', (chunk: Buffer) => (output += chunk.toString()));

  // The window mode prints no address: the window loads the page by itself.
  const url = options.display ? '' : await new Promise<string>((done, fail) => {
    const timer = setTimeout(() => fail(new Error(`host printed no URL in time:\n${output}`)), startTimeoutMs);
    const lines = createInterface({ input: child.stdout! });
    lines.once('line', (line) => {
      clearTimeout(timer);
      done(line.trim());
    });
    lines.on('line', (line) => (output += `${line}\n`));
    child.once('exit', (code) => {
      clearTimeout(timer);
      fail(new Error(`host exited (${code}) before printing its URL:\n${output}`));
    });
  });

  const halt = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5_000);
      await exited(child);
      clearTimeout(timer);
    }
  };
  const stop = async () => {
    await halt();
    rmSync(root, { recursive: true, force: true });
  };
  if (options.display) child.stdout?.on('data', (chunk: Buffer) => (output += chunk.toString()));
  const session = url && !options.keepLink ? await redeemToken(url) : null;
  return { url, session, origin: url ? new URL(url).origin : '', home, tmp, root, process: child, output: () => output, halt, stop };
}

/** The session in the page that a one-time URL answers, or null. */
export function sessionOfHandoffPage(page: string): HostSession | null {
  const kept = /<script type="application\/json" id="vz-session">([^<]*)<\/script>/.exec(page)?.[1];
  if (!kept) return null;
  const session = JSON.parse(kept) as Partial<HostSession>;
  return typeof session.secret === 'string' && typeof session.read === 'string' ? { secret: session.secret, read: session.read } : null;
}

/** The one-time URL can be used once: redeem it here and share the session it hands out. */
async function redeemToken(url: string): Promise<HostSession> {
  const response = await fetch(url);
  const session = sessionOfHandoffPage(await response.text());
  if (!session) throw new Error(`the one-time URL handed out no session (status ${response.status})`);
  return session;
}

/** Headers that let a test's own request through the channel, as the page's requests go. */
export function sessionHeaders(host: HostRun): Record<string, string> {
  return { Origin: host.origin, ...(host.session ? { 'X-Vz-Session': host.session.secret } : {}) };
}

/** The host's log file of today (UTC), or "" while it does not exist. */
export function readHostLog(tmp: string): string {
  const day = new Date().toISOString().slice(0, 10);
  try {
    return readFileSync(join(tmp, 'vellumora-zezaze', 'logs', `storyboard.log.${day}`), 'utf8');
  } catch {
    return '';
  }
}

/** A short form of a probe's answer for a failure message. */
function shown(value: unknown): string {
  let text: string;
  try {
    text = value instanceof Error ? value.message : (JSON.stringify(value) ?? String(value));
  } catch {
    text = String(value);
  }
  return text.length > 400 ? `${text.slice(0, 400)}...` : text;
}

/**
 * Polls a condition until it holds. A probe may tell what it saw while it waits through `saw`; the failure
 * names what was awaited and the last thing seen (or the probe's last answer).
 */
export async function waitFor<T>(
  what: string,
  probe: (saw: (seen: unknown) => void) => T | Promise<T>,
  timeoutMs = hostWaitMs,
  everyMs = 100,
): Promise<NonNullable<T>> {
  const started = Date.now();
  let seen: unknown;
  let told = false;
  const saw = (value: unknown) => {
    seen = value;
    told = true;
  };
  for (;;) {
    const value = await probe(saw);
    if (value) return value as NonNullable<T>;
    if (!told) seen = value;
    if (Date.now() - started > timeoutMs) throw new Error(`timed out after ${Date.now() - started} ms waiting for ${what}; last seen: ${shown(seen)}`);
    await new Promise((r) => setTimeout(r, everyMs));
  }
}

/** A loopback port no one listens on now. */
export async function freePort(): Promise<number> {
  const probe = createServer();
  await new Promise<void>((done) => probe.listen(0, '127.0.0.1', done));
  const { port } = probe.address() as { port: number };
  await new Promise<void>((done) => probe.close(() => done()));
  return port;
}

/** Closes a loopback server of a test, its open connections first. */
export async function closeServer(server: { closeAllConnections: () => void; close: (done: () => void) => unknown } | undefined): Promise<void> {
  if (!server) return;
  server.closeAllConnections();
  await new Promise<void>((done) => server.close(() => done()));
}
