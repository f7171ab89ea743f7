// What a user feels in headless Chromium against the served host: time from an
// input to the first frame showing the menu, popover or dialog it opens; the
// frame rate while a modal is open; what the home screen costs in focus and
// once it rests out of focus (running animations, main-thread busy share);
// first contentful paint of the home screen. With --window (needs Xvfb), the
// desktop window's CPU share on the home screen in focus and once it rests.
//   node bench/interfaceBench.mjs [--reps 5] [--window]
// The host binary is $VZ_HOST_BINARY or ../build/vellumora-vurevo.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

import { admitToHost, seedPageItems, startServedHost } from './servedHost.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const reps = Number(arg('reps', '5'));
const withWindow = process.argv.includes('--window');

const browserArgs = ['--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-sync', '--hide-scrollbars'];

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN;
};
const fmt = (x) => (Number.isFinite(x) ? x.toFixed(0) : '-');
const shownValues = (xs) => xs.filter(Number.isFinite);

/** Page side: remembers when the last input arrived, and waits for the first frame showing a selector. */
function installProbe() {
  window.__vzInput = 0;
  for (const type of ['pointerup', 'click', 'dblclick', 'keydown']) {
    addEventListener(type, (e) => (window.__vzInput = e.timeStamp), { capture: true });
  }
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) return false;
    let opacity = 1;
    for (let n = el; n instanceof Element; n = n.parentElement) opacity *= Number(getComputedStyle(n).opacity);
    return opacity >= 0.5;
  };
  window.__vzShownAfterInput = (selector) =>
    new Promise((done) => {
      const started = performance.now();
      const check = (frameTime) => {
        const el = document.querySelector(selector);
        if (el && shown(el)) return done(frameTime - window.__vzInput);
        // Never shown: no figure rather than a hung run.
        if (frameTime - started > 15000) return done(NaN);
        requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    });
}

async function timeTo(page, selector, act) {
  const waiting = page.evaluate((s) => window.__vzShownAfterInput(s), selector);
  // A failed step must not leave the wait to reject unheard once the page closes.
  waiting.catch(() => undefined);
  await act();
  return waiting;
}

/** Frames counted while nothing but the page's own work runs, and the longest gap. */
const frameRate = (page, ms) =>
  page.evaluate(
    (ms) =>
      new Promise((done) => {
        const times = [];
        const start = performance.now();
        const tick = (t) => {
          times.push(t);
          if (t - start < ms) requestAnimationFrame(tick);
          else {
            let worst = 0;
            for (let i = 1; i < times.length; i++) worst = Math.max(worst, times[i] - times[i - 1]);
            done({ fps: ((times.length - 1) * 1000) / (times[times.length - 1] - times[0]), worst });
          }
        };
        requestAnimationFrame(tick);
      }),
    ms,
  );

async function homeReady(page) {
  await page.waitForSelector('[data-testid="home-screen"]');
  await page.waitForSelector('[data-testid="background-curtain"][data-ready="true"]');
  await page.waitForTimeout(1500);
}

