// The generation nodes' first paths as a user meets them, in both languages
// and both themes, against a served host and the loopback platform: on an
// image node type a prompt, confirm the quoted cost, watch the result node
// while the platform runs the job, see the stored image and its history
// record, and a job that lands after a reload; a job the platform refuses
// shows its failure in the node and in the error dialog. A two-voice speech
// node and a text-to-video node follow the same path to their result nodes.
// An uploaded image named as @图1 reaches the platform as 图1 and, connected
// to a video node, becomes its first frame through the object store; a library
// prompt and a preset go into a text node.
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ipc as ipcFromPage } from './support/app';
import { openApp, openBrowser, type BrowserRun } from './support/browser';
import { canvasNodes, canvasReady, inPage, nodeElement, pickCardOption, pngBytes, savedAsShown, showNode } from './support/canvas';
import { startHost, waitFor, type HostRun } from './support/host';
import { startKeyring, type KeyringRun } from './support/keyring';
import { clearPageItems, platformSettings, seedPageItems, storeRecord } from './support/pageStorage';
import { mp3Bytes, startPlatform, type PlatformRun } from './support/platform';

let host: HostRun;
let platform: PlatformRun;
let keyring: KeyringRun;

beforeAll(async () => {
  platform = await startPlatform();
  keyring = await startKeyring();
  // Reference images go to the object store, which the loopback platform stands in for.
  const objectStore = { VZ_R2_ACCESS_KEY_ID: 'e2e', VZ_R2_SECRET_ACCESS_KEY: 'e2e', VZ_R2_BUCKET: 'refs', VZ_R2_ENDPOINT: platform.origin, VZ_R2_PUBLIC_DOMAIN: platform.origin };
  host = await startHost({ env: { ...keyring.env, ...objectStore, VZ_PLATFORM_API_ORIGIN: platform.origin } });
});

afterAll(async () => {
  await host?.stop();
  await keyring?.stop();
  await platform?.close();
});

interface ResultView {
  id: string;
  data: Record<string, unknown>;
}

