// A loopback server that speaks the official providers' formats for the
// credential checks (DeepSeek balance, models and chat; Zhipu models and chat;
// Ark models; DashScope's workspace models; Kling's task list). Each path
// answers what the test set, in order for a sequence, and every request is recorded.
import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface CannedAnswer {
  status: number;
  body: unknown;
}

export interface RecordedRequest {
  method: string;
  host: string;
  path: string;
  authorization: string;
  body: string;
}

export interface VendorServer {
  port: number;
  /** The host settings that point every official provider here. */
  env: Record<string, string>;
  answer: (path: string, ...answers: CannedAnswer[]) => void;
  requests: (path?: string) => RecordedRequest[];
  stop: () => Promise<void>;
}

const readBody = (req: IncomingMessage) =>
  new Promise<string>((done) => {
    let text = '';
    req.on('data', (chunk: Buffer) => (text += chunk.toString()));
    req.on('end', () => done(text));
  });

export async function startVendors(): Promise<VendorServer> {
  const answers = new Map<string, CannedAnswer[]>();
  const recorded: RecordedRequest[] = [];
  const server: Server = createServer((req, res) => {
    void readBody(req).then((body) => {
      const path = (req.url ?? '/').split('?')[0]!;
      recorded.push({ method: req.method ?? '', host: req.headers.host ?? '', path, authorization: req.headers.authorization ?? '', body });
      const queue = answers.get(path);
      const answer = queue && queue.length > 0 ? (queue.length > 1 ? queue.shift()! : queue[0]!) : { status: 404, body: { error: 'no answer set' } };
      res.writeHead(answer.status, { 'Content-Type': 'application/json', Connection: 'close' });
      res.end(typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body));
    });
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const port = (server.address() as AddressInfo).port;
  const origin = `http://127.0.0.1:${port}`;
  return {
    port,
    env: {
      VZ_DEEPSEEK_API_ORIGIN: origin,
      VZ_ZHIPU_API_ORIGIN: origin,
      VZ_VOLCENGINE_ARK_ORIGIN: origin,
      VZ_DASHSCOPE_CN_BEIJING_ORIGIN: `http://cn-beijing.localhost:${port}`,
      VZ_DASHSCOPE_AP_SOUTHEAST_1_ORIGIN: `http://ap-southeast-1.localhost:${port}`,
      VZ_KLING_ORIGIN: origin,
    },
    answer: (path, ...list) => answers.set(path, list),
    requests: (path) => recorded.filter((r) => path === undefined || r.path === path),
    stop: () => new Promise<void>((done) => server.close(() => done())),
  };
}

/** A DeepSeek chat answer that calls the probe tool, and the one that ends the probe. */
export const probeToolCall = {
  status: 200,
  body: {
    choices: [
      {
        message: {
          role: 'assistant',
          content: '',
          tool_calls: [{ id: 'call_1', type: 'function', function: { name: 'probe_read_fact', arguments: '{"key":"protocol_probe"}' } }],
        },
      },
    ],
  },
};
export const probeFinal = { status: 200, body: { choices: [{ message: { role: 'assistant', content: 'PROBE_OK' } }] } };
