// An agent model turn through the served host in Debian's Chromium: a loopback
// platform streams text chunks stamped with the time it writes them and a tool
// call in many argument fragments; the page's model client takes the time each
// text delta reaches its live-delta handler. Then checkpoint saves of a 2 MiB
// main-brain session through the page's session store.
// With --rate the text chunks are paced at that many a second instead of
// written as fast as the host reads them.
// Where a delay builds up: beside the page, a plain reader of the host's
// /events stream takes the time each text chunk leaves the host (the host's
// share); the page's main-thread work over the turn (Chromium's task time,
// event delivery included) shows whether the page's share grows with the text.
// Each turn also prints its stages, p50/p99/max: the provider's timer gaps, the
// write to leaving the host, to the page's event stream message, from that
// message to the live delta. With --floor the same burst goes through a bare
// relay into a bare page (streamStages.mjs) after each turn: this path's floor here.
// --trace runs each turn under a Chromium trace and prints the page's long tasks and collections;
// --blank runs the turns in an empty page of the host's origin (the stream code without the interface);
// --floor-pad N pads each of the floor's frames by N bytes (a host chunk event is about 150 bytes longer).
//   node bench/agentTurnBench.mjs [--chunks 5000] [--fragments 200] [--saves 10] [--rate 0] [--floor] [--floor-pad 0] [--trace] [--blank]
import { mkdtempSync, readFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';

import { chromium } from 'playwright-core';

import { summarizeMainThread, traceEvents } from './frameTrace.mjs';
import { admitToHost, startServedHost } from './servedHost.mjs';
import { percentile, spread, startBareRelay, startEventsReader, startProvider } from './streamStages.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return Number(i > 0 ? process.argv[i + 1] : fallback);
};
const chunks = arg('chunks', 5000);
const fragments = arg('fragments', 200);
const saves = arg('saves', 10);
const rate = arg('rate', 0);
const floor = process.argv.includes('--floor');
const trace = process.argv.includes('--trace');
const blank = process.argv.includes('--blank');
const floorPad = arg('floor-pad', 0);

// Provider and /events reader each on a thread of their own (streamStages.mjs): a stall of one is not counted in the other.
const provider = await startProvider();
const providerOrigin = provider.origin;

const host = await startServedHost({ prefix: 'vz-agent-bench-', env: { VZ_PLATFORM_API_ORIGIN: providerOrigin } });
const context = await chromium.launchPersistentContext(mkdtempSync(join(tmpdir(), 'vz-agent-bench-chromium-')), {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox'],
});
await admitToHost(context, host);
// When each event stream message reaches the page, before the page's own handler runs: Chromium's share apart from the page's.
await context.addInitScript(() => {
  const add = EventSource.prototype.addEventListener;
  EventSource.prototype.addEventListener = function (type, listener, options) {
    if (type !== 'message' || typeof listener !== 'function') return add.call(this, type, listener, options);
    return add.call(this, type, function (message) {
      window.__benchMessageAt = performance.timeOrigin + performance.now();
      return listener.call(this, message);
    }, options);
  };
});

async function runTurn(page, model) {
  return page.evaluate(async (modelId) => {
    const agent = await import('/assets/agentAutomation.js');
    const directory = {
      find_chat_model: (id) => ({ id, providerId: 'quorin', agentToolProtocol: 'chat-completions', agentToolVerification: 'verified' }),
      provider_credential_status: () => ({ configured: true }),
      resolve_request_model: (m) => m.id,
      is_official_provider: () => false,
      active_provider_api_key: () => 'bench-key',
    };
    const delays = [];
    const arrivals = [];
    const pageOwn = [];
    let handlerMs = 0;
    const onLiveDelta = (delta) => {
      const start = performance.now();
      if (delta.kind === 'text-delta') {
        const at = performance.timeOrigin + start;
        delays.push(at - Number(delta.text));
        arrivals.push(window.__benchMessageAt - Number(delta.text));
        pageOwn.push(at - window.__benchMessageAt);
      }
      handlerMs += performance.now() - start;
    };
    const client = new agent.MainBrainModelClient({ directory, onLiveDelta, idleTimeoutMs: 60_000 });
    const started = performance.now();
    const result = await client.run({ modelId, systemInstruction: 'bench', messages: [{ role: 'user', content: 'go' }], tools: [] }, undefined, 120_000);
    return { delays, arrivals, pageOwn, totalMs: performance.now() - started, handlerMs, argumentLength: result.toolCalls[0]?.argumentsJson.length ?? 0 };
  }, model);
}

