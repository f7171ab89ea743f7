// What the page keeps for later. A command sent as the page goes away must
// outlive the page; the browser lets only small requests do that (keepalive).
// A larger project save is also kept in the page's storage until the host
// answers it, and a page that died before the answer has it sent again on the
// next start (the saves write whole rows, so a second delivery changes nothing).
//
// That storage is the origin's, and every port of 127.0.0.1 is one site: a
// program that served pages on this port before the host could have written
// anything there. So only project saves are kept, each sealed with this run's
// session secret (HMAC-SHA256 of its text), and a start sends again only those
// whose seal is this run's, through `resend_left_request`, where the host checks
// the seal again and runs only a project save. A reload keeps the run (and its
// secret); a save left by an ended run, and whatever else the list holds, is
// dropped unsent, the whole list judged at once and written once.
import { hmacSha256Hex } from './seal';

/** Where sealed requests wait for an answer (or for the next start). */
const leftRequestsKey = 'vz.leftRequests';

/** The only commands kept: the page's unsaved project changes. */
const keptCommands = new Set(['upsert_project_delta', 'upsert_project_record_v2']);
/** The kept command that writes a project whole, so that no earlier save of the project need go again. */
const fullSaveCommand = 'upsert_project_record_v2';

/**
 * The most requests a list holds. A page keeps one per save it sent going away and never saw answered (a
 * whole save standing for its earlier ones of the project), and every start sends them again: a page's list
 * holds one or two; sixty-four would take as many page loads in a row, each gone before the host answered.
 */
const maxLeftRequests = 64;
/**
 * The longest list text. Chromium keeps at most 10 MiB for an origin (WebKit 5 MB), every character taking a
 * byte or more of it, so no page's list is longer; a start reads and seals no more than that.
 */
const maxLeftRequestsLength = 10 * 1024 * 1024;

export interface LeftRequest {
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

const isLeftRequest = (r: unknown): r is LeftRequest => {
  const request = r as Partial<LeftRequest> | null;
  return typeof request?.id === 'string' && typeof request.body === 'string' && typeof request.seal === 'string';
};

/** The stored list's text, or null when there is none or the storage cannot be read. */
function storedList(storage: Storage): string | null {
  try {
    return storage.getItem(leftRequestsKey);
  } catch {
    // storage refused by the browser
    return null;
  }
}

/**
 * The entries of a list text, whatever they hold; undefined when the text is no list a page keeps (not
 * JSON, not a list, longer or with more entries than a page's ever has).
 */
function parseLeftRequests(text: string): unknown[] | undefined {
  if (text.length > maxLeftRequestsLength) return undefined;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    // corrupt list
    return undefined;
  }
  return Array.isArray(parsed) && parsed.length <= maxLeftRequests ? parsed : undefined;
}

/** The entries of the stored list that have a request's shape. */
function readLeftRequests(storage: Storage): LeftRequest[] {
  const text = storedList(storage);
  return text === null ? [] : (parseLeftRequests(text) ?? []).filter(isLeftRequest);
}

/** Stores the list text, or removes the list for null. */
function writeListText(storage: Storage, text: string | null): void {
  try {
    if (text === null) storage.removeItem(leftRequestsKey);
    else storage.setItem(leftRequestsKey, text);
  } catch {
    // Storage full or refused: the request still goes, as it would without a copy.
  }
}

function writeLeftRequests(storage: Storage, list: LeftRequest[]): void {
  writeListText(storage, list.length === 0 ? null : JSON.stringify(list));
}

/**
 * The text of the newest of `list` that fit within the bounds, `added` last; null when `added` alone does
 * not. (The text of a list is its entries' texts joined, so each is written once.)
 */
function boundedListText(list: LeftRequest[], added: LeftRequest): string | null {
  const texts = [...list, added].map((r) => JSON.stringify(r));
  // The brackets, and a comma after each entry but the last.
  let length = 1;
  let from = texts.length;
  while (from > 0 && texts.length - from < maxLeftRequests && length + texts[from - 1]!.length + 1 <= maxLeftRequestsLength) {
    from--;
    length += texts[from]!.length + 1;
  }
  return from === texts.length ? null : `[${texts.slice(from).join(',')}]`;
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
 * or nothing when it is not a save, there is no session to seal it with, or it is too long to keep.
 */
export function keepLeftRequest(cmd: string, body: string, secret: string | undefined): string | undefined {
  const storage = pageStorage();
  if (!storage || !secret || !keptCommands.has(cmd) || body.length > maxLeftRequestsLength) return undefined;
  const id = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
  const list = readLeftRequests(storage);
  const earlier = cmd === fullSaveCommand ? withoutSavesReplacedBy(list, body) : list;
  const text = boundedListText(earlier, { id, body, seal: hmacSha256Hex(secret, body) });
  if (text === null) return undefined;
  writeListText(storage, text);
  keptByThisPage.add(id);
  watchPageReturn();
  return id;
}

/**
 * What an earlier page of this run kept and never saw answered, in order. Whatever else the list holds (an
 * older form, a save of an ended run, another program's planting) is dropped unsent, the list judged whole and
 * written once.
 */
export function takeLeftRequests(secret: string | undefined): LeftRequest[] {
  const storage = pageStorage();
  if (!storage || !secret) return [];
  const text = storedList(storage);
  if (text === null) return [];
  const entries = parseLeftRequests(text) ?? [];
  const list = entries.filter((r): r is LeftRequest => isLeftRequest(r) && r.seal === hmacSha256Hex(secret, r.body));
  if (list.length === 0 || list.length < entries.length) writeLeftRequests(storage, list);
  return list;
}

/**
 * Sends `list` (from `takeLeftRequests`) through `send`, which rejects only when the host cannot be reached;
 * each is forgotten once the host answered, whether it ran the request or refused it.
 */
export async function resendLeftRequests(list: readonly LeftRequest[], send: (cmd: string, body: string) => Promise<unknown>): Promise<void> {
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
