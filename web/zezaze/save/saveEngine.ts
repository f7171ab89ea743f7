// The save engine: debounced, idle-time saves of the open project, sent as a
// delta when the baseline allows and in full otherwise, plus viewport-only saves
// and deletion once idle. All state is per project and lives with the page.
//
// Project saves, per project (queued and immediate saves share one lane):
//   idle      --queue-->            pending (timer, or at once when immediate)
//   pending   --timer/at once-->    running (unless closing, or the lane is busy)
//   running   --host answered-->    idle, or running again for a newer pending
//                                   document (through the idle wait)
//   immediate --lane free-->        running (it takes the lane like any save)
// At most one save of a project is with the host at any time, so saves land in
// the order their documents were made. Viewport saves have their own lane.
import { projectCommands } from '../../shell/host';
import type { ProjectDocument } from '../projects/document';
import { discardDeltaBaseline, setDeltaBaseline } from './fingerprint';
import { buildSaveRequest, fullSaveOf } from './record';

export const saveTiming = {
  /** Bursts of edits within this time make one save. */
  projectDebounceMs: 260,
  viewportDebounceMs: 280,
  /** Longest wait for an idle moment before a save runs anyway. */
  idleTimeoutMs: 1200,
  /** Stand-in for the idle callback where the page has none. */
  idleFallbackMs: 64,
  deleteRetryMs: 80,
  deleteRetries: 10,
};

/** The designer document older releases wrote with every queued save; it means "nothing stored". */
export const placeholderDesignerJson = '{"activeDomain":"","selections":{},"expandedAdvanced":false}';

const pendingDocuments = new Map<string, ProjectDocument>();
const debounceTimers = new Map<string, ReturnType<typeof setTimeout>>();
const busyLanes = new Set<string>();
const laneWaiters = new Map<string, (() => void)[]>();
const pendingViewports = new Map<string, string>();
const viewportTimers = new Map<string, ReturnType<typeof setTimeout>>();
const viewportsInFlight = new Set<string>();
const closing = new Set<string>();
/** The designer text the store holds per project, when known; full saves write it back unchanged. */
const storedDesigners = new Map<string, string>();
const settledWaiters = new Map<string, (() => void)[]>();

export function rememberStoredDesigner(projectId: string, designerJson: string): void {
  storedDesigners.set(projectId, designerJson);
}

function waitForIdle(): Promise<void> {
  return new Promise((resolve) => {
    const idle = (globalThis as { requestIdleCallback?: (cb: () => void, options: { timeout: number }) => number })
      .requestIdleCallback;
    if (typeof idle === 'function') idle(() => resolve(), { timeout: saveTiming.idleTimeoutMs });
    else setTimeout(resolve, saveTiming.idleFallbackMs);
  });
}

function clearTimer(timers: Map<string, ReturnType<typeof setTimeout>>, id: string) {
  const timer = timers.get(id);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(id);
}

const isSettled = (id: string) => !busyLanes.has(id) && !pendingDocuments.has(id) && !debounceTimers.has(id);

function notifySettled(id: string) {
  if (!isSettled(id)) return;
  const waiters = settledWaiters.get(id) ?? [];
  settledWaiters.delete(id);
  waiters.forEach((w) => w());
}

/** True while the project has an edit waiting for its timer, or a save with the host. */
export const hasUnsettledSave = (projectId: string) => !isSettled(projectId);

/** Resolves once the project has no save pending or with the host (a save that fails counts as done). */
export function whenProjectSaved(projectId: string): Promise<void> {
  if (isSettled(projectId)) return Promise.resolve();
  return new Promise((resolve) => {
    const list = settledWaiters.get(projectId) ?? [];
    list.push(resolve);
    settledWaiters.set(projectId, list);
  });
}

/** Takes the project's lane; answers false when another save holds it. */
function takeLane(id: string): boolean {
  if (busyLanes.has(id)) return false;
  busyLanes.add(id);
  return true;
}

function releaseLane(id: string) {
  busyLanes.delete(id);
  const waiters = laneWaiters.get(id);
  const next = waiters?.shift();
  if (waiters && waiters.length === 0) laneWaiters.delete(id);
  if (next) {
    // An immediate save waiting for the lane goes first; it was asked for before any newer queued document.
    busyLanes.add(id);
    next();
    return;
  }
  if (!closing.has(id) && pendingDocuments.has(id)) void runQueued(id, false);
  notifySettled(id);
}

function laneFree(id: string): Promise<void> {
  if (takeLane(id)) return Promise.resolve();
  return new Promise((resolve) => {
    const list = laneWaiters.get(id) ?? [];
    list.push(resolve);
    laneWaiters.set(id, list);
  });
}

/**
 * A full save writes the designer document the store already holds (read once
 * when it is not known), so saving never replaces it with an empty one. With a
 * known designer the request leaves synchronously.
 */
function sendFull(doc: ProjectDocument, request: ReturnType<typeof buildSaveRequest>): Promise<void> {
  const known = storedDesigners.get(doc.id);
  if (known !== undefined) return projectCommands.upsertProjectRecordV2(fullSaveOf(doc, request, known));
  return projectCommands.getProjectRecord(doc.id).then((record) => {
    const designer = storedDesigners.get(doc.id) ?? record?.designerJson ?? '';
    storedDesigners.set(doc.id, designer);
    return projectCommands.upsertProjectRecordV2(fullSaveOf(doc, request, designer));
  });
}

