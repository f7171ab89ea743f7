// Files that are not what they claim, as a user meets them against a served
// host: a junk ".png" picked for an image node, a spreadsheet and a text file
// named ".mp4" dropped on the canvas, and a junk picture uploaded to the asset
// library. Each is refused with nothing stored; the node names the file in the
// interface's language and offers to choose another, which then loads. A
// photo whose EXIF orientation turns it is shown, sized and inspected alike by
// the page and the host. Screenshots of the refusals are kept in test-output.
import { execFileSync } from 'node:child_process';
import { readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ipc, skipOnboarding } from './support/app';
import { openApp, openBrowser, screenshot, type BrowserRun } from './support/browser';
import { addNodeFromMenu, canvasNodes, canvasReady, nodeElement, panePoint } from './support/canvas';
import { startHost, waitFor, type HostRun } from './support/host';

let host: HostRun;
let browser: BrowserRun;
let storageRoot = '';

const page = () => browser.page;

beforeAll(async () => {
  host = await startHost();
  browser = await openBrowser();
  await skipOnboarding(host);
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

/** Every file under the storage root but its databases. */
function storedFiles(): string[] {
  const out: string[] = [];
  const walk = (folder: string) => {
    let names: string[] = [];
    try {
      names = readdirSync(folder);
    } catch {
      return;
    }
    for (const name of names) {
      const path = join(folder, name);
      if (statSync(path).isDirectory()) {
        if (name !== 'data') walk(path);
      } else out.push(path);
    }
  };
  walk(storageRoot);
  return out.sort();
}

/** A file in the host's temporary folder, as a user's file to pick. */
function userFile(name: string, bytes: string | Uint8Array): string {
  const path = join(host.tmp, name);
  writeFileSync(path, bytes);
  return path;
}

/** Drops a file made in the page on the canvas at a pane point. */
async function dropOnCanvas(name: string, type: string, text: string, at: { x: number; y: number }) {
  await page().evaluate(
    ({ name, type, text, x, y }) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([text], name, { type }));
      const target = document.elementFromPoint(x, y)!;
      for (const kind of ['dragenter', 'dragover', 'drop']) {
        target.dispatchEvent(new DragEvent(kind, { bubbles: true, cancelable: true, clientX: x, clientY: y, dataTransfer: transfer }));
      }
    },
    { name, type, text, x: at.x, y: at.y },
  );
}

/** Switches the interface's language in the settings dialog and closes it. */
async function chooseLanguage(code: 'zh' | 'en') {
  await page().click('[data-testid="rail-settings"]');
  await page().click('[data-testid="settings-category-general"]');
  await page().click(`[data-testid="settings-language-${code}"]`);
  await page().keyboard.press('Escape');
  await page().waitForSelector('[data-testid="settings-dialog"]', { state: 'detached' });
}

const refusal = (id: string) => nodeElement(page(), id).locator('[data-testid="upload-missing-text"]');

