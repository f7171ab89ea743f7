// The only code that knows the host channel: named commands and service
// operations over POST /ipc, each answer checked against its command's schema,
// host events over one shared Server-Sent Events stream (/events), and local
// files through the /asset/ route.
//
// The page's session (from the host's page script) goes along: its secret in a
// header of every command, its read token in the address of the event stream
// and of local files, which an element loads without headers of its own.
//
// A command sent as the page goes away must outlive the page. The browser lets
// only small requests do that (keepalive); a larger project save is also kept,
// sealed, until the host answers it (leftRequests.ts), and sent again before the
// next page's first command.
import { checkAnswer, type AnswerOf, type CommandName } from './answers';
import { answerBytes, answerText, sameBytes } from './answerText';
import { bytesOfAnswerValue } from './byteAnswer';
import { channelRequestHeaders, commandSucceeded } from './channelOutcome';
import { HostError, hostErrorOf, unexpectedHostAnswer } from './hostError';
import { forgetLeftRequest, keepLeftRequest, resendLeftRequests, takeLeftRequests } from './leftRequests';
import { quotedLongTextMark, withLongText } from './longText';
import { eventStreamOpened, eventsMissed, eventsOverflowNotice } from './missedEvents';
import { hostSession } from './session';

export { longTextMark } from './longText';
export { onEventsMissed } from './missedEvents';

export type InvokeArgs = Record<string, unknown>;

/** The most a browser lets requests that outlive their page carry, all together. */
const keepaliveBodyLimit = 60_000;
/**
 * Larger bodies go as a Blob: Chromium hands a Blob to its network process in one
 * piece but copies a text body across in small steps (a 2 MiB session save took
 * 0.6 to 0.9 s to leave the page as text, 0.1 to 0.25 s as a Blob, under load).
 */
const blobBodyFrom = 256 * 1024;
let leavingPage = false;

/**
 * Runs `send` while the page is going away: the commands it starts synchronously
 * are sent so that they outlive the page (when small enough for the browser to allow it).
 */
export function whileLeavingPage(send: () => void): void {
  leavingPage = true;
  try {
    send();
  } finally {
    leavingPage = false;
  }
}

/** The checked answer of a command from the channel's reply (its status and text). */
function answerOf<C extends CommandName>(cmd: C, ok: boolean, text: string): AnswerOf<C> {
  let value: unknown = null;
  try {
    value = text ? JSON.parse(text) : null;
  } catch {
    // not JSON: the text itself
    value = text;
  }
  if (!ok) throw hostErrorOf(typeof value === 'string' ? value : JSON.stringify(value), cmd);
  const checked = checkAnswer(cmd, value);
  if (!checked.ok) throw new HostError(unexpectedHostAnswer, checked.error, cmd);
  return checked.value;
}

/**
 * Answer of a command: the JSON result when it has the command's shape; a
 * rejection with a `HostError` holding the host's text, or naming the command
 * when the answer has the wrong shape.
 */
export async function invoke<C extends CommandName>(cmd: C, args: InvokeArgs = {}): Promise<AnswerOf<C>> {
  return invokeBody(cmd, JSON.stringify({ cmd, args }));
}

async function invokeBody<C extends CommandName>(cmd: C, body: string): Promise<AnswerOf<C>> {
  if (leavingPage) {
    // No wait here: the request must start before the page is gone.
    const reply = await sendWhileLeaving(cmd, body);
    return answerOf(cmd, reply.ok, reply.text);
  }
  const reply = await inTurn(() => post(cmd, body, false));
  return answerOf(cmd, reply.ok, reply.text);
}

/**
 * `invoke` for a command whose answer is known before it comes when all goes
 * well (a save that answers the record as it stored it): the page writes the
 * expected answer's bytes while the request is on its way, and an answer of
 * exactly those bytes is `expected`, neither decoded nor parsed (for a record
 * of a few MiB most of the page's share of the call). Any other answer is read
 * as `invoke` reads it.
 */
export async function invokeExpecting<C extends CommandName>(cmd: C, args: InvokeArgs, expected: AnswerOf<C>): Promise<AnswerOf<C>> {
  const body = JSON.stringify({ cmd, args });
  if (leavingPage) return invokeBody(cmd, body);
  const reply = inTurn(() => postForBytes(cmd, body));
  const expectedBytes = new TextEncoder().encode(JSON.stringify(expected));
  const { ok, bytes } = await reply;
  if (ok && sameBytes(bytes, expectedBytes)) {
    const checked = checkAnswer(cmd, expected);
    if (checked.ok) return checked.value;
  }
  return answerOf(cmd, ok, new TextDecoder().decode(bytes));
}

