// A stand-in host for unit tests, reached through the real bridge: fetch is
// replaced, /ipc calls are recorded and answered by an in-memory project store
// that keeps graphs as rows (as the real store does) or by a test's own handler.
// A command neither knows is refused and fails the test, so a misspelt one shows.
import { onTestFinished, vi } from 'vitest';

export interface HostCall {
  cmd: string;
  args: Record<string, unknown>;
  /** Sent to outlive the page (present only then). */
  keepalive?: true;
}

type Handler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

interface Row {
  [key: string]: unknown;
}

interface StoredProject {
  id: string;
  name: string;
  createdAt: number;
  updatedAt: number;
  nodeCount: number;
  color: string;
  viewportJson: string;
  historyJson: string;
  designerJson: string;
  decisionRecordsJson: string;
  operationReceiptsJson: string;
  nodes: Row[];
  edges: Row[];
  deletedAt?: number;
}

/** Commands the host answers with nothing, whatever their arguments. */
const answeredWithNothing = new Set([
  'update_project_viewport_record',
  'rename_project_record',
  'update_project_color',
  'restore_project_backup',
  'safe_delete_media_asset',
  'frontend_ready',
]);

const parse = (text: unknown) => {
  try {
    return JSON.parse(String(text));
  } catch {
    // not JSON: no fields
    return {};
  }
};

/** Rows back into node and edge objects, with every key present (null when empty), as the store answers. */
const nodeObject = (r: Row) => ({
  data: parse(r.dataJson),
  height: r.height ?? null,
  id: r.nodeId,
  parentId: r.parentId ?? null,
  position: { x: r.positionX, y: r.positionY },
  type: r.nodeType,
  width: r.width ?? null,
});
const edgeObject = (r: Row) => ({
  data: parse(r.dataJson),
  id: r.edgeId,
  source: r.source,
  sourceHandle: r.sourceHandle ?? null,
  target: r.target,
  targetHandle: r.targetHandle ?? null,
  type: r.type ?? null,
});

export class FakeHost {
  calls: HostCall[] = [];
  projects = new Map<string, StoredProject>();
  handlers = new Map<string, Handler>();
  /** Commands asked for that neither a handler nor the built-in store answers; the test fails on them. */
  unknownCommands: string[] = [];
  /** Calls with the host right now, and the most there ever were at once. */
  active = 0;
  maxActive = 0;

