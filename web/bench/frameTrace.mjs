// Where a page's frames spend the main thread's time (the benchmarks' --trace runs): a Chromium trace around a
// drive, cut into frames at each main-thread frame start, and each frame's thread time (CPU, which holds better
// than wall time on a loaded machine) split by cause from the self time of the trace's events.

const causeOf = (name) => {
  if (/GC|Scavenge|MarkCompact|Sweep/.test(name)) return 'gc';
  if (/^(FunctionCall|EvaluateScript|FireAnimationFrame|TimerFire|EventDispatch|RunMicrotasks|V8\.|v8\.|ProfileCall|FireIdleCallback|XHR|ResourceReceivedData)/.test(name)) return 'script';
  if (/^(UpdateLayoutTree|RecalculateStyles|ScheduleStyleRecalculation|ParseAuthorStyleSheet|InvalidateLayout)/.test(name)) return 'style';
  if (/^(Layout|UpdateLayerTree|LayoutShift)/.test(name)) return 'layout';
  if (name === 'PrePaint') return 'prepaint';
  if (/^(Paint|PaintImage|Decode)/.test(name)) return 'paint';
  if (name === 'Layerize') return 'layerize';
  if (/^(Commit|UpdateLayer|CompositeLayers)/.test(name)) return 'commit';
  if (name === 'HitTest') return 'hittest';
  return 'other';
};
export const causes = ['script', 'gc', 'style', 'layout', 'prepaint', 'paint', 'layerize', 'commit', 'hittest', 'other'];

/** Self thread time of each main-thread event (ms), placed at its start: nested events leave their parents. */
function selfTimes(events) {
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  if (!main) return { slices: [], frameStarts: [] };
  const onMain = events.filter((e) => e.pid === main.pid && e.tid === main.tid);
  const spans = onMain.filter((e) => e.ph === 'X' && e.dur !== undefined).sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const slices = [];
  const stack = [];
  const close = (until) => {
    while (stack.length && stack[stack.length - 1].end <= until) stack.pop();
  };
  for (const e of spans) {
    close(e.ts);
    const own = { ts: e.ts, end: e.ts + e.dur, name: e.name, self: (e.tdur ?? e.dur) / 1000 };
    const parent = stack[stack.length - 1];
    if (parent) parent.self -= own.self;
    stack.push(own);
    slices.push(own);
  }
  const frameStarts = onMain.filter((e) => e.name === 'BeginMainThreadFrame' || (e.name === 'BeginFrame' && e.ph === 'I')).map((e) => e.ts);
  return { slices, frameStarts: [...new Set(frameStarts)].sort((a, b) => a - b) };
}

/**
 * Cuts a trace into frames and sums each frame's self thread time by cause. Returns every frame's
 * { ms (wall length), cpu, by } in order.
 */
export function framesOf(events) {
  const { slices, frameStarts } = selfTimes(events);
  const frames = [];
  for (let i = 0; i + 1 < frameStarts.length; i++) frames.push({ start: frameStarts[i], ms: (frameStarts[i + 1] - frameStarts[i]) / 1000, cpu: 0, by: Object.fromEntries(causes.map((c) => [c, 0])), names: new Map() });
  let at = 0;
  for (const s of slices) {
    while (at + 1 < frames.length && frames[at + 1].start <= s.ts) at++;
    const frame = frames[at];
    if (!frame || s.ts < frame.start || s.self <= 0) continue;
    frame.cpu += s.self;
    frame.by[causeOf(s.name)] += s.self;
    frame.names.set(s.name, (frame.names.get(s.name) ?? 0) + s.self);
  }
  return frames;
}

const fixed = (v) => v.toFixed(1).padStart(6);


/**
 * Prints the main thread's CPU by cause per second of the drive (the work, whatever the frame rate), the median
 * frame's CPU, and the heaviest frames with their heaviest events.
 */
