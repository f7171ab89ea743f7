// What the page keeps for later. A command sent as the page goes away must
// outlive the page; the browser lets only small requests do that (keepalive).
// A larger project save is also kept in the page's storage until the host
// answers it, and a page that died before the answer has it sent again first
// thing on the next start (the saves write whole rows, so a second delivery
// changes nothing).
//
// That storage is the origin's, and every port of 127.0.0.1 is one site: a
// program that served pages on this port before the host could have written
// anything there. So only project saves are kept, each sealed with this run's
// session secret (HMAC-SHA256 of its text), and they are sent again only
// through `resend_left_request`, where the host runs a request only when the
// seal is this run's and its command a project save. A reload keeps the run
// (and its secret); a save left by an ended run is refused and dropped.
import { hmacSha256Hex } from './seal';

/** Where sealed requests wait for an answer (or for the next start). */
const leftRequestsKey = 'vz.leftRequests';

/** The only commands kept: the page's unsaved project changes. */
const keptCommands = new Set(['upsert_project_delta', 'upsert_project_record_v2']);
/** The kept command that writes a project whole, so that no earlier save of the project need go again. */
const fullSaveCommand = 'upsert_project_record_v2';

interface LeftRequest {
  id: string;
  body: string;
  seal: string;
}

/** This page's kept requests: forgotten if the page comes back instead of going away. */
const keptByThisPage = new Set<string>();

function pageStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    // storage refused by the browser
    return null;
  }
}

/** Whatever the list holds that has a request's shape: the host judges each. */
function readLeftRequests(storage: Storage): LeftRequest[] {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(leftRequestsKey) ?? '[]');
    if (!Array.isArray(parsed)) return [];
    return parsed.filter((r): r is LeftRequest => typeof r?.id === 'string' && typeof r?.body === 'string' && typeof r?.seal === 'string');
  } catch {
    // corrupt list: nothing kept
    return [];
  }
}

function writeLeftRequests(storage: Storage, list: LeftRequest[]): void {
  try {
    if (list.length === 0) storage.removeItem(leftRequestsKey);
    else storage.setItem(leftRequestsKey, JSON.stringify(list));
  } catch {
    // Storage full or refused: the request still goes, as it would without a copy.
  }
}

/** The project a kept save writes (a full save's own, a delta's payload's); undefined when its text says none. */
function savedProject(body: string): string | undefined {
  try {
    const { args } = JSON.parse(body) as { args?: { projectId?: unknown; payload?: { projectId?: unknown } } };
    const project = args?.projectId ?? args?.payload?.projectId;
    return typeof project === 'string' ? project : undefined;
  } catch {
    // not JSON: it stands for no project
    return undefined;
  }
}

/**
 * The list without this page's earlier kept saves of the project `fullSave` writes whole: sent again after
 * a reload they would only be written over (a page that went away twice before the host answered it, or
 * whose first save failed while it stayed, keeps one save, not two).
 */
function withoutSavesReplacedBy(list: LeftRequest[], fullSave: string): LeftRequest[] {
  if (keptByThisPage.size === 0) return list;
  const project = savedProject(fullSave);
  if (project === undefined) return list;
  const replaced = list.filter((r) => keptByThisPage.has(r.id) && savedProject(r.body) === project);
  replaced.forEach((r) => keptByThisPage.delete(r.id));
  return list.filter((r) => !replaced.includes(r));
}

export function forgetLeftRequest(id: string): void {
  keptByThisPage.delete(id);
  const storage = pageStorage();
  if (storage) writeLeftRequests(storage, readLeftRequests(storage).filter((r) => r.id !== id));
}

let watchingPageReturn = false;
function watchPageReturn(): void {
  if (watchingPageReturn || typeof window === 'undefined') return;
  watchingPageReturn = true;
  window.addEventListener('pageshow', (event) => {
    if (event.persisted) [...keptByThisPage].forEach(forgetLeftRequest);
  });
}

/**
 * Keeps `body` (a request for `cmd`) sealed with `secret` until its answer comes; the id to forget it by,
 * or nothing when it is not a save or there is no session to seal it with.
 */
export function keepLeftRequest(cmd: string, body: string, secret: string | undefined): string | undefined {
  const storage = pageStorage();
  if (!storage || !secret || !keptCommands.has(cmd)) return undefined;
  const id = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
  const list = readLeftRequests(storage);
  const earlier = cmd === fullSaveCommand ? withoutSavesReplacedBy(list, body) : list;
  writeLeftRequests(storage, [...earlier, { id, body, seal: hmacSha256Hex(secret, body) }]);
  keptByThisPage.add(id);
  watchPageReturn();
  return id;
}

/**
 * Sends what an earlier page kept, in order, through `send` (which rejects only when the host cannot be
 * reached); each is forgotten once the host answered, whether it ran the request or refused it.
 */
export async function resendLeftRequests(send: (cmd: string, body: string) => Promise<unknown>): Promise<void> {
  const storage = pageStorage();
  if (!storage) return;
  const found = storage.getItem(leftRequestsKey);
  const list = readLeftRequests(storage);
  // Entries without a request's shape (an older form, or planted) are never sent.
  if (found !== null && list.length === 0) storage.removeItem(leftRequestsKey);
  for (const request of list) {
    const cmd = 'resend_left_request';
    try {
      await send(cmd, JSON.stringify({ cmd, args: { request: request.body, seal: request.seal } }));
    } catch {
      return; // the host is not reachable: kept for the next start
    }
    forgetLeftRequest(request.id);
  }
}