/** Settles once this run's saves that an earlier page left unanswered are answered; undefined once nothing waits. */
let leftSaves: Promise<void> | undefined | null = null;

/**
 * Starts `send` once the saves an earlier page of this run left are answered (what follows may read or
 * overwrite what they saved). A list holding none of them, planted or of an ended run, costs no wait.
 */
async function inTurn<T>(send: () => Promise<T>): Promise<T> {
  if (leftSaves === null) {
    const kept = takeLeftRequests(hostSession()?.secret);
    leftSaves = kept.length === 0 ? undefined : resendLeftRequests(kept, (cmd, body) => post(cmd, body, false)).finally(() => (leftSaves = undefined));
  }
  if (leftSaves) await leftSaves;
  return send();
}

function sendWhileLeaving(cmd: string, body: string): Promise<{ ok: boolean; text: string }> {
  if (body.length <= keepaliveBodyLimit) return post(cmd, body, true);
  const id = keepLeftRequest(cmd, body, hostSession()?.secret);
  const reply = post(cmd, body, false);
  // Only an answer proves the host has it; a failure while the page lives is the caller's to handle.
  if (id) {
    void reply.then(
      () => forgetLeftRequest(id),
      () => undefined,
    );
  }
  return reply;
}

/**
 * Where and how a command goes: its name also in the address, so that a refusal, which comes
 * before the host reads the body, can name it.
 */
interface ChannelRequest {
  url: string;
  headers: Record<string, string>;
}

function channelRequest(cmd: string): ChannelRequest {
  const secret = hostSession()?.secret;
  return {
    url: `/ipc?cmd=${encodeURIComponent(cmd)}`,
    headers: { ...channelRequestHeaders, ...(secret ? { 'X-Vz-Session': secret } : {}) },
  };
}

/** The address of a read route with the session's read token, when the page holds one. */
function withReadToken(url: string): string {
  const read = hostSession()?.read;
  return read ? `${url}?vz_read=${read}` : url;
}

/** Sends a request body to the channel from the page (its fetch starts before this returns). */
async function post(cmd: string, body: string, keepalive: boolean): Promise<{ ok: boolean; text: string }> {
  const response = await fetchChannel(cmd, body, keepalive);
  return { ok: commandSucceeded(response), text: await answerText(response) };
}

/** `post` with the answer's bytes. */
async function postForBytes(cmd: string, body: string): Promise<{ ok: boolean; bytes: Uint8Array }> {
  const response = await fetchChannel(cmd, body, false);
  return { ok: commandSucceeded(response), bytes: await answerBytes(response) };
}

function fetchChannel(cmd: string, body: string, keepalive: boolean): Promise<Response> {
  const { url, headers } = channelRequest(cmd);
  return fetch(url, {
    method: 'POST',
    headers,
    body: body.length >= blobBodyFrom ? new Blob([body], { type: 'application/json' }) : body,
    ...(keepalive ? { keepalive: true } : {}),
  });
}

type WorkerReply = { id: number; ok: boolean; text: string } | { id: number; bytes: Uint8Array } | { id: number; failure: string };

let worker: Worker | null | undefined;
let nextRequest = 0;
const waiting = new Map<number, { resolve: (reply: WorkerReply) => void; cmd: string; body: string; longText?: string }>();

/** Texts shorter than this are sent as part of their request from the page. */
const longTextFrom = 64 * 1024;

/**
 * Sends `body` from the request worker (from the page where none runs); with `bytes` the worker reads a byte answer out itself.
 * With `longText`, the body holds the mark once and the worker writes the text's JSON in its place.
 */
function sendFromWorker(cmd: string, body: string, bytes = false, longText?: string): Promise<WorkerReply> {
  const sender = requestWorker();
  if (!sender) return sendFromPage(cmd, withLongText(body, longText));
  return new Promise<WorkerReply>((resolve) => {
    const id = ++nextRequest;
    waiting.set(id, { resolve, cmd, body, longText });
    sender.postMessage({ id, ...channelRequest(cmd), body, ...(bytes ? { bytes } : {}), ...(longText !== undefined ? { longText } : {}) });
  });
}

