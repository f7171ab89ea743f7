// Generation against the loopback platform, in English with the light theme and
// in Chinese with the dark: a job per runner through the page's runners (the
// bodies the platform got), and a speech result node saved while its job runs,
// followed to its end after a reload: the audio stored under tts/ as an asset
// and recorded in the history, a resumed failure settled on the node without a
// dialog, the result dialog in the page's language, and an export to a folder.
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { freshStart, ipc } from './support/app';
import { openApp, openBrowser, screenshot, type BrowserRun } from './support/browser';
import { canvasReady, inPage, nodeElement, savedAsShown } from './support/canvas';
import { startHost, waitFor, type HostRun } from './support/host';
import { seedPageItems, storeRecord } from './support/pageStorage';
import { mp3Bytes, startPlatform, type PlatformRun } from './support/platform';

let host: HostRun;
let platform: PlatformRun;

beforeAll(async () => {
  platform = await startPlatform();
  host = await startHost({ env: { VZ_PLATFORM_API_ORIGIN: platform.origin } });
});
afterAll(async () => {
  await host?.stop();
  await platform?.close();
});

const runs = [
  { language: 'en-US', theme: 'light', project: 'Generation', generating: 'Generating speech...', menuItem: 'View Generation Info', title: 'Generation Complete' },
  { language: 'zh-CN', theme: 'dark', project: '生成', generating: '语音生成中...', menuItem: '查看生成信息', title: '生成完成' },
] as const;

