// The desktop window driven as a user meets it: WebKitWebDriver (Debian's
// webkit2gtk-driver) starts the installed kind of program, the real GTK window
// with its WebKitGTK web view, allowed automation by its --automation option,
// and speaks W3C WebDriver to it. A thin client: sessions, scripts in the page,
// elements, keys and the window's rectangle.
import { spawn, type ChildProcess } from 'node:child_process';
import { createServer } from 'node:net';

import { exited, hostBinary, hostWaitMs, waitFor } from '../support/host';

/** The key WebDriver sends for Enter. */
export const enterKey = '\uE007';

export interface Driver {
  url: string;
  stop: () => Promise<void>;
}

async function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => done(port));
    });
  });
}

/** Starts WebKitWebDriver; every program it launches gets `env` as its whole environment. */
export async function startDriver(env: NodeJS.ProcessEnv): Promise<Driver> {
  const port = await freePort();
  const child: ChildProcess = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let output = '';
  child.stderr?.on('data', (chunk: Buffer) => (output += chunk.toString()));
  const url = `http://127.0.0.1:${port}`;
  await waitFor(`WebKitWebDriver on ${url} (${output})`, async () => {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited (${child.exitCode}): ${output}`);
    try {
      const status = (await (await fetch(`${url}/status`)).json()) as { value?: { ready?: boolean } };
      return status.value?.ready === true;
    } catch {
      return false;
    }
  });
  return {
    url,
    stop: async () => {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        await exited(child);
      }
    },
  };
}

interface WireAnswer {
  value: unknown;
}

class WebDriverError extends Error {}

async function wire(method: string, url: string, body?: unknown): Promise<unknown> {
  const response = await fetch(url, {
    method,
    headers: { 'Content-Type': 'application/json' },
    ...(body === undefined ? {} : { body: JSON.stringify(body) }),
    signal: AbortSignal.timeout(hostWaitMs),
  });
  const answer = (await response.json()) as WireAnswer;
  const value = answer.value as { error?: string; message?: string } | null;
  if (!response.ok) throw new WebDriverError(`${method} ${url}: ${value?.error ?? response.status} ${value?.message ?? ''}`);
  return answer.value;
}

// The W3C name of an element reference in the wire format.
const elementKey = 'element-6066-11e4-a52e-4f735466cecf';

export interface WindowRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** One launch of the program, driven through its window's web view. */
export class WindowSession {
  constructor(
    private readonly base: string,
    readonly id: string,
  ) {}

  private at(path: string): string {
    return `${this.base}/session/${this.id}${path}`;
  }

  /** Runs `script` (a function body; it may await) in the page and answers what it returns. */
  execute<T>(script: string, ...args: unknown[]): Promise<T> {
    return wire('POST', this.at('/execute/sync'), { script, args }) as Promise<T>;
  }

  /** The same with the page's live stores at hand (useProjectStore, useZezazeStore, useSettingsStore, mountedFlow). */
  inPage<T>(script: string, ...args: unknown[]): Promise<T> {
    return this.execute<T>(`const { useProjectStore, useZezazeStore, useSettingsStore, mountedFlow } = await import('/assets/automation.js'); ${script}`, ...args);
  }

  /** The command's answer through the page's own session; throws the host's text. */
  ipc<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.execute<T>('return window.__VZ_HOST__.core.invoke(arguments[0], arguments[1]);', cmd, args);
  }

  async count(selector: string): Promise<number> {
    return this.execute<number>('return document.querySelectorAll(arguments[0]).length;', selector);
  }

  private async element(selector: string): Promise<string> {
    const found = (await waitFor(`the element ${selector}`, async () => {
      try {
        return (await wire('POST', this.at('/element'), { using: 'css selector', value: selector })) as Record<string, string>;
      } catch {
        return null;
      }
    })) as Record<string, string>;
    return found[elementKey]!;
  }

  /** Clicks the element as a pointer would (the web view gets the press and release). */
  async click(selector: string): Promise<void> {
    const element = await this.element(selector);
    try {
      await wire('POST', this.at(`/element/${element}/click`), {});
    } catch (error) {
      // Name what took the click instead, so the failure says what lay over the element.
      const over = await this.execute<string>(
        `const r = document.querySelector(arguments[0])?.getBoundingClientRect();
         const top = r && document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
         return top ? top.outerHTML.slice(0, 300) : 'nothing';`,
        selector,
      );
      throw new Error(`${String(error)}; at its centre: ${over}`);
    }
  }

  async type(selector: string, text: string): Promise<void> {
    await wire('POST', this.at(`/element/${await this.element(selector)}/value`), { text });
  }

  async waitFor(selector: string): Promise<void> {
    await waitFor(`${selector} in the window`, async () => {
      try {
        return (await this.count(selector)) > 0;
      } catch (error) {
        // The one-time link's page goes on to the app as the window starts: a script run while it goes is lost.
        if (error instanceof WebDriverError && /no such frame|unload/.test(error.message)) return false;
        throw error;
      }
    });
  }

  async rect(): Promise<WindowRect> {
    return (await wire('GET', this.at('/window/rect'))) as WindowRect;
  }

  /** Ends the session; the program has usually ended by itself already (its window closed). */
  async end(): Promise<void> {
    try {
      await wire('DELETE', this.at(''));
    } catch {
      // the window is gone already
    }
  }
}

/** Asks the driver for a session of the program started with `args`; rejects after `waitMs` without one. */
async function newSession(driver: Driver, args: string[], waitMs = hostWaitMs): Promise<string> {
  const response = await fetch(`${driver.url}/session`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: hostBinary, args } } } }),
    signal: AbortSignal.timeout(waitMs),
  });
  const answer = (await response.json()) as { value: { sessionId?: string; error?: string } };
  if (!answer.value.sessionId) throw new WebDriverError(`no session: ${answer.value.error ?? response.status}`);
  return answer.value.sessionId;
}

/** Whether the program started without its --automation option lets a WebDriver session in within `waitMs`. */
export async function admitsSessionWithoutAsking(driver: Driver, waitMs: number): Promise<boolean> {
  try {
    await newSession(driver, [], waitMs);
    return true;
  } catch {
    return false;
  }
}

/** Launches the program through the driver, its window allowed automation; answers once the page is ready. */
export async function launchWindow(driver: Driver): Promise<WindowSession> {
  const started = { sessionId: await newSession(driver, ['--automation']) };
  const session = new WindowSession(driver.url, started.sessionId);
  await session.waitFor('[data-testid="title-bar"]');
  return session;
}