describe('files that are not what they claim', () => {
  it('refuses a junk picture picked for an image node, names it, and loads the file chosen again', async () => {
    await openApp(page(), host);
    await page().click('[data-testid="home-new-project"]');
    await page().fill('[data-testid="project-name-input"]', 'Refusals');
    await page().keyboard.press('Enter');
    await canvasReady(page());
    storageRoot = await ipc<string>(page(), 'get_effective_storage_root');
    const before = storedFiles();

    const id = await addNodeFromMenu(page(), { x: 260, y: 260 }, 'uploadNode');
    const junk = userFile('junk.png', 'this is not a picture, only 46 bytes of text.');
    await nodeElement(page(), id).locator('[data-testid="upload-file-input"]').setInputFiles(junk);
    await waitFor('the refusal in the node', async () => (await refusal(id).count()) > 0);
    expect(await refusal(id).innerText()).toBe('"junk.png" is not a valid image file');
    const recover = nodeElement(page(), id).locator('[data-testid="upload-recover"]');
    expect(await recover.innerText()).toBe('Choose file again');
    await screenshot(page(), 'upload-refused-node');
    expect(storedFiles()).toEqual(before);
    expect((await canvasNodes(page())).find((n) => n.id === id)!.data.imageUrl ?? null).toBeNull();

    // The control picks again; a real picture then shows.
    const png = execFileSync('/usr/bin/ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=64x48', '-frames:v', '1', '-f', 'image2pipe', '-c:v', 'png', '-']);
    const chooser = page().waitForEvent('filechooser');
    await recover.click();
    await (await chooser).setFiles(userFile('meadow.png', png));
    await nodeElement(page(), id).locator('[data-testid="node-image"]').waitFor();
    const node = await waitFor('the stored picture', async () => {
      const n = (await canvasNodes(page())).find((x) => x.id === id);
      return typeof n?.data.imageUrl === 'string' && n.data.imageUrl.startsWith('asset:') ? n : undefined;
    });
    expect(node.data).toMatchObject({ sourceFileName: 'meadow.png', aspectRatio: '4:3' });
    expect(await refusal(id).count()).toBe(0);
  });

  it('refuses a spreadsheet and a text file named as a video dropped on the canvas, in the node they made', async () => {
    const before = storedFiles();
    const known = new Set((await canvasNodes(page())).map((n) => n.id));
    await dropOnCanvas('table.csv', 'text/csv', 'name,size\nmeadow,12\nriver,7\n', await panePoint(page(), 700, 200));
    const sheet = await waitFor('the node made for the spreadsheet', async () => (await canvasNodes(page())).find((n) => !known.has(n.id)));
    expect(sheet.type).toBe('uploadNode');
    await waitFor('the refusal of the spreadsheet', async () => (await refusal(sheet.id).count()) > 0);
    expect(await refusal(sheet.id).innerText()).toBe('"table.csv" is not a valid image file');
    expect(await nodeElement(page(), sheet.id).locator('[data-testid="upload-recover"]').count()).toBe(1);
    known.add(sheet.id);

    await dropOnCanvas('notes.mp4', 'video/mp4', 'These are my notes, saved with the wrong name.\n', await panePoint(page(), 700, 520));
    const clip = await waitFor('the node made for the clip', async () => (await canvasNodes(page())).find((n) => !known.has(n.id)));
    expect(clip.type).toBe('uploadVideoNode');
    // The clip's page preview cannot play first; the host's refusal then names it.
    await waitFor('the refusal of the clip', async (saw) => {
      const text = (await refusal(clip.id).count()) > 0 ? await refusal(clip.id).innerText() : '';
      saw(text);
      return text === '"notes.mp4" is not a valid video file';
    });
    await screenshot(page(), 'upload-refused-drop');
    expect(storedFiles()).toEqual(before);

    // The same refusals in Chinese.
    await chooseLanguage('zh');
    await waitFor('the refusal in Chinese', async () => (await refusal(sheet.id).innerText()) === '“table.csv”不是有效的图片文件');
    expect(await refusal(clip.id).innerText()).toBe('“notes.mp4”不是有效的视频文件');
    expect(await nodeElement(page(), sheet.id).locator('[data-testid="upload-recover"]').innerText()).toBe('重新选择文件');
    await screenshot(page(), 'upload-refused-drop-zh');
    await chooseLanguage('en');
  });

  it('refuses a junk picture uploaded to the asset library and says which file', async () => {
    const before = storedFiles();
    await page().click('[data-testid="rail-myAssets"]');
    await page().waitForSelector('[data-testid="asset-library-panel"]');
    await page().locator('[data-testid="asset-file-input"]').setInputFiles({ name: 'junk.png', mimeType: 'image/png', buffer: Buffer.from('no picture here at all') });
    const notice = page().locator('[data-testid="asset-upload-notice"]');
    await notice.waitFor();
    expect(await notice.innerText()).toBe('"junk.png" is not a valid image file');
    await screenshot(page(), 'upload-refused-library');
    expect(storedFiles()).toEqual(before);
    expect(await page().locator('[data-testid="asset-empty"]').count()).toBe(1);
    await page().click('[data-testid="rail-myAssets"]');
    await page().waitForSelector('[data-testid="asset-library-panel"]', { state: 'detached' });
  });
});

describe('a photo turned by its EXIF orientation', () => {
  it('is sized alike by the page, the node and the host', async () => {
    // Stored 48 x 96 (top half red), shown turned a quarter clockwise: 96 x 48, red on the right.
    const stored = await page().evaluate(async () => {
      const canvas = new OffscreenCanvas(48, 96);
      const g = canvas.getContext('2d')!;
      g.fillStyle = '#dc1e1e';
      g.fillRect(0, 0, 48, 48);
      g.fillStyle = '#1e28dc';
      g.fillRect(0, 48, 48, 48);
      return [...new Uint8Array(await (await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.95 })).arrayBuffer())];
    });
    // An APP1 segment after the start marker: EXIF with one entry, Orientation = 6.
    const exif = Buffer.from('ffe10022457869660000' + '4d4d002a00000008' + '0001' + '011200030000000100060000' + '00000000', 'hex');
    const photo = Buffer.concat([Buffer.from(stored.slice(0, 2)), exif, Buffer.from(stored.slice(2))]);
    const path = userFile('portrait.jpg', photo);

    const id = await addNodeFromMenu(page(), { x: 260, y: 560 }, 'uploadNode');
    await nodeElement(page(), id).locator('[data-testid="upload-file-input"]').setInputFiles(path);
    const image = nodeElement(page(), id).locator('[data-testid="node-image"]');
    const node = await waitFor('the stored photo', async () => {
      const n = (await canvasNodes(page())).find((x) => x.id === id);
      return typeof n?.data.imageUrl === 'string' && n.data.imageUrl.startsWith('asset:') ? n : undefined;
    });
    await image.waitFor();
    await waitFor('the photo drawn', async (saw) => {
      const state = await image.evaluate((img: HTMLImageElement) => ({ complete: img.complete, width: img.naturalWidth, src: img.src.slice(0, 60) }));
      saw(state);
      return state.complete && state.width > 0;
    });
    const shown = await image.evaluate((img: HTMLImageElement) => ({ width: img.naturalWidth, height: img.naturalHeight }));
    const inspected = await ipc<{ width: number; height: number }>(page(), 'inspect_local_image', { source: node.data.imageUrl });
    expect(shown).toEqual({ width: 96, height: 48 });
    expect({ width: inspected.width, height: inspected.height }).toEqual(shown);
    expect(node.data.aspectRatio).toBe('2:1');
  });
});
