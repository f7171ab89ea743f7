// The only door to the host: named commands and service operations over the
// loopback channel (POST /ipc), host events over Server-Sent Events (/events),
// and local files through the asset route.

export type InvokeArgs = Record<string, unknown> | unknown[] | null;

export class HostError extends Error {
  constructor(readonly text: string) {
    super(text);
    this.name = 'HostError';
  }
}

export async function invoke<T>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const response = await fetch('/ipc', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    credentials: 'same-origin',
    body: JSON.stringify({ cmd, args }),
  });
  const text = await response.text();
  const value: unknown = text ? JSON.parse(text) : null;
  if (!response.ok) throw typeof value === 'string' ? value : new HostError(String(value));
  return value as T;
}

/** The page-side address of a local file. */
export function convertFileSrc(path: string): string {
  return `/asset/${encodeURIComponent(path)}`;
}