describe.each(runs)('generation in $language with the $theme theme', (run) => {
  let browser: BrowserRun;
  const page = () => browser.page;

  beforeAll(async () => {
    await freshStart(host);
    await seedPageItems(host, { 'theme-storage': storeRecord({ theme: run.theme }) });
    browser = await openBrowser({ languages: run.language, colorScheme: run.theme });
  });
  afterAll(async () => browser?.close());

  /** Runs a script in the page with the runners in scope. */
  const withRunners = <T>(script: string) =>
    page().evaluate(`(async () => { const { generationRunners, useZezazeStore } = await import('/assets/automation.js'); ${script} })()`) as Promise<T>;

  const submit = (runner: string, payload: Record<string, unknown>) =>
    withRunners<{ taskId: string }>(
      `return generationRunners.get(${JSON.stringify(runner)}).submit({ providerId: 'quorin', providerApiKey: 'sk-e2e', modelDisplayName: 'E2E', payload: ${JSON.stringify(payload)} });`,
    );

  const invoke = <T>(cmd: string, args: Record<string, unknown>) => ipc<T>(page(), cmd, args);

  it('submits a job per runner in the platform documents', async () => {
    await openApp(page(), host);
    expect(await page().evaluate(() => document.documentElement.classList.contains('dark'))).toBe(run.theme === 'dark');
    await page().click('[data-testid="home-new-project"]');
    await page().fill('[data-testid="project-name-input"]', run.project);
    await page().keyboard.press('Enter');
    await canvasReady(page());

    const before = platform.submissions().length;
    const jobs = [
      await submit('image', { prompt: 'a cat', model: 'gemini-3.1-flash-image-preview', size: '1K', aspectRatio: 'auto', extraParams: {} }),
      await submit('video', { prompt: 'a wave', model: 'grok-video-3', aspectRatio: '16:9', duration: 6, fps: 24, extraParams: { size: '720P' } }),
      await submit('music', { prompt: '', style: 'pop', model: 'suno-v4.5', mode: 'instrumental', sampleRate: '44100', bitrate: '192000', extraParams: {} }),
      await submit('tts', { prompt: '你好', model: 'gemini-3.1-flash-tts-preview', voiceId: 'Aoede', extraParams: {} }),
    ];
    for (const job of jobs) expect(job.taskId).toMatch(/\S/);
    const bodies = platform.submissions().slice(before).map((b) => JSON.stringify(b));
    expect(bodies).toHaveLength(4);
    expect(bodies[0]).toContain('1:1');
    expect(bodies[0]).not.toContain('"auto"');
    expect(bodies[1]).toContain('grok-video-3');
    expect(bodies[2]).toContain('pop');
    expect(bodies[3]).toContain('你好');
    // The key went to the host before the submission, as the platform saw it.
    expect(platform.requests.some((r) => r.path === '/v1/media/generate')).toBe(true);
  });

  it('follows a saved speech job to its end after a reload', async () => {
    const { taskId } = await submit('tts', { prompt: '欢迎', model: 'gemini-3.1-flash-tts-preview', voiceId: 'Aoede', extraParams: {} });
    const failing = await submit('tts', { prompt: '失败', model: 'gemini-3.1-flash-tts-preview', voiceId: 'Aoede', extraParams: {} });
    const externalOf = (jobId: string) => invoke<{ status: string }>('get_generate_tts_job', { jobId });
    expect((await externalOf(taskId)).status).toBe('running');

    const ids = await withRunners<string[]>(`
      const s = useZezazeStore.getState();
      const generating = (jobId, y) => s.addNode('exportTtsNode', { x: 200, y }, {
        isGenerating: true, generationJobId: jobId, generationProviderId: 'quorin', generationStartedAt: Date.now(),
        generationModelDisplayName: 'Gemini-3.1-TTS', generationPrompt: '欢迎', generationClientSessionId: 'runtime-0-earlier',
      });
      return [generating(${JSON.stringify(taskId)}, 100), generating(${JSON.stringify(failing.taskId)}, 400)];
    `);
    const projectId = await canvasReady(page());
    await savedAsShown(page(), projectId);

    await page().reload();
    await page().waitForSelector('[data-testid="home-screen"]');
    await page().click('[data-testid="home-my-projects"]');
    await page().click(`[data-testid="project-card"] >> text=${run.project}`);
    await canvasReady(page());
    // Both saved jobs show their progress in the page's language until they settle.
    await waitFor('the progress of both jobs', async () => (await page().locator(`[data-testid="generation-progress"] >> text=${run.generating}`).count()) === 2);

    const [okTask, badTask] = platform.issued.slice(-2);
    platform.files.set('voice.mp3', mp3Bytes());
    platform.tasks.set(okTask!, { is_final: true, state: 'success', result_url: `${platform.origin}/files/voice.mp3`, cost: 0.02 });
    platform.tasks.set(badTask!, { is_final: true, state: 'failed', error: 'voice refused' });

    const settled = await waitFor('the speech job to settle', async () => {
      const data = await inPage<Record<string, unknown>[]>(page(), `return useZezazeStore.getState().nodes.filter((n) => ${JSON.stringify(ids)}.includes(n.id)).map((n) => ({ id: n.id, ...n.data }));`);
      return data.every((d) => d.isGenerating === false) ? data : null;
    });
    const ok = settled.find((d) => d.id === ids[0])!;
    const bad = settled.find((d) => d.id === ids[1])!;
    expect(String(ok.audioUrl)).toMatch(/^asset:[0-9a-f-]{36}$/);
    expect(ok.generationActualCost).toBe(0.02);
    expect(bad.generationError).toBeTruthy();
    expect(await page().locator('[data-testid="error-dialog"]').count()).toBe(0);

    const path = await invoke<string>('resolve_asset_path', { assetId: String(ok.audioUrl).slice('asset:'.length), repairMissing: false });
    expect(path).toContain('/tts/');
    const stored = path.startsWith('/') ? path : join(host.home, path);
    expect(readFileSync(stored)).toEqual(mp3Bytes());

    const history = await invoke<{ items?: { mediaType: string; fileSize: number; mimeType: string }[] } | { mediaType: string }[]>('list_generation_history', {});
    const rows = Array.isArray(history) ? history : (history.items ?? []);
    expect(JSON.stringify(rows)).toContain('tts');

    // The result dialog from the node's menu.
    await nodeElement(page(), ids[0]!).click({ button: 'right' });
    await page().click(`text=${run.menuItem}`);
    await page().waitForSelector('[data-testid="generation-result-dialog"]');
    expect(await page().locator('[data-testid="generation-result-title"]').textContent()).toContain(run.title);
    // Every text the dialog shows came from the string tables.
    expect(await page().locator('[data-testid="generation-result-dialog"]').innerText()).not.toMatch(/generationResult\.|node\./);
    await screenshot(page(), `generation-result-${run.theme}`);
    await page().keyboard.press('Escape');

    // Export to a folder the user keeps presets in.
    const downloads = join(host.home, 'Downloads');
    mkdirSync(downloads, { recursive: true });
    const receipt = await invoke<{ path: string; byteLength: number }>('save_image_source_to_directory_with_receipt', {
      source: ok.audioUrl,
      targetDir: downloads,
      suggestedFileName: `voice-${run.theme}`,
    });
    expect(receipt.path).toBe(join(downloads, `voice-${run.theme}.mp3`));
    expect(receipt.byteLength).toBe(mp3Bytes().length);
    expect(existsSync(receipt.path)).toBe(true);
  });
});
