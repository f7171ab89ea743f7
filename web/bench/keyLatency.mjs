// Keystroke latency as a user feels it: from the key event's own time (so a key
// that waits behind a busy main thread counts its wait) to the first animation
// frame after the page shows the key's text. The typing benchmarks share it.
// With a trace, each key that missed 16 ms is told apart by what ran on the
// renderer's main thread between its key event and its frame.
import { traceEvents } from './frameTrace.mjs';

/**
 * Runs in the page: times each keydown on the field to the first frame after `window.__keyShown(stage)` is
 * called for it; the bench's own watchers call it once the page shows the key's text, per stage ('shown' is
 * the headline one, others are reported beside it).
 */
export function installKeyClock(page, fieldSelector) {
  return page.evaluate((selector) => {
    const field = document.querySelector(selector);
    window.__keys = [];
    field.addEventListener(
      'keydown',
      (event) => {
        // The event's time is when the browser took the key, before any task it waited behind.
        window.__keys.push({ index: window.__keys.length, event: event.timeStamp, handled: performance.now(), stages: {} });
        performance.mark(`key-${window.__keys.length - 1}`);
      },
      true,
    );
    window.__keyShown = (stage = 'shown') => {
      const key = window.__keys.at(-1);
      if (!key || key.stages[stage]) return;
      const reached = (key.stages[stage] = { at: performance.now() });
      requestAnimationFrame(() => (reached.frame = performance.now()));
    };
  }, fieldSelector);
}

export const readKeys = (page, stage = 'shown') =>
  page.evaluate((name) => window.__keys.filter((k) => k.stages[name]?.frame !== undefined), stage);

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))] ?? NaN;
  const round = (v) => Number(v.toFixed(1));
  return { medianMs: round(at(0.5)), p95Ms: round(at(0.95)), maxMs: round(sorted.at(-1) ?? NaN), within16Ms: sorted.filter((v) => v <= 16).length };
}

/** Median, 95th percentile, longest and keys within 16 ms from the key event to the frame after each stage. */
export function summariseKeys(keys, extraStages = []) {
  const frameOf = (k, stage = 'shown') => k.stages[stage]?.frame;
  return {
    keystrokes: keys.length,
    ...stats(keys.map((k) => frameOf(k) - k.event)),
    // Before the key's handler ran: the wait behind whatever held the main thread.
    waitBeforeHandlerMedianMs: stats(keys.map((k) => k.handled - k.event)).medianMs,
    // The measure of earlier runs: from the key's handler, not its event.
    fromHandler: stats(keys.map((k) => frameOf(k) - k.handled)),
    ...Object.fromEntries(extraStages.map((stage) => [stage, stats(keys.filter((k) => frameOf(k, stage) !== undefined).map((k) => frameOf(k, stage) - k.event))])),
  };
}

export const traceCategories = 'devtools.timeline,disabled-by-default-devtools.timeline,blink.user_timing,v8,toplevel';

/**
 * What ran on the main thread between each slow key's event and its frame, by kind of task, and the tasks
 * over 16 ms while typing; printed to stderr.
 */
