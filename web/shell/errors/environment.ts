// What reports say about the running program: a session id fixed for the
// page's life, the environment (application version, system, user agent)
// asked of the host once, and numbered image placeholders.
import { getAppVersion, getRuntimeSystemInfo } from '../host';

export const runtimeSessionId = `runtime-${Date.now()}-${Math.random().toString(36).slice(2, 10)}`;

export interface RuntimeEnvironment {
  appVersion: string;
  osName: string;
  osVersion: string;
  osBuild: string;
  userAgent: string;
}

/** The most placeholders a report lists. */
export const maxImagePlaceholders = 64;

export function buildImagePlaceholders(count: number): string[] {
  if (typeof count !== 'number' || Number.isNaN(count)) return [];
  const n = Math.max(0, Math.min(maxImagePlaceholders, Math.floor(count)));
  return Array.from({ length: n }, (_, i) => `[IMAGE_${i + 1}]`);
}

export function parseUserAgentOs(userAgent: string): { osName: string; osVersion: string } {
  const windows = /Windows NT (\d+(?:\.\d+)*)/.exec(userAgent);
  if (windows?.[1]) {
    const version = windows[1];
    return { osName: 'Windows', osVersion: version.startsWith('10.0') ? '10/11 (NT 10.0)' : `NT ${version}` };
  }
  const mac = /Mac OS X (\d+(?:_\d+)*)/.exec(userAgent);
  if (mac?.[1]) return { osName: 'macOS', osVersion: mac[1].replace(/_/g, '.') };
  if (/linux|x11/i.test(userAgent)) return { osName: 'Linux', osVersion: 'unknown' };
  return { osName: 'Unknown', osVersion: 'unknown' };
}

async function readEnvironment(): Promise<RuntimeEnvironment> {
  const userAgent = typeof navigator !== 'undefined' ? (navigator.userAgent ?? '') : '';
  const env: RuntimeEnvironment = { appVersion: 'unknown', osBuild: 'unknown', userAgent, ...parseUserAgentOs(userAgent) };
  try {
    const version = await getAppVersion();
    if (typeof version === 'string' && version) env.appVersion = version;
  } catch {
    // stays "unknown"
  }
  const info = await getRuntimeSystemInfo();
  if (info) {
    if (info.osName) env.osName = info.osName;
    if (info.osVersion) env.osVersion = info.osVersion;
    if (info.osBuild) env.osBuild = info.osBuild;
  }
  return env;
}

let environment: Promise<RuntimeEnvironment> | null = null;

/** Asked once per page; every caller shares the answer. Never rejects. */
export function getRuntimeEnvironment(): Promise<RuntimeEnvironment> {
  environment ??= readEnvironment();
  return environment;
}
