// The save engine: debounced, idle-time saves of the open project, sent as a
// delta when the baseline allows and in full otherwise, plus viewport-only saves
// and deletion once idle. All state is per project, one lane each, and lives
// with the page.
//
// Project saves, per project (queued and immediate saves share one lane):
//   idle      --queue-->            pending (timer, or at once when immediate)
//   pending   --timer/at once-->    running (unless closing, or the lane is busy)
//   running   --host answered-->    idle, or running again for a newer pending
//                                   document (through the idle wait)
//   immediate --lane free-->        running (it takes the lane like any save)
//   leaving   --at once-->          sent beside the lane (the page is going away)
// Otherwise at most one save of a project is with the host at any time, so saves
// land in the order their documents were made. Viewport saves have their own lane.
// Each save is numbered as its request leaves, so the host runs a save sent while
// leaving after the one the lane still holds, whichever arrives first.
//
// The undo history's text holds a whole snapshot of the canvas, so a queued
// delta leaves a changed history out while edits go on (the media pool it
// stores must stay the one the store holds); it follows once edits pause, or
// after a longest delay. Immediate, leaving and full saves carry it whenever
// the store's copy is not the document's.
import { projectCommands, whileLeavingPage } from '../../shell/host';
import { whenIdle } from '../idle';
import type { ProjectDocument } from '../projects/document';
import type { ProjectDeltaPayload, SaveOrder } from '../../shell/host';
import type { GraphSnapshot } from '../model/types';
import type { ProjectHistory } from '../projects/document';
import { discardDeltaBaseline, hasDeltaBaseline, setDeltaBaseline } from './fingerprint';
import { buildSaveRequest, fullSaveOf, pooledDocument, type PooledDocument, type SaveRequest } from './record';
import { ignore } from '../../shell/errors';
import { noteSaveFailed, noteSaveStored, resetSaveStatus } from './saveStatus';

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
  /** A history left out of queued saves follows once edits pause this long... */
  historySettleMs: 1000,
  /** ...or with the first queued save this long after it was first left out. */
  historyMaxDeferMs: 8000,
  /** A queued save gives the page its turn after this much work, so a key typed meanwhile waits no longer. */
  sliceBudgetMs: 3,
};

/** The designer document older releases wrote with every queued save; it means "nothing stored". */
export const placeholderDesignerJson = '{"activeDomain":"","selections":{},"expandedAdvanced":false}';

type Timer = ReturnType<typeof setTimeout>;

/** Everything the engine knows of one project. */
interface Lane {
  /** The newest document waiting to be saved. */
  pending?: ProjectDocument;
  debounce?: Timer;
  /** A save of the project is with the host. */
  busy: boolean;
  /** Immediate saves waiting for the lane, in the order they were asked for. */
  laneWaiters: (() => void)[];
  /** Saves sent as the page went away, counted; a queued save taken before one of them gives way to it. */
  leaves: number;
  leavingInFlight: number;
  /** The document of the latest of those saves. */
  leavingDoc?: ProjectDocument;
  pendingViewport?: string;
  viewportTimer?: Timer;
  viewportInFlight: boolean;
  /** The project is being deleted: nothing more is sent. */
  closing: boolean;
  /** The designer text the store holds, when known; full saves write it back unchanged. */
  storedDesigner?: string;
  settledWaiters: (() => void)[];
  /** The history and media pool the store holds, as this page last sent them; unset when unknown. */
  stored?: { history: ProjectHistory | undefined; pool: string[] };
  /** When a queued save first left the document's history out; unset while the store has it. */
  historyBehindSince?: number;
  /** The newest document saved without its history, and the timer that sends that history. */
  historyDoc?: ProjectDocument;
  historyTimer?: Timer;
  /** The next queued save is the history's own (an empty delta carrying it). */
  historyFlushDue: boolean;
}

const lanes = new Map<string, Lane>();