// The same burst through the bare relay into the bare page: the floor of this path on this machine.
async function runFloorTurn(barePage, relay, reader, model, count) {
  await reader.reset();
  await barePage.evaluate(() => {
    window.delays = [];
    window.messages = 0;
  });
  const done = barePage.evaluate((n) => window.turnDone(n), count);
  await fetch(`${relay.origin}/turn`, { method: 'POST', body: JSON.stringify({ model }) });
  await done;
  const page = await barePage.evaluate(() => ({ delays: window.delays, messages: window.messages }));
  return { page, left: await reader.take() };
}

const load = () => `load ${loadavg()[0].toFixed(2)}`;

let hostReader = null;
let relay = null;
let floorReader = null;
try {
  const page = await context.newPage();
  if (blank) {
    // The page's stream code alone: the host's modules in an empty page of its origin, none of the interface drawn.
    await page.route(`${host.origin}/bench-blank`, (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>blank</title>' }));
    await page.goto(`${host.origin}/bench-blank`);
  } else {
    await page.goto(`${host.origin}/`);
    await page.waitForSelector('[data-testid="home-screen"]');
  }
  hostReader = await startEventsReader(`${host.origin}/events`, { 'X-Vz-Session': host.session.secret });
  relay = floor ? await startBareRelay(providerOrigin, floorPad) : null;
  floorReader = floor ? await startEventsReader(`${relay.origin}/events`) : null;
  const barePage = floor ? await context.newPage() : null;
  if (floor) {
    await barePage.goto(`${relay.origin}/`);
    await barePage.evaluate(() => window.opened);
    await runFloorTurn(barePage, relay, floorReader, '100:10', 100); // warm-up
  }
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const pageTaskMs = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value * 1000;
  await runTurn(page, '100:10'); // warm-up
  for (const size of [chunks / 5, chunks]) {
    await hostReader.reset();
    await provider.ticks();
    const taskBefore = await pageTaskMs();
    const model = `${size}:${fragments}:${rate}`;
    // Traced, the turn pays for the trace: its figures then only place the page's tasks and collections.
    const [outcome, events] = trace ? await traceEvents(page, () => runTurn(page, model), 'toplevel,devtools.timeline,v8') : [await runTurn(page, model), null];
    const pageWorkMs = (await pageTaskMs()) - taskBefore;
    const sorted = outcome.delays.sort((a, b) => a - b);
    const { delays: hostDelays, messages: hostMessages } = await hostReader.take();
    const hostSorted = hostDelays.sort((a, b) => a - b);
    const providerGaps = await provider.ticks();
    console.log(
      `turn of ${size} chunks${rate > 0 ? ` at ${rate} a second` : ''} and ${fragments} fragments: delta p50 ${percentile(sorted, 50).toFixed(2)} ms, p99 ${percentile(sorted, 99).toFixed(2)} ms; ` +
        `leaving the host p50 ${percentile(hostSorted, 50).toFixed(2)} ms, p99 ${percentile(hostSorted, 99).toFixed(2)} ms, in ${hostMessages} messages; ` +
        `turn ${outcome.totalMs.toFixed(0)} ms; page handler ${outcome.handlerMs.toFixed(1)} ms; ` +
        `page work ${pageWorkMs.toFixed(1)} ms (${((pageWorkMs * 1000) / (size + fragments)).toFixed(1)} µs a chunk); arguments ${outcome.argumentLength} chars`,
    );
    console.log(
      `  stages (${load()}): provider timer gaps ${spread(providerGaps)}; write -> leaving the host ${spread(hostDelays)}; ` +
        `-> page message ${spread(outcome.arrivals)}; page message -> live delta ${spread(outcome.pageOwn)}; write -> live delta ${spread(outcome.delays)}`,
    );
    if (events) console.log(`  page trace: ${summarizeMainThread(events)}`);
    if (floor) {
      const bare = await runFloorTurn(barePage, relay, floorReader, `${size}:${fragments}:${rate}`, size);
      console.log(
        `  floor (${load()}): write -> leaving the bare relay ${spread(bare.left.delays)} in ${bare.left.messages} messages; ` +
          `write -> bare page ${spread(bare.page.delays)} in ${bare.page.messages} messages`,
      );
    }
  }
  // The host's share: its CPU time over the saves (user and system, in clock ticks of 10 ms).
  const hostCpuMs = () => {
    const fields = readFileSync(`/proc/${host.pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return (Number(fields[11]) + Number(fields[12])) * 10;
  };
  const hostCpuBefore = hostCpuMs();
  const { times: saveTimes, jsonMs, stages } = await page.evaluate(async (count) => {
    const agent = await import('/assets/agentAutomation.js');
    const thread = { schemaVersion: 1, id: 't-bench', projectId: 'p-bench', createdAt: 1, updatedAt: 1, title: 'bench', model: 'm', deepThinking: false, webSearchAllowed: false };
    await agent.invoke('save_agent_turn_thread_vnext', { payload: { projectId: 'p-bench', threadJson: JSON.stringify(thread), expectedRevision: null } });
    const text = '雨'.repeat(1024 * 1024 * 2 / 3); // 2 MiB of UTF-8
    const times = [];
    const jsonMs = [];
    // Where a save's time goes, from the request's resource timing: the page before the request
    // leaves, the request until the answer's first byte (sent, stored, answered), the answer's
    // bytes, and the page after them (the answer read and checked).
    const stages = { before: [], untilAnswer: [], answerBytes: [], after: [] };
    performance.setResourceTimingBufferSize(10_000);
    let held = null;
    for (let i = 0; i < count; i++) {
      const session = { schemaVersion: 1, projectId: 'p-bench', threadId: 't-bench', modelId: 'm', messages: [{ role: 'user', content: text + i }], updatedAt: i + 1 };
      performance.clearResourceTimings();
      const start = performance.now();
      held = await agent.mainBrainSessionStore.save({ revision: held?.revision ?? 0, session }, held ? held.revision : null);
      const end = performance.now();
      times.push(end - start);
      // A body read from its stream has its timing entry queued a little after the read ends.
      await new Promise((resolve) => setTimeout(resolve, 5));
      const request = performance.getEntriesByType('resource').findLast((entry) => new URL(entry.name).pathname === '/ipc');
      if (request) {
        stages.before.push(request.startTime - start);
        stages.untilAnswer.push(request.responseStart - request.startTime);
        stages.answerBytes.push(request.responseEnd - request.responseStart);
        stages.after.push(end - request.responseEnd);
      }
      // The page's own JSON work of such a save, timed alone: the session's text, the request body, the answer read back.
      const jsonStart = performance.now();
      const sessionJson = JSON.stringify(session);
      const body = JSON.stringify({ cmd: 'save_agent_main_brain_session', args: { payload: { projectId: 'p-bench', expectedRevision: 1, sessionJson } } });
      JSON.parse(JSON.parse(body).args.payload.sessionJson);
      jsonMs.push(performance.now() - jsonStart);
    }
    return { times, jsonMs, stages };
  }, saves);
  const medianOf = (values) => (values.length > 0 ? percentile(values.sort((a, b) => a - b), 50).toFixed(1) : '-');
  const hostMsPerSave = (hostCpuMs() - hostCpuBefore) / saves;
  const sortedSaves = saveTimes.sort((a, b) => a - b);
  console.log(
    `checkpoint save of a 2 MiB session: median ${percentile(sortedSaves, 50).toFixed(1)} ms, max ${sortedSaves.at(-1).toFixed(1)} ms over ${saves}; ` +
      `host CPU ${hostMsPerSave.toFixed(1)} ms a save; the page's JSON work alone ${percentile(jsonMs.sort((a, b) => a - b), 50).toFixed(1)} ms (median); ` +
      `medians: page before the request ${medianOf(stages.before)} ms, until the answer's first byte ${medianOf(stages.untilAnswer)} ms, ` +
      `the answer's bytes ${medianOf(stages.answerBytes)} ms, page after them ${medianOf(stages.after)} ms`,
  );
} finally {
  await context.close();
  host.stop();
  relay?.stop();
  await Promise.all([provider.close(), hostReader?.close(), floorReader?.close()]);
}
