// One loopback stand-in for the maker's platform: media submissions answer a
// task id and are recorded, task states are what the test sets, result files
// are served from here, and object-store uploads are kept by path.
import { execFileSync } from 'node:child_process';
import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';

import { startHost, type HostRun } from './host';
import { startKeyring, type KeyringRun } from './keyring';

export interface PlatformRequest {
  method: string;
  path: string;
  body: string;
}

export interface TaskState {
  is_final: boolean;
  state?: string;
  result_url?: string;
  cost?: number | string;
  error?: string;
}

export interface PlatformRun {
  origin: string;
  requests: PlatformRequest[];
  /** The task ids handed out, in order. */
  issued: string[];
  /** The state each task id answers; a task without one is still running. */
  tasks: Map<string, TaskState>;
  /** Files served under /files/<name>. */
  files: Map<string, Buffer>;
  uploads: Map<string, Buffer>;
  submissions: () => Record<string, unknown>[];
  /** What the model list answers per type (`?type=`); a type without an entry lists nothing. */
  models: Map<string, Record<string, unknown>[]>;
  /** The price document per platform model name; a name without one answers 404. */
  prices: Map<string, Record<string, unknown>>;
  /** The balance document per platform key ("unreachable": the connection is dropped); any other key is refused with 401. */
  balances: Map<string, Record<string, unknown> | 'unreachable'>;
  close: () => Promise<void>;
}

const readBody = (req: IncomingMessage) =>
  new Promise<Buffer>((done) => {
    const parts: Buffer[] = [];
    req.on('data', (p: Buffer) => parts.push(p));
    req.on('end', () => done(Buffer.concat(parts)));
  });

export async function startPlatform(): Promise<PlatformRun> {
  const requests: PlatformRequest[] = [];
  const tasks = new Map<string, TaskState>();
  const files = new Map<string, Buffer>();
  const uploads = new Map<string, Buffer>();
  const issued: string[] = [];
  const models = new Map<string, Record<string, unknown>[]>();
  const prices = new Map<string, Record<string, unknown>>();
  const balances = new Map<string, Record<string, unknown> | 'unreachable'>();
  let nextTask = 1000;
  const server: Server = createServer((req, res) => {
    void readBody(req).then((body) => {
      const url = new URL(req.url ?? '/', 'http://platform');
      requests.push({ method: req.method ?? 'GET', path: url.pathname + url.search, body: body.toString('utf8') });
      const json = (status: number, value: unknown) => {
        res.writeHead(status, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(value));
      };
      if (req.method === 'POST' && url.pathname === '/v1/media/generate') {
        issued.push(String(++nextTask));
        return json(200, { code: 200, data: { task_id: nextTask } });
      }
      if (url.pathname === '/v1/skills/task-status' || url.pathname === '/v1/media/status') {
        const id = url.searchParams.get('task_id') ?? '';
        return json(200, { task_id: Number(id), ...(tasks.get(id) ?? { is_final: false, state: 'running' }) });
      }
      if (req.method === 'GET' && url.pathname === '/api/v1/skills/models') return json(200, { models: models.get(url.searchParams.get('type') ?? '') ?? [] });
      const priced = /^\/api\/v1\/skills\/models\/([^/]+)\/pricing$/.exec(url.pathname);
      if (req.method === 'GET' && priced) {
        const price = prices.get(decodeURIComponent(priced[1]!));
        return price ? json(200, price) : json(404, { code: 404, msg: 'model not found' });
      }
      if (req.method === 'GET' && url.pathname === '/api/v1/skills/balance') {
        const balance = balances.get((req.headers.authorization ?? '').replace(/^Bearer /, ''));
        if (balance === 'unreachable') return req.socket.destroy();
        return balance ? json(200, balance) : json(401, { code: 401, msg: 'invalid api key' });
      }
      if (req.method === 'GET' && url.pathname.startsWith('/files/')) {
        const file = files.get(url.pathname.slice('/files/'.length));
        if (!file) return json(404, { error: 'missing' });
        res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': file.length });
        return res.end(file);
      }
      if (req.method === 'PUT') {
        uploads.set(url.pathname, body);
        res.writeHead(200, { ETag: '"e2e"' });
        return res.end();
      }
      json(404, { code: 404, msg: `no route ${url.pathname}` });
    });
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  return {
    origin,
    issued,
    requests,
    tasks,
    files,
    uploads,
    models,
    prices,
    balances,
    submissions: () => requests.filter((r) => r.path === '/v1/media/generate').map((r) => JSON.parse(r.body) as Record<string, unknown>),
    close: async () => {
      server.closeAllConnections();
      await new Promise((done) => server.close(done));
    },
  };
}

let mp3: Buffer | undefined;
/** Half a second of a real MP3 (made once with FFmpeg): the host stores only audio that is audio. */
export const mp3Bytes = (): Buffer =>
  (mp3 ??= execFileSync('/usr/bin/ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=0.5', '-c:a', 'libmp3lame', '-f', 'mp3', '-']));

export interface HostOnPlatformRun {
  host: HostRun;
  platform: PlatformRun;
  keyring: KeyringRun;
  stop: () => Promise<void>;
}

/** A served host that keeps its keys in a private keyring and calls this loopback platform. */
export async function startHostOnPlatform(): Promise<HostOnPlatformRun> {
  const platform = await startPlatform();
  const keyring = await startKeyring();
  const host = await startHost({ env: { ...keyring.env, VZ_PLATFORM_API_ORIGIN: platform.origin } });
  return {
    host,
    platform,
    keyring,
    stop: async () => {
      await host.stop();
      await keyring.stop();
      await platform.close();
    },
  };
}
