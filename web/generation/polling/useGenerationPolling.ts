// The hook the canvas mounts once: it examines the canvas on mount and
// whenever generation data or the API key lists change, and starts a poll loop
// for every generating result node.
import { useEffect, useRef, useState } from 'react';

import { generationRunners } from '../runners';
import { createPollingScheduler, type PollingCanvas } from './generationPolling';

interface ApiKeyEntry {
  id: string;
  key?: string;
}

export interface UseGenerationPollingArgs {
  apiKeys: Record<string, ApiKeyEntry[] | undefined>;
  activeApiKeyId?: Record<string, string | undefined>;
  canvas: PollingCanvas;
  generationDataVersion: number;
  /** Changes when another canvas is loaded (the store's counters start again from zero then). */
  canvasKey?: string | null;
  project?: () => { id?: string; name?: string };
}

/** The key of a provider's active entry, else of its first entry that holds one. */
export function activeApiKey(apiKeys: UseGenerationPollingArgs['apiKeys'], activeIds: UseGenerationPollingArgs['activeApiKeyId'], providerId: string): string | undefined {
  const entries = apiKeys[providerId] ?? [];
  const active = entries.find((e) => e.id === activeIds?.[providerId]) ?? entries.find((e) => (e.key ?? '').trim());
  const key = active?.key?.trim();
  return key || undefined;
}

export function useGenerationPolling({ apiKeys, activeApiKeyId, canvas, generationDataVersion, canvasKey, project }: UseGenerationPollingArgs): void {
  const keys = useRef({ apiKeys, activeApiKeyId });
  keys.current = { apiKeys, activeApiKeyId };
  const projectRef = useRef(project);
  projectRef.current = project;
  // One scheduler per canvas: its set of running loops must outlive renders.
  const [scheduler] = useState(() =>
    createPollingScheduler({
      canvas,
      runners: generationRunners,
      activeApiKey: (providerId) => activeApiKey(keys.current.apiKeys, keys.current.activeApiKeyId, providerId),
      project: () => projectRef.current?.() ?? {},
    }),
  );
  useEffect(() => {
    scheduler.examine();
  }, [scheduler, generationDataVersion, canvasKey, apiKeys, activeApiKeyId]);
}