  on(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  callsOf(cmd: string): HostCall[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  commands(): string[] {
    return this.calls.map((c) => c.cmd);
  }

  record(id: string) {
    const p = this.projects.get(id);
    if (!p) return null;
    return {
      id: p.id,
      name: p.name,
      createdAt: p.createdAt,
      updatedAt: p.updatedAt,
      nodeCount: p.nodeCount,
      nodesJson: JSON.stringify(p.nodes.map(nodeObject)),
      edgesJson: JSON.stringify(p.edges.map(edgeObject)),
      viewportJson: p.viewportJson,
      historyJson: p.historyJson,
      designerJson: p.designerJson,
      color: p.color,
      decisionRecordsJson: p.decisionRecordsJson,
      operationReceiptsJson: p.operationReceiptsJson,
    };
  }

  /** The in-memory store's own answer (a test's handler may fall back to it). */
  builtIn(cmd: string, args: Record<string, unknown>): unknown {
    switch (cmd) {
      case 'list_project_summaries':
        return [...this.projects.values()]
          .filter((p) => p.deletedAt === undefined)
          .map(({ id, name, createdAt, updatedAt, nodeCount, color }) => ({ id, name, createdAt, updatedAt, nodeCount, color }));
      case 'get_project_record':
        return this.record(String(args.projectId));
      case 'upsert_project_record_v2': {
        const a = args as unknown as StoredProject & { projectId: string; nodes: Row[]; edges: Row[] };
        this.projects.set(a.projectId, {
          id: a.projectId,
          name: a.name,
          createdAt: a.createdAt,
          updatedAt: a.updatedAt,
          nodeCount: a.nodeCount,
          color: a.color,
          viewportJson: a.viewportJson,
          historyJson: a.historyJson,
          designerJson: a.designerJson,
          decisionRecordsJson: a.decisionRecordsJson,
          operationReceiptsJson: a.operationReceiptsJson,
          nodes: a.nodes.map((n) => ({ ...n })),
          edges: a.edges.map((e) => ({ ...e })),
        });
        return null;
      }
      case 'upsert_project_delta': {
        const d = args.payload as Row & { nodeDeltas: Row[]; edgeDeltas: Row[] };
        const p = this.projects.get(String(d.projectId));
        if (!p) throw 'project row missing';
        p.updatedAt = d.updatedAt as number;
        p.nodeCount = d.nodeCount as number;
        for (const key of ['viewportJson', 'historyJson', 'designerJson', 'decisionRecordsJson', 'operationReceiptsJson'] as const) {
          if (typeof d[key] === 'string') p[key] = d[key] as string;
        }
        for (const nd of d.nodeDeltas) {
          const at = p.nodes.findIndex((n) => n.nodeId === nd.nodeId);
          if (nd.op === 'insert') {
            if (at >= 0) throw `Failed to insert node ${nd.nodeId}: UNIQUE constraint failed`;
            p.nodes.push({ ...nd, nodeType: nd.nodeType ?? 'unknown' });
          } else if (nd.op === 'delete') {
            if (at >= 0) p.nodes.splice(at, 1);
          } else if (nd.op === 'update' && at >= 0) {
            const row = p.nodes[at]!;
            // An update never changes the type and keeps a stored size when none is sent.
            row.positionX = nd.positionX ?? row.positionX;
            row.positionY = nd.positionY ?? row.positionY;
            row.width = nd.width ?? row.width;
            row.height = nd.height ?? row.height;
            if (nd.parentId !== undefined || nd.parentIdChanged) row.parentId = nd.parentId ?? null;
            if (typeof nd.dataJson === 'string') row.dataJson = nd.dataJson;
          }
        }
        for (const ed of d.edgeDeltas) {
          const at = p.edges.findIndex((e) => e.edgeId === ed.edgeId);
          if (ed.op === 'insert') p.edges.push({ ...ed });
          else if (ed.op === 'delete') {
            if (at >= 0) p.edges.splice(at, 1);
          } else if (at >= 0) p.edges[at] = { ...ed };
        }
        return null;
      }
      case 'soft_delete_project': {
        const p = this.projects.get(String(args.projectId));
        if (p) p.deletedAt = Date.now();
        return null;
      }
      case 'list_deleted_projects':
        return [...this.projects.values()]
          .filter((p) => p.deletedAt !== undefined)
          .map((p) => ({ id: p.id, name: p.name, deletedAt: p.deletedAt, nodeCount: p.nodeCount, createdAt: p.createdAt, updatedAt: p.updatedAt }));
      case 'restore_project': {
        const p = this.projects.get(String(args.projectId));
        if (p) delete p.deletedAt;
        return null;
      }
      case 'delete_project_record':
      case 'permanently_delete_project':
        this.projects.delete(String(args.projectId));
        return null;
      case 'migrate_project_to_schema_v2':
        return 0;
      case 'create_project_backup':
        return 'backup-1';
      case 'cleanup_old_backups':
        return 0;
      case 'list_project_backups':
        return [];
      case 'batch_resolve_asset_paths':
        return [];
      case 'get_image_host_status':
        return { r2_configured: false, can_upload_images: false };
      default:
        if (answeredWithNothing.has(cmd)) return null;
        this.unknownCommands.push(cmd);
        throw `fake host does not know the command ${cmd}`;
    }
  }

  async answer(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    const handler = this.handlers.get(cmd);
    return handler ? handler(args) : this.builtIn(cmd, args);
  }
}

/**
 * The test DOM's Blob, keeping the text it was made of: the channel sends large
 * requests as a Blob, and the DOM's FileReader, the only way to read one back,
 * waits on timers that a test may have faked.
 */
class TextKeepingBlob extends Blob {
  readonly keptText: string | undefined;
  constructor(parts?: BlobPart[], options?: BlobPropertyBag) {
    super(parts, options);
    this.keptText = parts?.length === 1 && typeof parts[0] === 'string' ? parts[0] : undefined;
  }
}

function blobText(blob: Blob): Promise<string> {
  if (blob instanceof TextKeepingBlob && blob.keptText !== undefined) return Promise.resolve(blob.keptText);
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsText(blob);
  });
}

/** Installs a fresh fake host behind fetch; answers it. */
export function installFakeHost(): FakeHost {
  const host = new FakeHost();
  vi.stubGlobal('Blob', TextKeepingBlob);
  onTestFinished(() => {
    if (host.unknownCommands.length > 0) throw new Error(`fake host asked for unknown commands: ${host.unknownCommands.join(', ')}`);
  });
  vi.stubGlobal('fetch', async (_url: string, init: { body: string | Blob; keepalive?: boolean }) => {
    // Large requests travel as a Blob, as the channel sends them (the test DOM's Blob reads only through a FileReader).
    const body = typeof init.body === 'string' ? init.body : await blobText(init.body);
    const { cmd, args } = JSON.parse(body) as { cmd: string; args: Record<string, unknown> };
    host.calls.push({ cmd, args, ...(init.keepalive ? { keepalive: true as const } : {}) });
    host.active++;
    host.maxActive = Math.max(host.maxActive, host.active);
    try {
      const value = await host.answer(cmd, args);
      return new Response(JSON.stringify(value ?? null), { status: 200 });
    } catch (error) {
      return new Response(JSON.stringify(String(error)), { status: 400 });
    } finally {
      host.active--;
    }
  });
  return host;
}

/** A promise whose settling the test decides. */
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets pending promise callbacks run (fake timers do not advance them by themselves). */
export const flush = async (times = 10) => {
  for (let i = 0; i < times; i++) await Promise.resolve();
};
