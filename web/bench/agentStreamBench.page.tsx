// The streaming benchmark's page side, loaded into the served host's own page
// (same origin, so the real channel reaches the host): a thread of finished
// turns drawn by the panel's turn list from the live-stream store, and one
// running turn whose model call streams through the host from the loopback
// platform into the store, as the panel's turns do.
// Each streamed text carries the time the platform wrote it; the page takes the
// time the text is in the document and the frame that shows it has run.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';

import { liveStreamStore } from '../agent/panel';
import { AgentTimelineList } from '../agent/panel/timeline/AgentTimelineList';
import { liveDeltaBus } from '../agent/runtime/model/liveDeltas';
import { MainBrainModelClient } from '../agent/runtime/model/modelClient';
import type { TurnSummary } from '../agent/runtime/thread/turnSummaries';
import { initI18n, languageStorageKey } from '../shell/i18n';
import { writeText } from '../shell/storage/localStore';
import { textParts } from '../textParts';

export interface StreamBenchOptions {
  finishedTurns: number;
  model: string;
  projectId: string;
  threadId: string;
  turnId: string;
}

export interface StreamBenchResult {
  /** Chunk written (at the host) to its text drawn. */
  delays: number[];
  /** When each of those was drawn, in milliseconds since the stream started. */
  delayTimes: number[];
  /** When each frame ran, in milliseconds since the stream started. */
  frameTimes: number[];
  /** Chunk written to its delta on the page's live-delta bus. */
  arrivals: number[];
  /** Delta on the bus to its text drawn. */
  drawing: number[];
  frames: number;
  frameGaps: number[];
  streamMs: number;
  mountMs: number;
  shownCharacters: number;
  /** Main-thread tasks over 50 ms while streaming: their count and summed length. */
  longTasks: number;
  longTaskMs: number;
  /** "answered", or the failure the turn ended with (a cap). */
  outcome: string;
}

const answerOf = (i: number) =>
  `Turn ${i} finished. Here is what changed:\n\n- The **storyboard** now has ${i % 9} frames\n- The poster prompt was revised for a warmer light\n\n` +
  `Next I can draft the shot list or generate the key frames. ${'The palette stays muted and the framing stays wide. '.repeat(4)}`;

function finishedTurn(i: number, startedAt: number): TurnSummary {
  return {
    turnId: `done-${i}`,
    userMessage: { id: `m-${i}`, text: `Request ${i}: make the next part of the storyboard with the same style`, createdAt: startedAt },
    process: [],
    final: { id: `f-${i}`, assignmentId: `f-${i}`, role: 'expression', state: 'visible', text: answerOf(i), textOccurredAt: startedAt + 4_000, occurredAt: startedAt + 4_000 },
    startedAt,
    endedAt: startedAt + 4_000,
    elapsedMs: 4_000,
    active: false,
    interrupted: false,
    interruptedByRestart: false,
    connectionUnavailable: false,
    processCollapsed: true,
    failureDiagnostics: [],
    artifacts: [],
    localExportFailures: [],
    toolFailures: [],
    executions: [{ id: `e-${i}`, occurredAt: startedAt + 3_000, kind: 'updated', targetIds: [`node-${i}`] }],
    mediaTasks: [],
  };
}

function finishedState(i: number) {
  return {
    turnId: `done-${i}`,
    text: answerOf(i),
    thinking: false,
    toolCallName: null,
    attemptEnded: true,
    endedReason: null,
    process: [
      { kind: 'thinking' as const, text: 'Reading the canvas and the storyboard before answering.' },
      { kind: 'tool' as const, toolCallId: `c-${i}`, name: 'read_canvas_facts', summary: '{"scope":"all"}', attemptSeq: 0, argumentsJson: '{"scope":"all"}' },
      { kind: 'text' as const, text: answerOf(i) },
    ],
    currentAttemptSeq: 0,
    received: { thinking: 1, reasoning: 1, text: 40, tool: 2, ended: 1 },
  };
}

const wallNow = () => performance.timeOrigin + performance.now();

