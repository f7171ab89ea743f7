// The shell's own host commands: the ready handshake, the running system's
// description and the size of a local file.
import type { InferOutput } from 'valibot';

import type { runtimeSystemInfo } from './shellAnswers';
import { invoke, isInsideHost } from './channel';

export type RuntimeSystemInfo = InferOutput<typeof runtimeSystemInfo>;

/** Null outside the host or when the call fails; never throws. */
export async function getRuntimeSystemInfo(): Promise<RuntimeSystemInfo | null> {
  if (!isInsideHost()) return null;
  try {
    return await invoke('get_runtime_system_info');
  } catch {
    // the info is optional to every caller
    return null;
  }
}

export async function notifyFrontendReady(): Promise<void> {
  await invoke('frontend_ready');
}

export function getFileMetadata(filePath: string, selectedDir?: string): Promise<unknown> {
  return invoke('get_file_metadata', { filePath, selectedDir: selectedDir ?? null });
}
