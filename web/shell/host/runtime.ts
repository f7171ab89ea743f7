// The shell's own host commands: the ready handshake, the running system's
// description and the size of a local file.
import { invoke, isInsideHost } from './channel';

export interface RuntimeSystemInfo {
  osName: string;
  osVersion: string;
  osBuild: string;
}

function isRuntimeSystemInfo(value: unknown): value is RuntimeSystemInfo {
  if (!value || typeof value !== 'object') return false;
  const v = value as Record<string, unknown>;
  return typeof v.osName === 'string' && typeof v.osVersion === 'string' && typeof v.osBuild === 'string';
}

/** Null outside the host or when the call fails; never throws. */
export async function getRuntimeSystemInfo(): Promise<RuntimeSystemInfo | null> {
  if (!isInsideHost()) return null;
  try {
    const answer = await invoke<unknown>('get_runtime_system_info');
    return isRuntimeSystemInfo(answer) ? answer : null;
  } catch {
    return null;
  }
}

export async function notifyFrontendReady(): Promise<void> {
  await invoke<null>('frontend_ready');
}

export function getFileMetadata(filePath: string, selectedDir?: string): Promise<unknown> {
  return invoke<unknown>('get_file_metadata', { filePath, selectedDir: selectedDir ?? null });
}
