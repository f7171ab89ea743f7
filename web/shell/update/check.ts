// Asking the updater for a newer release, installing it with progress, and
// the address of a manual download (trusted only on the update host, over https).
import { isInsideHost, updaterCheck, updaterDownloadAndInstall, type UpdateInfo } from '../host';
import { manifestPlatformKey, manualDownloadFileName, updateHostBase } from './config';
import { compareVersions, normalizeVersion } from './version';

export interface UpdateCheckResult {
  hasUpdate: boolean;
  latestVersion?: string;
  currentVersion?: string;
  updateInfo?: UpdateInfo;
  error?: 'network';
}

export interface InstallProgress {
  status: 'started' | 'progress' | 'finished';
  downloadedBytes: number;
  totalBytes?: number;
  percent?: number;
}

export async function checkForAppUpdate(): Promise<UpdateCheckResult> {
  if (!isInsideHost()) return { hasUpdate: false };
  try {
    const update = await updaterCheck();
    if (!update) return { hasUpdate: false };
    const latestVersion = normalizeVersion(update.version);
    const currentVersion = normalizeVersion(update.currentVersion);
    if (compareVersions(latestVersion, '0.0.0') <= 0) return { hasUpdate: false };
    return { hasUpdate: true, latestVersion, currentVersion, updateInfo: update };
  } catch {
    return { hasUpdate: false, error: 'network' };
  }
}

export async function installAppUpdate(update: UpdateInfo, report: (progress: InstallProgress) => void): Promise<void> {
  let downloaded = 0;
  let total: number | undefined;
  await updaterDownloadAndInstall(update.rid, (event) => {
    if (event.event === 'Started') {
      downloaded = 0;
      const length = event.data?.contentLength;
      total = typeof length === 'number' && Number.isFinite(length) ? length : undefined;
      report({ status: 'started', downloadedBytes: 0, totalBytes: total });
    } else if (event.event === 'Progress') {
      downloaded += Number(event.data?.chunkLength) || 0;
      report({
        status: 'progress',
        downloadedBytes: downloaded,
        totalBytes: total,
        percent: total ? Math.min(100, (downloaded / total) * 100) : undefined,
      });
    } else {
      report({ status: 'finished', downloadedBytes: downloaded, totalBytes: total, percent: 100 });
    }
  });
}

/** A field of a parsed JSON value, or undefined when the value is no object. */
const readField = (value: unknown, field: string): unknown => (value && typeof value === 'object' ? Reflect.get(value, field) : undefined);

function manifestUrl(update: UpdateInfo | null | undefined): string | undefined {
  const platforms: unknown = readField(update?.rawJson, 'platforms');
  const url = readField(readField(platforms, manifestPlatformKey), 'url');
  return typeof url === 'string' ? url : undefined;
}

export function resolveManualDownloadUrl(latestVersion: string, update: UpdateInfo | null | undefined): string | undefined {
  const fromManifest = manifestUrl(update);
  if (fromManifest) {
    try {
      return new URL(fromManifest).href;
    } catch {
      // fall through to the built address
    }
  }
  const version = normalizeVersion(latestVersion) || normalizeVersion(update?.version);
  if (!version) return undefined;
  const base = updateHostBase.replace(/\/+$/, '');
  return `${base}/${encodeURIComponent(manualDownloadFileName(version))}`;
}

export function isTrustedDownloadUrl(address: string | undefined, base: string = updateHostBase): boolean {
  if (!address) return false;
  try {
    const url = new URL(address);
    const host = new URL(base);
    return url.protocol === 'https:' && url.origin === host.origin && url.pathname !== '' && url.pathname !== '/';
  } catch {
    // not an address
    return false;
  }
}

export function errorToText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  try {
    const json = JSON.stringify(error);
    return json === undefined ? String(error) : json;
  } catch {
    return String(error);
  }
}

/** The updater's failures by kind, from the host's own texts; each kind has a text in both languages. */
const updateFailureKinds: [RegExp, string][] = [
  [/^no pending update with id /, 'update.failure.expired'],
  [/signature|signed with a different key|public key/, 'update.failure.signature'],
  [/^update download failed/, 'update.failure.download'],
  [/^failed to (create update file|install the update)/, 'update.failure.install'],
  [/manifest|^no update endpoint/, 'update.failure.manifest'],
];

/** Why an update failed, in the interface's language where the host's text is one the updater writes. */
export function updateFailureText(error: unknown, translate: (key: string) => string): string {
  const text = errorToText(error);
  const kind = updateFailureKinds.find(([pattern]) => pattern.test(text));
  return kind ? translate(kind[1]) : text;
}