const newSaveSession = () => globalThis.crypto?.randomUUID?.() ?? `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
let saveSession = newSaveSession();
const saveSequences = new Map<string, number>();

/** The order of a save whose request leaves now; every order taken is sent. */
function nextSaveOrder(projectId: string): SaveOrder {
  const sequence = (saveSequences.get(projectId) ?? 0) + 1;
  saveSequences.set(projectId, sequence);
  return { session: saveSession, sequence };
}

function laneOf(id: string): Lane {
  let lane = lanes.get(id);
  if (!lane) lanes.set(id, (lane = { busy: false, laneWaiters: [], leaves: 0, leavingInFlight: 0, viewportInFlight: false, closing: false, settledWaiters: [], historyFlushDue: false }));
  return lane;
}

export function rememberStoredDesigner(projectId: string, designerJson: string): void {
  laneOf(projectId).storedDesigner = designerJson;
}

function waitForIdle(): Promise<void> {
  return new Promise((resolve) => whenIdle(() => resolve(), { timeoutMs: saveTiming.idleTimeoutMs, fallbackMs: saveTiming.idleFallbackMs }));
}

function clearDebounce(lane: Lane) {
  if (lane.debounce !== undefined) clearTimeout(lane.debounce);
  lane.debounce = undefined;
}

const isSettled = (lane: Lane) =>
  !lane.busy && lane.leavingInFlight === 0 && !lane.pending && lane.debounce === undefined && lane.historyTimer === undefined;

function clearHistoryTimer(lane: Lane) {
  if (lane.historyTimer !== undefined) clearTimeout(lane.historyTimer);
  lane.historyTimer = undefined;
}

/** After a failed save nothing is known of what the store holds: the next save goes whole, history included. */
function forgetStored(id: string, lane: Lane) {
  discardDeltaBaseline(id);
  lane.stored = undefined;
  lane.historyBehindSince = undefined;
  lane.historyDoc = undefined;
  clearHistoryTimer(lane);
}

const sameList = <T>(a: readonly T[], b: readonly T[]) => a.length === b.length && a.every((v, i) => v === b[i]);
const sameSnapshots = (a: readonly GraphSnapshot[] = [], b: readonly GraphSnapshot[] = []) =>
  a.length === b.length && a.every((v, i) => v === b[i] || (v.nodes === b[i]!.nodes && v.edges === b[i]!.edges));

/** The same undo steps (snapshots hold the store's lists, so comparing those is enough). */
function sameHistory(a: ProjectHistory | undefined, b: ProjectHistory | undefined): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  return a.agentChange === b.agentChange && sameSnapshots(a.past, b.past) && sameSnapshots(a.future, b.future);
}

/**
 * What a delta does with the document's history: carries it when the media
 * pool changed (the nodes refer to it by index) or the store's copy differs;
 * a queued save may put a changed history off until it is due.
 */
function historyPlan(lane: Lane, doc: ProjectDocument, request: Pick<SaveRequest, 'pool'>, deferrable: boolean): 'carry' | 'stored' | 'defer' {
  if (!lane.stored || !sameList(lane.stored.pool, request.pool)) return 'carry';
  if (sameHistory(lane.stored.history, doc.history)) return 'stored';
  if (!deferrable) return 'carry';
  const now = Date.now();
  return now - (lane.historyBehindSince ?? now) >= saveTiming.historyMaxDeferMs ? 'carry' : 'defer';
}

/** The page's next idle moment (or, where it has none, its next task); the save waits no longer than its idle wait. */
const nextIdleTime = () => new Promise<IdleDeadline | undefined>((resolve) => whenIdle(resolve, { timeoutMs: saveTiming.idleTimeoutMs, fallbackMs: 0 }));

/** A key or click waits behind the running script (where the page can tell). */
const inputWaiting = () => (globalThis.navigator as { scheduling?: { isInputPending?: () => boolean } } | undefined)?.scheduling?.isInputPending?.() === true;

/**
 * Runs the steps in the page's idle moments, each slice ending with its moment, after the slice budget, or
 * as soon as input waits, so a key typed meanwhile is not held; once more at the end (the work before the
 * steps counts too). False when the project is closing or a save sent while the page went away overtook
 * this one meanwhile.
 */
async function inSlices(steps: Iterable<void>, lane: Lane, overtaken: () => boolean): Promise<boolean> {
  let sliceEnd = performance.now() + saveTiming.sliceBudgetMs;
  const due = () => !lane.closing && !overtaken();
  const nextSlice = async () => {
    const idle = await nextIdleTime();
    const left = idle && !idle.didTimeout ? idle.timeRemaining() : saveTiming.sliceBudgetMs;
    sliceEnd = performance.now() + Math.min(left, saveTiming.sliceBudgetMs);
    return due();
  };
  for (const _ of steps) {
    if (performance.now() < sliceEnd && !inputWaiting()) continue;
    if (!(await nextSlice())) return false;
  }
  return nextSlice();
}

function historyStored(lane: Lane, doc: ProjectDocument, request: Pick<SaveRequest, 'pool'>) {
  lane.stored = { history: doc.history, pool: request.pool };
  historyCaughtUp(lane);
}

/** The document's history is the one the store holds after all (an edit was undone): nothing is left to send. */
function historyCaughtUp(lane: Lane) {
  lane.historyBehindSince = undefined;
  lane.historyDoc = undefined;
  clearHistoryTimer(lane);
}

/** The history left out follows once the project's edits pause. */
function historyLeftOut(id: string, lane: Lane, doc: ProjectDocument) {
  lane.historyDoc = doc;
  armHistoryTimer(id, lane);
}

/**
 * An edit of the project's canvas, seen before its save is queued (the canvas
 * waits for a pause of its own first): the history's own save waits again.
 */
export function noteProjectEdit(projectId: string): void {
  const lane = lanes.get(projectId);
  if (lane?.historyTimer !== undefined) armHistoryTimer(projectId, lane);
}

function armHistoryTimer(id: string, lane: Lane) {
  clearHistoryTimer(lane);
  lane.historyTimer = setTimeout(() => {
    lane.historyTimer = undefined;
    const pending = lane.historyDoc;
    if (pending && !lane.closing && !lane.pending && lane.debounce === undefined) {
      lane.pending = pending;
      lane.historyFlushDue = true;
      void runQueued(id, false);
    }
    notifySettled(lane);
  }, saveTiming.historySettleMs);
}

function notifySettled(lane: Lane) {
  if (!isSettled(lane)) return;
  const waiters = lane.settledWaiters;
  lane.settledWaiters = [];
  waiters.forEach((w) => w());
}

/** True while the project has an edit waiting for its timer, or a save with the host. */
export function hasUnsettledSave(projectId: string): boolean {
  const lane = lanes.get(projectId);
  return lane !== undefined && !isSettled(lane);
}

/** Resolves once the project has no save pending or with the host (a save that fails counts as done). */
export function whenProjectSaved(projectId: string): Promise<void> {
  const lane = laneOf(projectId);
  if (isSettled(lane)) return Promise.resolve();
  return new Promise((resolve) => lane.settledWaiters.push(resolve));
}

/** Takes the project's lane; answers false when another save holds it. */
function takeLane(lane: Lane): boolean {
  if (lane.busy) return false;
  lane.busy = true;
  return true;
}

function releaseLane(id: string, lane: Lane) {
  lane.busy = false;
  const next = lane.laneWaiters.shift();
  if (next) {
    // An immediate save waiting for the lane goes first; it was asked for before any newer queued document.
    lane.busy = true;
    next();
    return;
  }
  if (!lane.closing && lane.pending) void runQueued(id, false);
  notifySettled(lane);
}

function laneFree(lane: Lane): Promise<void> {
  if (takeLane(lane)) return Promise.resolve();
  return new Promise((resolve) => lane.laneWaiters.push(resolve));
}

/**
 * A full save writes the designer document the store already holds (read once
 * when it is not known), so saving never replaces it with an empty one. With a
 * known designer the request leaves synchronously.
 */
function sendFull(doc: ProjectDocument, request: SaveRequest): Promise<void> {
  const lane = laneOf(doc.id);
  const sent =
    lane.storedDesigner !== undefined
      ? projectCommands.upsertProjectRecordV2(fullSaveOf(doc, request, lane.storedDesigner), nextSaveOrder(doc.id))
      : projectCommands.getProjectRecord(doc.id).then((record) => {
          const designer = lane.storedDesigner ?? record?.designerJson ?? '';
          lane.storedDesigner = designer;
          return projectCommands.upsertProjectRecordV2(fullSaveOf(doc, request, designer), nextSaveOrder(doc.id));
        });
  return sent.then(() => {
    historyStored(lane, doc, request);
    noteSaveStored(doc.id);
  });
}

type HistoryRule = 'when-changed' | 'deferrable';

/**
 * Sends the delta with the documents that travel with it (the history as the
 * rule allows); the stored designer document is left as it is.
 */
function sendDelta(doc: ProjectDocument, request: SaveRequest, delta: ProjectDeltaPayload, rule: HistoryRule): Promise<void> {
  const lane = laneOf(doc.id);
  const plan = historyPlan(lane, doc, request, rule === 'deferrable');
  if (plan === 'defer') lane.historyBehindSince ??= Date.now();
  return projectCommands
    .upsertProjectDelta({
      ...delta,
      viewportJson: request.viewportJson,
      ...(plan === 'carry' ? { historyJson: request.historyText() } : {}),
      decisionRecordsJson: request.decisionRecordsJson,
      operationReceiptsJson: request.operationReceiptsJson,
    }, nextSaveOrder(doc.id))
    .then(() => {
      if (plan === 'carry') historyStored(lane, doc, request);
      else if (plan === 'defer') historyLeftOut(doc.id, lane, doc);
      else historyCaughtUp(lane);
      noteSaveStored(doc.id);
    });
}

/** The history of the document the store holds, sent on its own in an empty delta. */
function sendHistoryOnly(doc: ProjectDocument, request: PooledDocument): Promise<void> {
  const lane = laneOf(doc.id);
  return projectCommands
    .upsertProjectDelta(
      { projectId: doc.id, updatedAt: doc.updatedAt, nodeCount: doc.nodes.length, nodeDeltas: [], edgeDeltas: [], historyJson: request.historyText() },
      nextSaveOrder(doc.id),
    )
    .then(() => {
      historyStored(lane, doc, request);
      noteSaveStored(doc.id);
    });
}

/** Step 3 of a queued save: take the pending document and send it, unless closing or busy. */
async function runQueued(id: string, atOnce: boolean): Promise<void> {
  const lane = laneOf(id);
  if (lane.closing || !takeLane(lane)) return;
  const doc = lane.pending;
  const historyFlush = lane.historyFlushDue;
  lane.pending = undefined;
  lane.historyFlushDue = false;
  if (!doc) {
    releaseLane(id, lane);
    return;
  }
  // A save sent as the page went away carries a newer document than this one.
  const leaves = lane.leaves;
  const overtaken = () => lane.leaves !== leaves;
  try {
    if (!atOnce) await waitForIdle();
    if (lane.closing || overtaken()) return;
    if (historyFlush) {
      // The graph is the one the store holds; only the history goes, never a node.
      if (!hasDeltaBaseline(id)) return;
      const pooled = pooledDocument(doc);
      if (!(await inSlices(pooled.historySteps(), lane, overtaken))) return;
      await sendHistoryOnly(doc, pooled);
      return;
    }
    const pooled = pooledDocument(doc);
    // A save waited for goes at once; a queued one does its work on the page in slices.
    if (!atOnce && !(await inSlices(historyPlan(lane, doc, pooled, true) === 'carry' ? pooled.historySteps() : [], lane, overtaken))) return;
    const request = buildSaveRequest(doc, pooled);
    if (request.delta) {
      try {
        // A queued save has no designer state of its own, so the stored one stays.
        await sendDelta(doc, request, request.delta, atOnce ? 'when-changed' : 'deferrable');
        return;
      } catch {
        // A failed delta is sent again in full.
      }
      if (overtaken()) {
        // The later save was a delta on top of this one: the newest document goes in full.
        await sendFull(lane.leavingDoc!, withFreshBaseline(lane.leavingDoc!));
        return;
      }
    } else {
      setDeltaBaseline(id, request.nodes, request.edges);
    }
    await sendFull(doc, request);
  } catch (error) {
    // Shown until a later save succeeds; the next save is a full one.
    noteSaveFailed(id, error);
    forgetStored(id, lane);
  } finally {
    releaseLane(id, lane);
  }
}

/** The request of a full save, the baseline set to it. */
function withFreshBaseline(doc: ProjectDocument): SaveRequest {
  discardDeltaBaseline(doc.id);
  const request = buildSaveRequest(doc);
  setDeltaBaseline(doc.id, request.nodes, request.edges);
  return request;
}

/**
 * The page is going away: sends the document at once, in a request that
 * outlives the page, without waiting for a save the lane holds (a queued save
 * not yet sent then gives way to this newer document). Should the page stay
 * and the save fail, the document is queued again in full.
 */
export function persistProjectWhileLeaving(doc: ProjectDocument): void {
  const id = doc.id;
  const lane = laneOf(id);
  if (lane.closing) return;
  clearDebounce(lane);
  lane.pending = undefined;
  cancelViewportPersist(id);
  lane.leaves++;
  lane.leavingDoc = doc;
  lane.leavingInFlight++;
  let sending: Promise<void> = Promise.resolve();
  whileLeavingPage(() => {
    const request = buildSaveRequest(doc);
    if (request.delta) {
      sending = sendDelta(doc, request, request.delta, 'when-changed');
    } else {
      setDeltaBaseline(id, request.nodes, request.edges);
      sending = sendFull(doc, request);
    }
  });
  sending
    .catch((error: unknown) => {
      noteSaveFailed(id, error);
      forgetStored(id, lane);
      if (lane.closing || lane.pending) return;
      lane.pending = doc;
      void runQueued(id, false);
    })
    .finally(() => {
      lane.leavingInFlight--;
      notifySettled(lane);
    });
}

export interface QueueOptions {
  immediate?: boolean;
  debounceMs?: number;
}

export function queueProjectPersist(doc: ProjectDocument, options: QueueOptions = {}): void {
  const id = doc.id;
  const lane = laneOf(id);
  cancelViewportPersist(id);
  lane.closing = false;
  lane.pending = doc;
  lane.historyFlushDue = false;
  clearDebounce(lane);
  // A new edit puts the history's own save off again.
  clearHistoryTimer(lane);
  const delay = options.immediate ? 0 : (options.debounceMs ?? saveTiming.projectDebounceMs);
  if (delay <= 0) {
    void runQueued(id, true);
    return;
  }
  lane.debounce = setTimeout(() => {
    lane.debounce = undefined;
    void runQueued(id, false);
  }, delay);
}

/** Saves at once and resolves when the host has stored it; rejects with the host's text. */
export async function persistProjectNow(doc: ProjectDocument): Promise<void> {
  const id = doc.id;
  const lane = laneOf(id);
  clearDebounce(lane);
  lane.pending = undefined;
  cancelViewportPersist(id);
  await laneFree(lane);
  try {
    const request = buildSaveRequest(doc);
    if (request.delta) {
      await sendDelta(doc, request, request.delta, 'when-changed');
    } else {
      await sendFull(doc, request);
      setDeltaBaseline(id, request.nodes, request.edges);
    }
  } catch (error) {
    noteSaveFailed(id, error);
    forgetStored(id, lane);
    throw error;
  } finally {
    releaseLane(id, lane);
  }
}

export function queueViewportPersist(projectId: string, viewport: { x: number; y: number; zoom: number }): void {
  const lane = laneOf(projectId);
  lane.closing = false;
  lane.pendingViewport = JSON.stringify({ x: viewport.x, y: viewport.y, zoom: viewport.zoom });
  if (lane.viewportTimer !== undefined) clearTimeout(lane.viewportTimer);
  lane.viewportTimer = setTimeout(() => {
    lane.viewportTimer = undefined;
    sendViewport(projectId);
  }, saveTiming.viewportDebounceMs);
}

function sendViewport(id: string): void {
  const lane = laneOf(id);
  if (lane.closing || lane.viewportInFlight) return;
  const text = lane.pendingViewport;
  if (text === undefined) return;
  lane.pendingViewport = undefined;
  lane.viewportInFlight = true;
  projectCommands
    .updateProjectViewportRecord(id, text)
    .catch(ignore('the next viewport change saves again'))
    .finally(() => {
      lane.viewportInFlight = false;
      if (!lane.closing && lane.pendingViewport !== undefined) sendViewport(id);
    });
}

export function cancelViewportPersist(projectId: string): void {
  const lane = laneOf(projectId);
  if (lane.viewportTimer !== undefined) clearTimeout(lane.viewportTimer);
  lane.viewportTimer = undefined;
  lane.pendingViewport = undefined;
}

/** Deletes the record once no save of it is with the host; gives up after the retries. */
export function deleteProjectWhenIdle(projectId: string): Promise<void> {
  const lane = laneOf(projectId);
  lane.closing = true;
  clearDebounce(lane);
  clearHistoryTimer(lane);
  lane.pending = undefined;
  cancelViewportPersist(projectId);
  notifySettled(lane);
  return new Promise((resolve) => {
    let retries = 0;
    const attempt = () => {
      if (lane.busy || lane.leavingInFlight > 0 || lane.viewportInFlight) {
        if (retries >= saveTiming.deleteRetries) {
          lane.closing = false;
          resolve();
          return;
        }
        retries++;
        setTimeout(attempt, saveTiming.deleteRetryMs);
        return;
      }
      projectCommands
        .deleteProjectRecord(projectId)
        .catch(ignore('the project was already closing'))
        .finally(() => {
          lane.closing = false;
          resolve();
        });
    };
    attempt();
  });
}

/** Forgets every pending save and timer (tests start each case from a clean page). */
export function resetSaveEngine(): void {
  for (const lane of lanes.values()) {
    clearDebounce(lane);
    clearHistoryTimer(lane);
    if (lane.viewportTimer !== undefined) clearTimeout(lane.viewportTimer);
  }
  lanes.clear();
  resetSaveStatus();
  saveSession = newSaveSession();
  saveSequences.clear();
}