export function printFrames(frames, label, budgetMs = 1000 / 60 + 2) {
  const seconds = frames.reduce((sum, f) => sum + f.ms, 0) / 1000 || 1;
  const sum = (list, pick) => list.reduce((total, f) => total + pick(f), 0);
  const long = frames.filter((f) => f.ms > budgetMs);
  const cpus = frames.map((f) => f.cpu).sort((a, b) => a - b);
  const row = (list) => causes.map((c) => fixed(sum(list, (f) => f.by[c]) / seconds)).join(' ');
  console.error(`frames ${label}: ${frames.length} frames in ${seconds.toFixed(1)} s, ${long.length} over ${budgetMs.toFixed(1)} ms wall, frame CPU median ${cpus[cpus.length >> 1]?.toFixed(1)} ms; main-thread CPU ms per second by cause:`);
  console.error(`    ${'frames'.padEnd(6)} ${'cpu'.padStart(6)} ${causes.map((c) => c.slice(0, 6).padStart(6)).join(' ')}`);
  console.error(`    ${'all'.padEnd(6)} ${fixed(sum(frames, (f) => f.cpu) / seconds)} ${row(frames)}`);
  if (long.length) console.error(`    ${'long'.padEnd(6)} ${fixed(sum(long, (f) => f.cpu) / seconds)} ${row(long)}`);
  const heavy = [...frames].sort((a, b) => b.cpu - a.cpu).slice(0, 6);
  for (const f of heavy) {
    const top = [...f.names].sort((a, b) => b[1] - a[1]).slice(0, 6).map(([n, ms]) => `${n} ${ms.toFixed(1)}`).join(', ');
    console.error(`    frame ${f.ms.toFixed(1)} ms wall, cpu ${f.cpu.toFixed(1)}: ${top}`);
  }
}

/** Runs `drive` under a Chromium trace of `categories` and returns [drive's answer, the trace's events]. */
export async function traceEvents(page, drive, categories = 'devtools.timeline,disabled-by-default-devtools.timeline.frame') {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const traced = new Promise((done) => cdp.once('Tracing.tracingComplete', done));
  await cdp.send('Tracing.start', { categories, transferMode: 'ReportEvents' });
  const answer = await drive();
  await cdp.send('Tracing.end');
  await traced;
  await cdp.detach();
  return [answer, events];
}

/** Runs `drive` under a Chromium trace of the page's main thread and returns [drive's answer, frames]. */
export async function traceFrames(page, drive) {
  const [answer, events] = await traceEvents(page, drive);
  return [answer, framesOf(events)];
}

/** The page's main-thread tasks of a trace over `longMs` and its garbage collections: "n GC, total a ms, longest b ms; ...". */
export function summarizeMainThread(events, longMs = 5) {
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  if (!main) return 'no main thread in the trace';
  const spans = events.filter((e) => e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && e.dur !== undefined);
  // Wall and thread time: a task much longer than its CPU waited for a core.
  const taskSpans = spans.filter((e) => e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask');
  const tasks = taskSpans.map((e) => e.dur / 1000);
  const longOnes = taskSpans.filter((e) => e.dur / 1000 > longMs).sort((a, b) => b.dur - a.dur);
  const gcs = spans.filter((e) => e.name === 'MinorGC' || e.name === 'MajorGC').map((e) => e.dur / 1000);
  const byName = new Map();
  for (const slice of selfTimes(events).slices) byName.set(slice.name, (byName.get(slice.name) ?? 0) + Math.max(0, slice.self));
  const heaviest = [...byName].sort((a, b) => b[1] - a[1]).slice(0, 8).map(([name, ms]) => `${name} ${ms.toFixed(1)}`).join(', ');
  const total = (list) => list.reduce((sum, ms) => sum + ms, 0).toFixed(1);
  return (
    `${gcs.length} GC on the main thread, total ${total(gcs)} ms, longest ${Math.max(0, ...gcs).toFixed(1)} ms; ` +
    `${tasks.length} tasks, ${longOnes.length} over ${longMs} ms (longest, wall/CPU: ${longOnes.slice(0, 5).map((e) => `${(e.dur / 1000).toFixed(1)}/${((e.tdur ?? e.dur) / 1000).toFixed(1)}`).join(', ') || '-'} ms); ` +
    `heaviest self time (ms): ${heaviest}`
  );
}
