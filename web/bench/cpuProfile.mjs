// What the benchmarks print of a page's CPU profile, trace and sampled
// allocations (their --profile runs): where the main thread's time went, per
// drawn frame.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
/** Self and total time of a CPU profile's functions, the heaviest first. */
export function summariseProfile(profile, label, frames) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  const dt = profile.timeDeltas;
  for (let i = 0; i < profile.samples.length; i++) self.set(profile.samples[i], (self.get(profile.samples[i]) ?? 0) + (dt[i] ?? 0) / 1000);
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const where = (n) => `${n.callFrame.functionName || '(anon)'} ${n.callFrame.url.split('/').pop()}:${n.callFrame.lineNumber + 1}:${n.callFrame.columnNumber + 1}`;
  const selfBy = new Map();
  const totalBy = new Map();
  let busy = 0;
  for (const [id, ms] of self) {
    const n = byId.get(id);
    const name = n.callFrame.functionName;
    if (name !== '(idle)' && name !== '(program)') busy += ms;
    selfBy.set(where(n), (selfBy.get(where(n)) ?? 0) + ms);
    const seen = new Set();
    for (let at = id; at !== undefined; at = parent.get(at)) {
      const key = where(byId.get(at));
      if (seen.has(key)) continue;
      seen.add(key);
      totalBy.set(key, (totalBy.get(key) ?? 0) + ms);
    }
  }
  const top = (m, k) => [...m].sort((a, b) => b[1] - a[1]).slice(0, k).map(([key, ms]) => `    ${(ms / frames).toFixed(2).padStart(7)} ms/frame  ${key}`).join('\n');
  console.error(`profile ${label}: ${frames} frames, busy ${(busy / frames).toFixed(1)} ms/frame (js and gc, not idle or program)\n  self:\n${top(selfBy, 25)}\n  total:\n${top(totalBy, 40)}`);
}

/** The page's main-thread work by trace event (style, layout, paint, script...), per frame. */
export function summariseTrace(events, label, frames) {
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const byName = new Map();
  for (const e of events) {
    if (e.ph !== 'X' || !main || e.pid !== main.pid || e.tid !== main.tid) continue;
    byName.set(e.name, (byName.get(e.name) ?? 0) + (e.dur ?? 0) / 1000);
  }
  const top = [...byName].sort((a, b) => b[1] - a[1]).slice(0, 14);
  console.error(`trace ${label} (main thread, ms/frame, nested events overlap):\n${top.map(([k, ms]) => `    ${(ms / frames).toFixed(2).padStart(7)}  ${k}`).join('\n')}`);
}

/** Where the sampled allocations came from (collected ones too), by function (self size). */
export function summariseAllocations(heap, label) {
  const bySite = new Map();
  const walk = (node) => {
    const key = `${node.callFrame.functionName || '(anon)'} ${node.callFrame.url.split('/').pop()}:${node.callFrame.lineNumber + 1}`;
    bySite.set(key, (bySite.get(key) ?? 0) + node.selfSize);
    for (const child of node.children ?? []) walk(child);
  };
  walk(heap.head);
  const top = [...bySite].sort((a, b) => b[1] - a[1]).slice(0, 15);
  console.error(`allocations ${label} (sampled, KiB):\n${top.map(([k, b]) => `    ${(b / 1024).toFixed(0).padStart(7)}  ${k}`).join('\n')}`);
}

/**
 * Runs `drive` on the page under the CPU profiler, the sampling heap profiler and a trace, prints where the time
 * went per frame (`frames()` counts them after the drive) and keeps the profile in $VZ_PROFILE_DIR when set.
 */
export async function profileWhile(page, label, drive, frames) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  await cdp.send('HeapProfiler.enable');
  await cdp.send('HeapProfiler.startSampling', { samplingInterval: 4096, includeObjectsCollectedByMajorGC: true, includeObjectsCollectedByMinorGC: true });
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const traced = new Promise((done) => cdp.once('Tracing.tracingComplete', done));
  await cdp.send('Tracing.start', { categories: 'devtools.timeline,disabled-by-default-devtools.timeline', transferMode: 'ReportEvents' });
  await cdp.send('Profiler.start');
  const answer = await drive();
  const { profile } = await cdp.send('Profiler.stop');
  await cdp.send('Tracing.end');
  await traced;
  const { profile: heap } = await cdp.send('HeapProfiler.stopSampling');
  const count = Math.max(1, await frames(answer));
  summariseAllocations(heap, label);
  summariseProfile(profile, label, count);
  summariseTrace(events, label, count);
  if (process.env.VZ_PROFILE_DIR) writeFileSync(join(process.env.VZ_PROFILE_DIR, `${label.replace(/\W+/g, '-')}.cpuprofile`), JSON.stringify(profile));
  await cdp.detach();
  return answer;
}