async function run(options: StreamBenchOptions): Promise<StreamBenchResult> {
  writeText(languageStorageKey, 'en');
  await initI18n(textParts);
  const { projectId, threadId, turnId } = options;
  const base = Date.now() - options.finishedTurns * 60_000;
  const turns = Array.from({ length: options.finishedTurns }, (_, i) => finishedTurn(i, base + i * 60_000));
  liveStreamStore.mergeHydrated(
    projectId,
    turns.map((turn, i) => ({ turnId: turn.turnId, threadId, state: finishedState(i) })),
  );
  const running: TurnSummary = { ...finishedTurn(options.finishedTurns, Date.now()), turnId, active: true, final: undefined, endedAt: undefined, elapsedMs: undefined, executions: [] };
  turns.push(running);

  // The interface's own screen is taken away, so the frames measured are the timeline's.
  for (const child of [...document.body.children]) if (child instanceof HTMLElement) child.style.display = 'none';
  // The panel's place: a full-height column.
  const column = document.createElement('div');
  column.style.cssText = 'position:fixed;top:0;right:0;width:420px;height:100vh;overflow-y:auto;z-index:9999;display:flex;flex-direction:column;gap:12px;padding:12px;background:var(--bg, #fff)';
  document.body.append(column);
  const mountStart = performance.now();
  createRoot(column).render(createElement(AgentTimelineList, { projectId, projections: turns, busy: true }));
  // Mounted once the running turn is in the document and a frame has shown it.
  while (!column.querySelector(`[data-turn-id="${turnId}"]`)) await new Promise((resolve) => requestAnimationFrame(resolve));
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const mountMs = performance.now() - mountStart;
  column.scrollTop = column.scrollHeight;

  // The platform's first delta is "@<start>"; every later one the tenths of a millisecond since, in base 36.
  let streamStart = Number.NaN;
  const stampOf = (token: string) => (token.startsWith('@') ? Number(token.slice(1)) : streamStart + parseInt(token, 36) / 10);
  const arrivedAt = new Map<string, number>();
  const arrivals: number[] = [];
  const stopListening = liveDeltaBus.subscribe((delta) => {
    if (delta.kind !== 'text-delta' || delta.turnId !== turnId) return;
    const at = wallNow();
    for (const token of delta.text.split(/\s/).filter(Boolean)) {
      if (token.startsWith('@')) streamStart = Number(token.slice(1));
      const stamp = stampOf(token);
      // Filler (full stops) carries no time.
      if (!Number.isFinite(stamp)) continue;
      arrivedAt.set(token, at);
      arrivals.push(at - stamp);
    }
  });

  const delays: number[] = [];
  const delayTimes: number[] = [];
  const drawing: number[] = [];
  let seen = 0;
  let shownCharacters = 0;
  let answer: Element | null = null;
  const observer = new MutationObserver(() => {
    answer ??= column.querySelector(`[data-turn-id="${turnId}"] [data-stream-text="answer"]`);
    const shown = answer?.textContent ?? '';
    if (shown.length <= seen) return;
    const tokens = shown.slice(seen).split(/\s/).filter(Boolean);
    seen = shown.length;
    shownCharacters = shown.length;
    // A task queued now runs once the frame being prepared has been drawn.
    setTimeout(() => {
      const at = wallNow();
      for (const token of tokens) {
        if (!Number.isFinite(stampOf(token))) continue;
        delays.push(at - stampOf(token));
        delayTimes.push(performance.now() - started);
        const arrived = arrivedAt.get(token);
        if (arrived !== undefined) drawing.push(at - arrived);
      }
    }, 0);
  });
  observer.observe(column, { subtree: true, childList: true, characterData: true });

  let frames = 0;
  let started = performance.now();
  const frameGaps: number[] = [];
  const frameTimes: number[] = [];
  let last = performance.now();
  let counting = true;
  const tick = (at: number) => {
    if (!counting) return;
    frames += 1;
    frameGaps.push(at - last);
    frameTimes.push(at - started);
    last = at;
    requestAnimationFrame(tick);
  };

  let longTasks = 0;
  let longTaskMs = 0;
  const longTaskObserver = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      longTasks += 1;
      longTaskMs += entry.duration;
    }
  });
  longTaskObserver.observe({ type: 'longtask' });

  liveStreamStore.setActiveContext({ projectId, turnId, threadId });
  const directory = {
    find_chat_model: (id: string) => ({ id, providerId: 'quorin', agentToolProtocol: 'chat-completions', agentToolVerification: 'verified' }),
    provider_credential_status: () => ({ configured: true }),
    resolve_request_model: (model: { id: string }) => model.id,
    is_official_provider: () => false,
    active_provider_api_key: () => 'bench-key',
  };
  const client = new MainBrainModelClient({ directory: directory as never, turnId, attemptSeq: 0, idleTimeoutMs: 60_000 });
  started = performance.now();
  requestAnimationFrame((at) => {
    last = at;
    requestAnimationFrame(tick);
  });
  const outcome = await client
    .run({ modelId: options.model, systemInstruction: 'bench', messages: [{ role: 'user', content: 'go' }], tools: [] } as never, undefined, 180_000)
    .then(
      () => 'answered',
      (error: unknown) => `failed with ${error instanceof Error ? error.message : String(error)}`,
    );
  const streamMs = performance.now() - started;
  counting = false;
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
  observer.disconnect();
  longTaskObserver.disconnect();
  stopListening();
  return { delays, delayTimes, frameTimes, arrivals, drawing, frames, frameGaps, streamMs, mountMs, shownCharacters, longTasks, longTaskMs, outcome };
}

declare global {
  interface Window {
    runStreamBench?: (options: StreamBenchOptions) => Promise<StreamBenchResult>;
  }
}

window.runStreamBench = run;