async function main() {
  const host = await startServedHost({ prefix: 'vz-interface-bench-' });
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', args: browserArgs });
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await admitToHost(context, host);
    await seedPageItems(host, { 'settings-storage': JSON.stringify({ state: { onboardingCompleted: true }, version: 0 }) }, { keepExisting: true });
    await context.addInitScript(installProbe);
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');

    // First contentful paint of the home screen, each load fresh.
    const paints = [];
    for (let i = 0; i < reps; i++) {
      await page.goto(`${host.origin}/`, { waitUntil: 'load' });
      await page.waitForSelector('[data-testid="home-screen"]');
      paints.push(await page.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN));
    }
    await homeReady(page);

    // The idle home screen: running endless animations and the main thread's busy share over 5 s.
    const busy = async (ms) => {
      const read = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
      const a = await read();
      await page.waitForTimeout(ms);
      const b = await read();
      return (b.TaskDuration - a.TaskDuration) / (b.Timestamp - a.Timestamp);
    };
    const running = () => page.evaluate(() => document.getAnimations().filter((a) => a.playState === 'running').length);
    if (process.env.VZ_BENCH_TRACE) console.log(await page.evaluate(() => document.getAnimations().filter((a) => a.playState === 'running').map((a) => `${a.animationName ?? a.id} ${a.effect?.target?.className}`).slice(0, 5)));
    const focusedAnimations = await running();
    const focusedBusy = await busy(5000);
    // Out of focus for a while, the window rests: that is the idle window.
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await page.waitForTimeout(10_500);
    const idleAnimations = await running();
    if (process.env.VZ_BENCH_TRACE) console.log(await page.evaluate(() => document.getAnimations().filter((a) => a.playState === 'running').map((a) => `${a.animationName ?? a.id} ${a.effect?.target?.className}`)));
    const idleBusy = await busy(5000);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));

    // Two projects so the list, its delete confirmation and the trash have something to show.
    const latencies = new Map();
    const add = (name, ms) => {
      if (process.env.VZ_BENCH_TRACE) console.log(name, ms);
      latencies.set(name, [...(latencies.get(name) ?? []), ms]);
    };
    for (const name of ['Bench one', 'Bench two']) {
      await page.click('[data-testid="home-new-project"]');
      await page.fill('[data-testid="project-name-input"]', name);
      await page.keyboard.press('Enter');
      await page.waitForSelector('[data-testid="zezaze-canvas"]');
      await page.click('[data-testid="title-back"]');
      await homeReady(page);
    }
    let modal = { fps: NaN, worst: NaN };
    for (let i = 0; i < reps; i++) {
      add('settings', await timeTo(page, '[role="dialog"]', () => page.click('[data-testid="quick-settings"]')));
      if (i === 0) modal = await frameRate(page, 3000);
      await page.keyboard.press('Escape');
      await page.waitForSelector('[role="dialog"]', { state: 'detached' });
      add('name dialog', await timeTo(page, '[data-testid="project-name-input"]', () => page.click('[data-testid="home-new-project"]')));
      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-testid="project-name-input"]', { state: 'detached' });
      add('project list', await timeTo(page, '[data-testid="project-list"]', () => page.click('[data-testid="home-my-projects"]')));
      add('select list', await timeTo(page, '[role="listbox"]', () => page.click('[data-testid="project-list"] [aria-haspopup="listbox"]')));
      await page.click('[data-testid="project-list"] [aria-haspopup="listbox"]');
      await page.waitForSelector('[role="listbox"]', { state: 'detached' });
      add('delete confirmation', await timeTo(page, '[data-testid="confirm-dialog-message"]', () => page.locator('[data-testid="project-card"]').first().locator('[data-testid="project-delete"]').click()));
      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-testid="confirm-dialog-message"]', { state: 'detached' });
      add('trash', await timeTo(page, '[data-testid="trash-empty"], [data-testid="trash-row"]', () => page.click('[data-testid="open-trash"]')));
      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-testid="trash-empty"], [data-testid="trash-row"]', { state: 'detached' });
      add('open project', await timeTo(page, '[data-testid="zezaze-canvas"] .react-flow__pane', () => page.locator('[data-testid="project-card"]').first().click()));
      await page.waitForFunction(() =>
        import('/assets/automation.js').then(({ useProjectStore }) => {
          const p = useProjectStore.getState();
          return p.currentProjectId && !p.isOpeningProject;
        }),
      );
      await page.waitForTimeout(300);
      const pane = await page.locator('[data-testid="zezaze-canvas"]').boundingBox();
      add('add-node menu', await timeTo(page, '[data-testid^="add-node-"]', () => page.mouse.dblclick(pane.x + pane.width / 2, pane.y + pane.height / 2)));
      await page.keyboard.press('Escape');
      await page.click('[data-testid="title-back"]');
      await homeReady(page);
    }

    console.log('\nClick (or key) to the first frame showing it, ms (median of %d):', reps);
    for (const [name, all] of latencies) {
      const values = shownValues(all);
      console.log(`  ${name.padEnd(20)} ${fmt(median(values)).padStart(5)}   max ${fmt(Math.max(...values))}${values.length < all.length ? `   (${all.length - values.length} never shown)` : ''}`);
    }
    console.log(`\nModal open: ${modal.fps.toFixed(1)} fps, worst frame ${fmt(modal.worst)} ms`);
    console.log(`Home screen in focus: ${focusedAnimations} running animations, main thread busy ${(focusedBusy * 100).toFixed(2)} % of the time`);
    console.log(`Idle (unfocused 10 s): ${idleAnimations} running animations, main thread busy ${(idleBusy * 100).toFixed(2)} % of the time`);
    console.log(`First contentful paint of the home screen: ${fmt(median(paints))} ms (median of ${reps})`);
  } finally {
    await browser.close();
    host.stop();
  }
  if (withWindow) await windowIdle();
}