/** Sends the delta with the documents that travel with it; the stored designer document is left as it is. */
function sendDelta(request: ReturnType<typeof buildSaveRequest> & { delta: NonNullable<ReturnType<typeof buildSaveRequest>['delta']> }) {
  return projectCommands.upsertProjectDelta({
    ...request.delta,
    viewportJson: request.viewportJson,
    historyJson: request.historyJson,
    decisionRecordsJson: request.decisionRecordsJson,
    operationReceiptsJson: request.operationReceiptsJson,
  });
}

/** Step 3 of a queued save: take the pending document and send it, unless closing or busy. */
async function runQueued(id: string, atOnce: boolean): Promise<void> {
  if (closing.has(id) || !takeLane(id)) return;
  const doc = pendingDocuments.get(id);
  pendingDocuments.delete(id);
  if (!doc) {
    releaseLane(id);
    return;
  }
  try {
    if (!atOnce) await waitForIdle();
    if (closing.has(id)) return;
    const request = buildSaveRequest(doc);
    if (request.delta) {
      try {
        // A queued save has no designer state of its own, so the stored one stays.
        await sendDelta({ ...request, delta: request.delta });
        return;
      } catch {
        // A failed delta is sent again in full.
      }
    } else {
      setDeltaBaseline(id, request.nodes, request.edges);
    }
    await sendFull(doc, request);
  } catch {
    // Failures are not reported; the next save is a full one.
    discardDeltaBaseline(id);
  } finally {
    releaseLane(id);
  }
}

export interface QueueOptions {
  immediate?: boolean;
  debounceMs?: number;
}

export function queueProjectPersist(doc: ProjectDocument, options: QueueOptions = {}): void {
  const id = doc.id;
  cancelViewportPersist(id);
  closing.delete(id);
  pendingDocuments.set(id, doc);
  clearTimer(debounceTimers, id);
  const delay = options.immediate ? 0 : (options.debounceMs ?? saveTiming.projectDebounceMs);
  if (delay <= 0) {
    void runQueued(id, true);
    return;
  }
  debounceTimers.set(
    id,
    setTimeout(() => {
      debounceTimers.delete(id);
      void runQueued(id, false);
    }, delay),
  );
}

/** Saves at once and resolves when the host has stored it; rejects with the host's text. */
export async function persistProjectNow(doc: ProjectDocument): Promise<void> {
  const id = doc.id;
  clearTimer(debounceTimers, id);
  pendingDocuments.delete(id);
  cancelViewportPersist(id);
  await laneFree(id);
  try {
    const request = buildSaveRequest(doc);
    if (request.delta) {
      await sendDelta({ ...request, delta: request.delta });
    } else {
      await sendFull(doc, request);
      setDeltaBaseline(id, request.nodes, request.edges);
    }
  } catch (error) {
    discardDeltaBaseline(id);
    throw error;
  } finally {
    releaseLane(id);
  }
}

export function queueViewportPersist(projectId: string, viewport: { x: number; y: number; zoom: number }): void {
  closing.delete(projectId);
  pendingViewports.set(projectId, JSON.stringify({ x: viewport.x, y: viewport.y, zoom: viewport.zoom }));
  clearTimer(viewportTimers, projectId);
  viewportTimers.set(
    projectId,
    setTimeout(() => {
      viewportTimers.delete(projectId);
      sendViewport(projectId);
    }, saveTiming.viewportDebounceMs),
  );
}

function sendViewport(id: string): void {
  if (closing.has(id) || viewportsInFlight.has(id)) return;
  const text = pendingViewports.get(id);
  if (text === undefined) return;
  pendingViewports.delete(id);
  viewportsInFlight.add(id);
  projectCommands
    .updateProjectViewportRecord(id, text)
    .catch(() => undefined)
    .finally(() => {
      viewportsInFlight.delete(id);
      if (!closing.has(id) && pendingViewports.has(id)) sendViewport(id);
    });
}

export function cancelViewportPersist(projectId: string): void {
  clearTimer(viewportTimers, projectId);
  pendingViewports.delete(projectId);
}

/** Deletes the record once no save of it is with the host; gives up after the retries. */
export function deleteProjectWhenIdle(projectId: string): Promise<void> {
  closing.add(projectId);
  clearTimer(debounceTimers, projectId);
  pendingDocuments.delete(projectId);
  cancelViewportPersist(projectId);
  notifySettled(projectId);
  return new Promise((resolve) => {
    let retries = 0;
    const attempt = () => {
      if (busyLanes.has(projectId) || viewportsInFlight.has(projectId)) {
        if (retries >= saveTiming.deleteRetries) {
          closing.delete(projectId);
          resolve();
          return;
        }
        retries++;
        setTimeout(attempt, saveTiming.deleteRetryMs);
        return;
      }
      projectCommands
        .deleteProjectRecord(projectId)
        .catch(() => undefined)
        .finally(() => {
          closing.delete(projectId);
          resolve();
        });
    };
    attempt();
  });
}

/** Forgets every pending save and timer (tests start each case from a clean page). */
export function resetSaveEngine(): void {
  for (const timer of [...debounceTimers.values(), ...viewportTimers.values()]) clearTimeout(timer);
  for (const map of [pendingDocuments, debounceTimers, pendingViewports, viewportTimers, laneWaiters, storedDesigners, settledWaiters]) map.clear();
  for (const set of [busyLanes, viewportsInFlight, closing]) set.clear();
}
