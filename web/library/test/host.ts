// A host for the library's unit tests, reached through the real bridge: fetch
// is replaced and each command is answered by the test's handler; a command
// without one fails the call, so a misspelt one shows.
import { vi } from 'vitest';

type Handler = (args: Record<string, unknown>) => unknown;

export interface TestHost {
  calls: { cmd: string; args: Record<string, unknown> }[];
  on: (cmd: string, handler: Handler) => TestHost;
  callsOf: (cmd: string) => Record<string, unknown>[];
}

export function installTestHost(): TestHost {
  const handlers = new Map<string, Handler>();
  const host: TestHost = {
    calls: [],
    on: (cmd, handler) => (handlers.set(cmd, handler), host),
    callsOf: (cmd) => host.calls.filter((c) => c.cmd === cmd).map((c) => c.args),
  };
  vi.stubGlobal('fetch', async (_url: string, init: { body: string }) => {
    const { cmd, args } = JSON.parse(init.body) as { cmd: string; args: Record<string, unknown> };
    host.calls.push({ cmd, args });
    const handler = handlers.get(cmd);
    if (!handler) return new Response(JSON.stringify(`test host does not know ${cmd}`), { status: 400 });
    try {
      return new Response(JSON.stringify((await handler(args)) ?? null), { status: 200 });
    } catch (error) {
      return new Response(JSON.stringify(String(error)), { status: 400 });
    }
  });
  return host;
}

let seq = 0;
export function assetRecord(patch: Record<string, unknown> = {}) {
  seq += 1;
  return {
    id: `asset-${seq}`,
    name: `a${seq}`,
    type: 'image',
    categoryId: 'prop',
    tagsJson: '[]',
    metadataJson: '{}',
    fileUrl: `asset:${seq}`,
    previewUrl: null,
    thumbnailUrl: null,
    fileSize: 0,
    mimeType: 'image/png',
    createdAt: seq,
    updatedAt: seq,
    isFavorite: false,
    usageCount: 0,
    ...patch,
  };
}

export function generationRecord(patch: Record<string, unknown> = {}) {
  seq += 1;
  return {
    id: `gh-${seq}`,
    mediaType: 'image',
    filePath: `images/${seq}.png`,
    previewPath: null,
    thumbnailPath: null,
    fileSize: 0,
    mimeType: 'image/png',
    width: null,
    height: null,
    durationSeconds: null,
    generationModel: 'm1',
    generationProvider: 'p',
    generationPrompt: '',
    generationParamsJson: '{}',
    generationCost: 0,
    generationCostStatus: 'actual',
    generationDurationMs: 0,
    sourceProjectId: null,
    sourceProjectName: null,
    sourceNodeId: null,
    assetId: null,
    storageRoot: '/root',
    isFavorite: false,
    isBroken: false,
    deletedAt: null,
    createdAt: 1_000,
    ...patch,
  };
}