/** The request worker, started on first use; null where the page cannot start one. */
function requestWorker(): Worker | null {
  if (worker !== undefined) return worker;
  worker = null;
  if (typeof Worker === 'undefined' || typeof window === 'undefined') return null;
  try {
    const started = new Worker(new URL('./channelWorker.ts', import.meta.url), { type: 'module' });
    // Replies come in batches: every call answered in one task.
    started.onmessage = ({ data }: MessageEvent<WorkerReply[]>) => {
      for (const reply of data) {
        const entry = waiting.get(reply.id);
        waiting.delete(reply.id);
        entry?.resolve(reply);
      }
    };
    // A worker that cannot load: its requests and every later one go from the page.
    started.onerror = () => {
      worker = null;
      started.terminate();
      const stranded = [...waiting.values()];
      waiting.clear();
      for (const entry of stranded) void sendFromPage(entry.cmd, withLongText(entry.body, entry.longText)).then(entry.resolve);
    };
    worker = started;
  } catch {
    // no worker: requests go from the page
    worker = null;
  }
  return worker;
}

const sendFromPage = (cmd: string, body: string): Promise<WorkerReply> =>
  post(cmd, body, false).then(
    (reply) => ({ id: 0, ...reply }),
    (error: unknown) => ({ id: 0, failure: String(error) }),
  );

/**
 * `invoke` for commands sent many times a second (job polls): the request is
 * sent from a worker thread, so its loading costs the page's main thread
 * nothing; same answers and failures.
 */
export async function invokeFromWorker<C extends CommandName>(cmd: C, args: InvokeArgs = {}): Promise<AnswerOf<C>> {
  const reply = await sendFromWorker(cmd, JSON.stringify({ cmd, args }));
  if ('failure' in reply) throw new TypeError(reply.failure);
  if ('bytes' in reply) return [...reply.bytes] as AnswerOf<C>;
  return answerOf(cmd, reply.ok, reply.text);
}

/**
 * `invoke` for a command one of whose arguments is `longTextMark`, standing for
 * `longText`: a long text (a project's undo history) is written into the request
 * on the worker thread, so escaping it costs the page's main thread nothing.
 * Short texts, and requests sent as the page goes away, go as `invoke` sends them.
 */
export async function invokeWithLongText<C extends CommandName>(cmd: C, args: InvokeArgs, longText: string): Promise<AnswerOf<C>> {
  const body = JSON.stringify({ cmd, args });
  const at = body.indexOf(quotedLongTextMark);
  // The mark must stand once, so that nothing else in the request is taken for it.
  if (at < 0 || body.indexOf(quotedLongTextMark, at + 1) >= 0) throw new TypeError(`${cmd}: the long text's mark must stand once`);
  if (longText.length < longTextFrom || leavingPage) return invokeBody(cmd, withLongText(body, longText));
  const reply = await inTurn(() => sendFromWorker(cmd, body, false, longText));
  if ('failure' in reply) throw new TypeError(reply.failure);
  if ('bytes' in reply) throw new HostError(unexpectedHostAnswer, `${cmd}: unexpected answer: bytes`, cmd);
  return answerOf(cmd, reply.ok, reply.text);
}

/**
 * A command answered with a file's bytes (a JSON array of integers 0..255), sent
 * and read out on the worker thread: the page gets the bytes without parsing a
 * number array of the file's size. Same failures as `invoke`; an answer that is
 * not bytes fails with the command's name.
 */
export async function invokeBytesFromWorker<C extends CommandName>(cmd: C, args: InvokeArgs = {}): Promise<Uint8Array> {
  const reply = await sendFromWorker(cmd, JSON.stringify({ cmd, args }), true);
  if ('failure' in reply) throw new TypeError(reply.failure);
  if ('bytes' in reply) return reply.bytes;
  const bytes = bytesOfAnswerValue(answerOf(cmd, reply.ok, reply.text));
  if (!bytes) throw new HostError(unexpectedHostAnswer, `${cmd}: unexpected answer: not a list of bytes`, cmd);
  return bytes;
}

type ServiceCommand<S extends string, O extends string> = `plugin:${S}|${O}` & CommandName;

/** A service operation of the host ("plugin:<service>|<operation>"). */
export function invokeService<S extends string, O extends string>(
  service: S,
  operation: O,
  args: InvokeArgs = {},
): Promise<AnswerOf<ServiceCommand<S, O>>> {
  return invoke(`plugin:${service}|${operation}` as ServiceCommand<S, O>, args);
}