describe.each([
  ['zh', 'dark', '¥0.40', '未知', '双人对话'],
  ['en', 'light', 'CN¥0.40', 'Unknown', 'Dialogue'],
] as const)('generation nodes in %s with the %s theme', (language, theme, cost, unknownCost, dialogue) => {
  let browser: BrowserRun;
  const page = () => browser.page;
  const ipc = <T>(cmd: string, args: Record<string, unknown>) => ipcFromPage<T>(page(), cmd, args);
  const results = (sourceId: string) =>
    inPage<ResultView[]>(page(), `return useZezazeStore.getState().nodes.filter((n) => n.data.generationSourceNodeId === ${JSON.stringify(sourceId)}).map((n) => ({ id: n.id, data: JSON.parse(JSON.stringify(n.data)) }));`);

  beforeAll(async () => {
    // Each case starts as a new browser did: the host keeps nothing of the case before.
    await clearPageItems(host);
    await seedPageItems(host, { i18nextLng: language, 'theme-storage': storeRecord({ theme }), 'settings-storage': platformSettings() });
    browser = await openBrowser();
    await openApp(page(), host);
    await page().click('[data-testid="home-new-project"]');
    await page().fill('[data-testid="project-name-input"]', `Images ${language}`);
    await page().keyboard.press('Enter');
    await canvasReady(page());
  });

  afterAll(async () => {
    await browser?.close();
  });

  /** Adds a node at a canvas point (on a cleared canvas when asked) and brings it into the middle of the view. */
  async function addShown(type: string, at: { x: number; y: number }, options: { clearFirst?: boolean } = {}): Promise<string> {
    const clear = options.clearFirst ? 'useZezazeStore.getState().clearZezaze(); ' : '';
    const id = await inPage<string>(page(), `${clear}return useZezazeStore.getState().addNode(${JSON.stringify(type)}, ${JSON.stringify(at)});`);
    await showNode(page(), id);
    return id;
  }

  /** Fills the node's text, confirms the dialog (which names the model and the cost) and waits for the job id in its result node. */
  async function confirmFrom(nodeId: string, field: string, value: string, model: string, shownCost: string, probe: (r: ResultView) => boolean): Promise<ResultView> {
    const node = nodeElement(page(), nodeId);
    await showNode(page(), nodeId);
    await node.locator(`[data-testid="${field}"]`).fill(value);
    await node.locator('[data-testid="generate-button"]').click();
    await waitFor('the confirmation dialog', async (saw) => {
      saw(
        await node.locator('[data-testid="generate-button"]').evaluate((button) => {
          const r = button.getBoundingClientRect();
          const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return { disabled: (button as HTMLButtonElement).disabled, box: [r.left, r.top, r.width, r.height], atCentre: top === button ? 'the button' : `${top?.tagName}.${String(top?.className).slice(0, 60)}` };
        }),
      );
      return page().locator('[data-testid="generation-confirmation"]').isVisible();
    });
    expect(await page().locator('[data-testid="generation-confirmation"]').innerText()).toContain(model);
    expect(await page().locator('[data-testid="generation-confirm-cost"]').innerText()).toBe(shownCost);
    await page().click('[data-testid="generation-confirm-submit"]');
    const [result] = await waitFor('the job id in the result node', async (saw) => {
      const all = await results(nodeId);
      saw({ results: all.map((r) => ({ prompt: r.data.generationPrompt, jobId: r.data.generationJobId, error: r.data.generationError })), dialog: await page().locator('[data-testid="generation-confirmation"]').count() });
      const list = all.filter(probe);
      return list.length === 1 && list[0]!.data.generationJobId ? list : null;
    });
    return result!;
  }

  const generate = (nodeId: string, prompt: string) => confirmFrom(nodeId, 'prompt-editor', prompt, 'Nano Banana 2', cost, (r) => r.data.generationPrompt === prompt);

  const settled = (nodeId: string, resultId: string, key: string) =>
    waitFor(
      `the ${key} in the result node`,
      async () => {
        const [r] = (await results(nodeId)).filter((x) => x.id === resultId);
        return r && r.data.isGenerating === false && String(r.data[key]).startsWith('asset:') ? r : null;
      },
    );

  it('confirms the quote, follows the job and keeps the image with its record', async () => {
    const nodeId = await addShown('imageNode', { x: 200, y: 150 });
    const prompt = `a red lighthouse ${language}`;
    const before = platform.submissions().length;
    const result = await generate(nodeId, prompt);
    expect(result.data.isGenerating).toBe(true);
    const sent = platform.submissions().slice(before);
    expect(JSON.stringify(sent)).toContain(prompt);

    // The platform still answers "running": the result node shows its progress.
    await nodeElement(page(), result.id).locator('[data-testid="generation-progress"]').waitFor();

    platform.files.set(`light-${language}.png`, Buffer.from(await pngBytes(page(), '#cc3322')));
    platform.tasks.set(platform.issued.at(-1)!, { is_final: true, state: 'success', result_url: `${platform.origin}/files/light-${language}.png`, cost: 0.4 });
    const settled = await waitFor('the image in the result node', async () => {
      const [r] = (await results(nodeId)).filter((x) => x.id === result.id);
      return r && r.data.isGenerating === false && String(r.data.imageUrl).startsWith('asset:') ? r : null;
    });
    await nodeElement(page(), result.id).locator('[data-testid="result-image"]').waitFor();

    const path = await ipc<string>('resolve_asset_path', { assetId: String(settled.data.imageUrl).slice('asset:'.length), repairMissing: false });
    expect(existsSync(path.startsWith('/') ? path : join(host.home, path))).toBe(true);
    const history = await ipc<{ items?: unknown[] } | unknown[]>('list_generation_history', {});
    const rows = JSON.stringify(Array.isArray(history) ? history : (history.items ?? []));
    expect(rows).toContain(prompt);
    expect(rows).toContain('0.4');
  });

  it('lands a job after a reload in the middle of it', async () => {
    const nodeId = await addShown('imageNode', { x: 900, y: 150 });
    const result = await generate(nodeId, `after reload ${language}`);
    const task = platform.issued.at(-1)!;
    await savedAsShown(page(), await canvasReady(page()));
    await page().reload();
    await page().waitForSelector('[data-testid="home-screen"]');
    await page().click('[data-testid="home-my-projects"]');
    await page().click(`[data-testid="project-card"] >> text=Images ${language}`);
    await canvasReady(page());
    platform.files.set(`late-${language}.png`, Buffer.from(await pngBytes(page(), '#2255aa')));
    platform.tasks.set(task, { is_final: true, state: 'success', result_url: `${platform.origin}/files/late-${language}.png`, cost: 0.4 });
    await waitFor('the image after the reload', async () => {
      const [r] = (await results(nodeId)).filter((x) => x.id === result.id);
      return r && r.data.isGenerating === false && String(r.data.imageUrl).startsWith('asset:') ? r : null;
    });
  });

  it('shows a refused job in the result node and in the error dialog', async () => {
    const nodeId = await addShown('imageNode', { x: 200, y: 700 });
    const result = await generate(nodeId, `refuse this ${language}`);
    platform.tasks.set(platform.issued.at(-1)!, { is_final: true, state: 'failed', error: 'blocked by the content policy' });
    await nodeElement(page(), result.id).locator('[data-testid="result-failed"]').waitFor();
    await page().waitForSelector('[data-testid="error-dialog"]');
    await page().keyboard.press('Escape');
  });

  it('writes the model, tier, ratio and count picked on an image node', async () => {
    const nodeId = await addShown('imageNode', { x: 200, y: 150 }, { clearFirst: true });
    const node = nodeElement(page(), nodeId);
    await pickCardOption(page(), node.locator('[data-testid="image-model"]'), 'GPT Image 2');
    await pickCardOption(page(), node.getByRole('button', { name: language === 'zh' ? '档位' : 'Tier', exact: true }), '2K');
    await pickCardOption(page(), node.locator('[data-testid="image-ratio"]'), /^16:9\s?2K$/);
    await node.locator('[data-testid="image-count"]').fill('30');
    await node.locator('[data-testid="image-count"]').blur();
    expect(await node.locator('select, input[type="number"]').count()).toBe(0);
    const data = await waitFor('the picked values in the node', async () => {
      const [n] = (await canvasNodes(page())).filter((x) => x.id === nodeId);
      const d = n?.data as { model?: string; size?: string; extraParams?: { count?: number } } | undefined;
      return d?.size === '2560x1440' && d.extraParams?.count === 25 ? d : null;
    });
    expect(data.model).toBe('quorin/gpt-image-2');
    expect(await node.locator('[data-testid="image-count"]').inputValue()).toBe('25');
  });

  it('synthesizes a dialogue of two voices into a speech result', async () => {
    const nodeId = await addShown('ttsGenNode', { x: 200, y: 150 }, { clearFirst: true });
    await nodeElement(page(), nodeId).locator('[data-testid="tts-mode-dual"]').click();
    expect(await nodeElement(page(), nodeId).locator('[data-testid="tts-mode-dual"]').innerText()).toBe(dialogue);
    const script = `{角色1}你好 ${language}{角色2}再见`;
    const before = platform.submissions().length;
    const result = await confirmFrom(nodeId, 'tts-text', script, 'Gemini-3.1-TTS', unknownCost, (r) => r.data.generationPrompt === script);
    const sent = JSON.stringify(platform.submissions().slice(before));
    expect(sent).toContain('Aoede');
    expect(sent).toContain('Puck');
    platform.files.set(`voice-${language}.mp3`, mp3Bytes());
    platform.tasks.set(platform.issued.at(-1)!, { is_final: true, state: 'success', result_url: `${platform.origin}/files/voice-${language}.mp3`, cost: 0.1 });
    await settled(nodeId, result.id, 'audioUrl');
  });

  it('makes a video from text into a video result', async () => {
    const clip = join(host.tmp, `clip-${language}.mp4`);
    const made = spawnSync('/usr/bin/ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=2', '-c:v', 'mpeg4', clip]);
    expect(made.status).toBe(0);
    const nodeId = await addShown('videoGenNode', { x: 200, y: 150 }, { clearFirst: true });
    const prompt = `waves at dusk ${language}`;
    const result = await confirmFrom(nodeId, 'prompt-editor', prompt, 'Grok Video 3', unknownCost, (r) => r.data.generationPrompt === prompt);
    expect(JSON.stringify(platform.submissions().at(-1))).toContain(prompt);
    platform.files.set(`clip-${language}.mp4`, readFileSync(clip));
    platform.tasks.set(platform.issued.at(-1)!, { is_final: true, state: 'success', result_url: `${platform.origin}/files/clip-${language}.mp4`, cost: 0.5 });
    await settled(nodeId, result.id, 'videoUrl');
  });
  it('uploads an image, names it @图1 in an image node and sends it as 图1', async () => {
    // A clean canvas: the earlier nodes would lie under the new ones.
    await inPage(page(), 'const s = useZezazeStore.getState(); s.deleteNodes(s.nodes.map((n) => n.id)); return null;');
    const uploadId = await addShown('uploadNode', { x: 120, y: 150 });
    const upload = nodeElement(page(), uploadId);
    await upload.locator('[data-testid="upload-pick"]').waitFor();
    const name = `harbour-${language}.png`;
    await upload.locator('[data-testid="upload-file-input"]').setInputFiles({ name, mimeType: 'image/png', buffer: Buffer.from(await pngBytes(page(), '#3388cc')) });
    const stored = await waitFor('the uploaded image', async () => {
      const n = (await canvasNodes(page())).find((x) => x.id === uploadId);
      return n && String(n.data.imageUrl).startsWith('asset:') ? n : undefined;
    });
    expect(stored.data).toMatchObject({ sourceFileName: name, displayName: name, mediaType: 'image' });
    await upload.locator('[data-testid="node-image"]').waitFor();

    const nodeId = await addShown('imageNode', { x: 520, y: 150 });
    await inPage(page(), `useZezazeStore.getState().addEdge(${JSON.stringify(uploadId)}, ${JSON.stringify(nodeId)}); return null;`);
    const editor = nodeElement(page(), nodeId).locator('[data-testid="prompt-editor"]');
    await editor.click();
    await page().keyboard.type('把@');
    await page().locator('[data-testid="reference-picker"]').waitFor();
    await page().keyboard.press('Enter');
    await page().keyboard.type('变成夜景');
    expect(await editor.inputValue()).toBe('把 @图1 变成夜景');

    const before = platform.submissions().length;
    await nodeElement(page(), nodeId).locator('[data-testid="generate-button"]').click();
    await page().click('[data-testid="generation-confirm-submit"]');
    const [sent] = await waitFor('the image-to-image request', async () => {
      const list = platform.submissions().slice(before);
      return list.length > 0 ? list : null;
    });
    const body = JSON.stringify(sent);
    expect(body).toContain('把 图1 变成夜景');
    expect(body).not.toContain('@图1');
    expect(platform.uploads.size).toBeGreaterThan(0);
  });

  it('makes a first-frame video from the uploaded image', async () => {
    const [upload] = (await canvasNodes(page())).filter((n) => n.type === 'uploadNode' && String(n.data.imageUrl).startsWith('asset:'));
    expect(upload).toBeDefined();
    const nodeId = await addShown('videoGenNode', { x: 520, y: 600 });
    await inPage(page(), `useZezazeStore.getState().addEdge(${JSON.stringify(upload!.id)}, ${JSON.stringify(nodeId)}, { selectedRole: 'image-to-video-reference' }); return null;`);
    // A connected reference image turns a node without an image mode to the first frame.
    await waitFor('the first-frame mode', async () => ((await canvasNodes(page())).find((n) => n.id === nodeId)?.data.imageMode === 'first_frame' ? true : null));
    await nodeElement(page(), nodeId).locator('[data-testid="video-frame-first"]').waitFor();
    const uploadsBefore = platform.uploads.size;
    const prompt = `the harbour wakes ${language}`;
    const result = await confirmFrom(nodeId, 'prompt-editor', prompt, 'Grok Video 3', unknownCost, (r) => r.data.generationPrompt === prompt);
    expect(result.data.imageMode).toBe('first_frame');
    const sent = platform.submissions().at(-1)!;
    expect(JSON.stringify(sent)).toContain(prompt);
    // The first frame went to the object store once and the platform got its address.
    expect(platform.uploads.size).toBe(uploadsBefore + 1);
    const [stored] = [...platform.uploads.keys()].slice(-1);
    expect(JSON.stringify(sent)).toContain(stored!.split('/').pop()!);

    const clip = join(host.tmp, `first-${language}.mp4`);
    expect(spawnSync('/usr/bin/ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=2', '-c:v', 'mpeg4', clip]).status).toBe(0);
    platform.files.set(`first-${language}.mp4`, readFileSync(clip));
    platform.tasks.set(platform.issued.at(-1)!, { is_final: true, state: 'success', result_url: `${platform.origin}/files/first-${language}.mp4`, cost: 0.5 });
    await settled(nodeId, result.id, 'videoUrl');
  });

  it('puts a library prompt and then a preset into a text node', async () => {
    const noteId = await addShown('textNode', { x: 120, y: 520 });
    const note = nodeElement(page(), noteId);
    await note.locator('[data-testid="prompt-library-button"]').click();
    const library = page().locator('[data-testid="pb-library-popover"]');
    await library.locator('[data-testid="pb-category-purpose"] button').first().click();
    await library.locator('[data-testid="pb-tag-poster"]').click();
    expect(await library.locator('[data-testid="pb-preview"]').inputValue()).toBe(language === 'zh' ? '用途品类：海报' : 'Purpose：海报');
    await library.locator('[data-testid="pb-inject"]').click();
    await page().click('[data-testid="pb-inject-replace"]');
    await library.waitFor({ state: 'detached' });
    await expect.poll(() => note.locator('[data-testid="note-body"]').innerText()).toContain('海报');

    await note.locator('[data-testid="prompt-preset-button"]').click();
    await page().click('[data-testid="pb-preset-sys-preset-image-char"]');
    await page().click('[data-testid="pb-preset-append"]');
    await expect.poll(() => note.locator('[data-testid="note-body"]').innerText()).toContain('海报，请严格参考我上传的这张角色图片');
  });
});