export function explainSlowKeys(events, keys, limitMs = 16) {
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  if (!main) return;
  const mine = events.filter((e) => e.pid === main.pid && e.tid === main.tid);
  const marks = new Map(mine.filter((e) => e.name.startsWith('key-') && e.cat?.includes('user_timing')).map((e) => [Number(e.name.slice(4)), e.ts]));
  const slices = mine.filter((e) => e.ph === 'X' && e.dur !== undefined);
  const tasks = slices.filter((e) => e.name === 'ThreadControllerImpl::RunTask');
  const inside = (task, name) => slices.some((e) => e.name === name && e.ts >= task.ts && e.ts + e.dur <= task.ts + task.dur);
  const kindOf = (task) => {
    const source = task.args?.src_func ?? '';
    if (source.includes('BeginMainFrame')) return 'frame';
    if (source.includes('PostTaskToMainThread') || inside(task, 'WebFrameWidgetImpl::HandleInputEvent')) return 'input';
    if (/GC|Marking|Sweep|Scaveng/i.test(source) || inside(task, 'MajorGC') || inside(task, 'MinorGC')) return 'gc';
    if (task.args?.src_file?.includes('autofill')) return 'browser form filling';
    if (inside(task, 'FireIdleCallback')) return 'idle callback';
    if (inside(task, 'TimerFire')) return 'timer';
    return source || 'other';
  };
  // Thread (CPU) time holds under load where wall time does not.
  const typing = [...marks.values()];
  const during = tasks.filter((t) => t.ts >= Math.min(...typing) && t.ts <= Math.max(...typing) + 50_000);
  const cpuOf = (task) => (task.tdur ?? task.dur) / 1000;
  const cpuByKind = new Map();
  const long = new Map();
  for (const task of during) {
    cpuByKind.set(kindOf(task), (cpuByKind.get(kindOf(task)) ?? 0) + cpuOf(task));
    if (cpuOf(task) > 8) long.set(kindOf(task), [...(long.get(kindOf(task)) ?? []), cpuOf(task).toFixed(1)]);
  }
  const inputCpu = during.filter((t) => kindOf(t) === 'input' && cpuOf(t) > 1).map(cpuOf);
  const perKey = [...cpuByKind].map(([k, ms]) => [k, ms / typing.length]).filter(([, ms]) => ms >= 0.1).sort((a, b) => b[1] - a[1]);
  const { medianMs, p95Ms, maxMs } = stats(inputCpu);
  console.error(`main-thread CPU per key (ms): ${perKey.map(([k, ms]) => `${k} ${ms.toFixed(2)}`).join(', ')}; the key's own tasks: median ${medianMs}, p95 ${p95Ms}, longest ${maxMs}`);
  console.error(`tasks over 8 ms of CPU while typing: ${[...long].map(([k, list]) => `${k} ${list.join(' ')}`).join('; ') || 'none'}`);
  const collections = (name) => slices.filter((e) => e.name === name && e.ts >= Math.min(...typing) && e.ts <= Math.max(...typing) + 50_000);
  const gcLine = (name) => `${collections(name).length} ${name} (${collections(name).reduce((ms, e) => ms + e.dur / 1000, 0).toFixed(1)} ms)`;
  console.error(`garbage collections while typing: ${gcLine('MinorGC')}, ${gcLine('MajorGC')}`);
  const totals = new Map();
  const lines = [];
  keys.forEach((key) => {
    const i = key.index;
    const total = key.stages.shown.frame - key.event;
    const at = marks.get(i);
    if (total <= limitMs || at === undefined) return;
    const from = at - (key.handled - key.event) * 1000;
    const to = at + (key.stages.shown.frame - key.handled) * 1000;
    const parts = new Map();
    for (const task of tasks) {
      const overlap = Math.min(to, task.ts + task.dur) - Math.max(from, task.ts);
      if (overlap > 50) parts.set(kindOf(task), (parts.get(kindOf(task)) ?? 0) + overlap / 1000);
    }
    for (const [kind, ms] of parts) totals.set(kind, (totals.get(kind) ?? 0) + ms);
    lines.push(`  key ${i}: ${total.toFixed(1)} ms: ${[...parts].sort((a, b) => b[1] - a[1]).map(([k, ms]) => `${k} ${ms.toFixed(1)}`).join(', ')}`);
  });
  console.error(`keys over ${limitMs} ms (${lines.length}): main-thread time between key and frame, by task\n${lines.join('\n')}`);
  if (lines.length) console.error(`  all of them: ${[...totals].sort((a, b) => b[1] - a[1]).map(([k, ms]) => `${k} ${ms.toFixed(1)}`).join(', ')}`);
}

/** Types `count` keys into the focused field at a typist's pace (one every 60 ms). */
export async function typeKeys(page, count) {
  for (let i = 0; i < count; i++) {
    await page.keyboard.type('a');
    await page.waitForTimeout(60);
  }
}

/** Runs `drive` under a trace of the renderer (kept in $VZ_TRACE_OUT when set; $VZ_TRACE_CATS replaces the categories). */
export async function traceWhile(page, drive) {
  const [, events] = await traceEvents(page, drive, process.env.VZ_TRACE_CATS ?? traceCategories);
  if (process.env.VZ_TRACE_OUT) (await import('node:fs')).writeFileSync(process.env.VZ_TRACE_OUT, JSON.stringify(events));
  return events;
}