/** True when the page is served by the host (the host's page script marks the global object). */
export function isInsideHost(): boolean {
  return typeof window !== 'undefined' && '__VZ_HOST__' in window;
}

/** Whether the desktop window shows the page or a browser does, as the host's page script says. */
export function hostPageMode(): 'window' | 'browser' {
  const mode = typeof window !== 'undefined' ? (window as { __VZ_HOST__?: { mode?: unknown } }).__VZ_HOST__?.mode : undefined;
  return mode === 'browser' ? 'browser' : 'window';
}

type EventHandler = (payload: unknown) => void;

const handlers = new Map<string, Set<EventHandler>>();
let source: EventSource | null = null;
let opened: Promise<void> | null = null;

function ensureStream(): Promise<void> {
  if (source && opened) return opened;
  source = new EventSource(withReadToken('/events'));
  const stream = source;
  opened = new Promise((resolve) => {
    stream.addEventListener('open', () => resolve(), { once: true });
    // A stream that cannot open must not hold callers forever; EventSource retries by itself.
    stream.addEventListener('error', () => resolve(), { once: true });
  });
  stream.addEventListener('message', (message: MessageEvent<string>) => dispatchHostEvents(message.data));
  stream.addEventListener('open', eventStreamOpened);
  // The stream ended or broke: what the host sends until it reconnects is lost.
  stream.addEventListener('error', eventsMissed);
  return opened;
}

/**
 * Hands the events of one message to their handlers, in order. The host sends
 * one event ({event, payload}) or, for the events a stream read at once, a list
 * of them: each message costs the browser far more than its events do.
 */
export function dispatchHostEvents(data: string): void {
  let parsed: unknown;
  try {
    parsed = JSON.parse(data);
  } catch {
    // not JSON: an event no one can read
    return;
  }
  for (const frame of Array.isArray(parsed) ? parsed : [parsed]) {
    if (!frame || typeof frame !== 'object') continue;
    const { event, payload } = frame as { event?: unknown; payload?: unknown };
    if (typeof event !== 'string') continue;
    if (event === eventsOverflowNotice) eventsMissed();
    for (const handler of handlers.get(event) ?? []) {
      // A failing handler must not cost the others, nor the events after it in the list.
      try {
        handler(payload);
      } catch (error) {
        // Still reported as uncaught, as when each event had a message of its own.
        queueMicrotask(() => {
          throw error;
        });
      }
    }
  }
}

/**
 * Listens to a host event; resolves once the stream is connected (so events
 * emitted after that reach the handler) with the function that stops listening.
 */
export async function listen(event: string, handler: EventHandler): Promise<() => void> {
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  set.add(handler);
  await ensureStream();
  return () => {
    set.delete(handler);
  };
}

const assetRoute = '/asset/';

/** The page-side address of a local file (served when the host's asset scope allows it). */
export function assetUrl(path: string): string {
  return withReadToken(`${assetRoute}${encodeURIComponent(path)}`);
}

/**
 * The local path behind an address of the asset route, relative or on this page's origin, whatever
 * read token it carries (one of an earlier run no longer opens it); undefined for any other text.
 */
export function assetPathOf(url: string): string | undefined {
  let encoded: string;
  if (url.startsWith(assetRoute)) {
    encoded = url.slice(assetRoute.length);
  } else {
    // Only an http(s) address can name the route; parsing anything else throws, which is slow on every card's render.
    if (typeof window === 'undefined' || !/^https?:\/\//i.test(url)) return undefined;
    let parsed: URL;
    try {
      parsed = new URL(url);
    } catch {
      // not an address
      return undefined;
    }
    if (parsed.origin !== window.location.origin || !parsed.pathname.startsWith(assetRoute)) return undefined;
    encoded = parsed.pathname.slice(assetRoute.length);
  }
  const end = encoded.search(/[?#]/);
  try {
    return decodeURIComponent(end < 0 ? encoded : encoded.slice(0, end));
  } catch {
    // malformed escape
    return undefined;
  }
}

/** An address of the asset route with this run's read token, in the same form (relative or whole); any other text as it is. */
export function currentAssetUrl(url: string): string {
  const path = assetPathOf(url);
  if (path === undefined) return url;
  return (url.startsWith(assetRoute) ? '' : window.location.origin) + assetUrl(path);
}