/** CPU seconds of a process and its descendants, from /proc. */
function cpuSeconds(pid) {
  const ticks = 100;
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      children.set(Number(entry), { parent: Number(fields[1]), cpu: (Number(fields[11]) + Number(fields[12])) / ticks });
    } catch {
      // gone meanwhile
    }
  }
  let total = 0;
  const walk = (p) => {
    total += children.get(p)?.cpu ?? 0;
    for (const [child, info] of children) if (info.parent === p) walk(child);
  };
  walk(pid);
  return total;
}

/** The desktop window under Xvfb: its CPU share (host and web processes) while the home screen idles. */
async function windowIdle() {
  if (spawnSync('sh', ['-c', 'command -v Xvfb'], { stdio: 'ignore' }).status !== 0) {
    console.log('Desktop window: skipped (no Xvfb)');
    return;
  }
  const here = dirname(fileURLToPath(import.meta.url));
  const hostBinary = process.env.VZ_HOST_BINARY ?? resolve(here, '../../build/vellumora-vurevo');
  const root = mkdtempSync(join(tmpdir(), 'vz-interface-window-'));
  mkdirSync(join(root, 'home'));
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await new Promise((done) => xvfb.stdio[3].once('data', (d) => done(`:${d.toString().trim()}`)));
  const env = { ...process.env, HOME: join(root, 'home'), DISPLAY: display, NO_COLOR: '1' };
  for (const key of Object.keys(env)) if (key.startsWith('XDG_') || key === 'WAYLAND_DISPLAY') delete env[key];
  const host = spawn(hostBinary, [], { env, stdio: 'ignore' });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const share = async (ms) => {
    const a = cpuSeconds(host.pid);
    const started = Date.now();
    await sleep(ms);
    return (cpuSeconds(host.pid) - a) / ((Date.now() - started) / 1000);
  };
  const xdotool = (...args) => spawnSync('xdotool', args, { env, encoding: 'utf8' });
  try {
    await sleep(3000);
    const focused = await share(5000);
    // Another window takes the focus (xev's, there being no window manager): the
    // application's window is then out of focus, and rests a while later.
    const other = spawn('xev', ['-geometry', '100x100+0+0', '-name', 'vz-bench-focus'], { env, stdio: 'ignore' });
    let resting = NaN;
    try {
      await sleep(1000);
      const id = xdotool('search', '--name', 'vz-bench-focus').stdout.trim().split('\n')[0];
      if (id) xdotool('windowfocus', '--sync', id);
      await sleep(12000);
      resting = await share(10000);
    } finally {
      other.kill('SIGTERM');
    }
    const pct = (x) => (Number.isFinite(x) ? `${(x * 100).toFixed(2)} %` : '-');
    console.log(`Desktop window, home screen in focus, background moving: ${pct(focused)} of a core (host and web processes, 5 s)`);
    console.log(`Desktop window resting (out of focus 12 s): ${pct(resting)} of a core (10 s)`);
  } finally {
    host.kill('SIGTERM');
    xvfb.kill('SIGTERM');
    rmSync(root, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
