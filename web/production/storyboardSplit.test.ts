// The split node's rules: stored options read back, the merge request's clamps,
// export names, text fitting, and the frame-by-frame download through the host
// commands (answered here as the host answers them).
import { afterEach, describe, expect, it, vi } from 'vitest';

import {
  fitTextToWidth,
  frameAspectRatioCss,
  frameFileName,
  normalizeStoryboardExportOptions,
  packStoryboardFrames,
  sanitizeExportName,
  storyboardMergePayload,
  type StoryboardFrame,
} from './storyboardSplit';

afterEach(() => vi.unstubAllGlobals());

const frame = (order: number, fields: Partial<StoryboardFrame> = {}): StoryboardFrame => ({ id: `f${order}`, order, imageUrl: `/p/${order}.png`, note: '', ...fields });

describe('export options and the merge request', () => {
  it.each([
    [{ fontSize: 48 }, 8],
    [{ fontSize: Number.NaN }, 4],
    [{ fontSize: 0.2 }, 1],
    [{}, 4],
  ])('read a stored %o as font size %d', (stored, size) => {
    expect(normalizeStoryboardExportOptions(stored)).toMatchObject({ fontSize: size, frameIndexPrefix: 'S', cellGap: 8, notePlacement: 'overlay' });
  });

  it.each([
    [500, 120],
    [-4, 0],
    [7.6, 8],
  ])('send a cell gap of %d as %d', (gap, sent) => {
    const options = normalizeStoryboardExportOptions({ cellGap: gap });
    expect(storyboardMergePayload([frame(0)], options, 0, 2, 1000).cellGap).toBe(sent);
  });

  it('size the font from the reference height and leave room for notes at the bottom', () => {
    const options = normalizeStoryboardExportOptions({ fontSize: 5, showFrameNote: true, notePlacement: 'bottom' });
    const payload = storyboardMergePayload([frame(0, { note: 'a' }), frame(1, { imageUrl: '', previewImageUrl: '/q.png' })], options, 0, 0, 1000);
    expect(payload).toMatchObject({ fontSize: 50, noteHeight: 85, rows: 1, cols: 1, outerPadding: 0, maxDimension: 4096, frameSources: ['/p/0.png', '/q.png'], frameNotes: ['a', ''] });
    expect(storyboardMergePayload([frame(0)], options, 1, 1, 64).fontSize).toBe(10);
  });

  it.each([
    ['16:9', '16 / 9'],
    ['0:1', '1 / 1'],
    ['wide', '1 / 1'],
  ])('shape cards of ratio %s as %s', (ratio, css) => {
    expect(frameAspectRatioCss(ratio)).toBe(css);
  });
});

describe('export names', () => {
  it.each([
    ['  Trip<1>: "dawn"?.. ', 'Trip1 dawn'],
    ['<>:|', '未命名项目'],
    ['a\u0007b', 'ab'],
  ])('make the folder name of %j %j', (name, folder) => {
    expect(sanitizeExportName(name)).toBe(folder);
  });

  it('name a frame by project, padded position and its note without colons or blank runs', () => {
    expect(frameFileName('Trip', 3, 'Dawn:  at   the pier')).toBe('Trip_03_Dawn at the pier');
    expect(frameFileName('Trip', 1, '  ')).toBe('Trip_01');
    expect(frameFileName('Trip', 2, 'x'.repeat(80))).toBe(`Trip_02_${'x'.repeat(60)}`);
  });

  it('shorten a note from the end until it fits', () => {
    const measure = (value: string) => value.length * 10;
    expect(fitTextToWidth(measure, 'short', 50)).toBe('short');
    expect(fitTextToWidth(measure, 'a longer note', 60)).toBe('a l...');
    expect(fitTextToWidth(measure, 'note', 20)).toBe('...');
  });
});

describe('frame-by-frame download', () => {
  function host(failOnCall?: number) {
    const calls: { cmd: string; args: Record<string, unknown> }[] = [];
    let saves = 0;
    vi.stubGlobal('fetch', async (_url: string, init: { body: string }) => {
      const call = JSON.parse(init.body) as { cmd: string; args: Record<string, unknown> };
      calls.push(call);
      if (call.cmd === 'plugin:path|join') return new Response(JSON.stringify((call.args.paths as string[]).join('/')), { status: 200 });
      if (call.cmd === 'save_image_source_to_directory_with_receipt') {
        saves++;
        if (saves === failOnCall) return new Response(JSON.stringify('disk full'), { status: 500 });
        return new Response(JSON.stringify({ path: `${call.args.targetDir}/${call.args.suggestedFileName}.png`, byteLength: 10 }), { status: 200 });
      }
      return new Response('null', { status: 200 });
    });
    return calls;
  }

  it('write into the project folder of the preset path without a dialog, skipping frames without a picture', async () => {
    const calls = host();
    const outcome = await packStoryboardFrames([frame(0, { note: 'a: b' }), frame(1, { imageUrl: '' }), frame(2)], 'Trip', ['  ', '/out']);
    expect(calls.some((c) => c.cmd === 'plugin:dialog|open')).toBe(false);
    expect(outcome).toMatchObject({ status: 'succeeded', targetDirectory: '/out/Trip', firstWrittenPath: '/out/Trip/Trip_01_a b.png' });
    expect(outcome.receipts.map((r) => r.fileName)).toEqual(['Trip_01_a b.png', 'Trip_03.png']);
  });

  it('stop at the first failed save and keep the receipts written before it', async () => {
    host(2);
    const outcome = await packStoryboardFrames([frame(0), frame(1), frame(2)], '', ['/out']);
    expect(outcome).toMatchObject({ status: 'failed', targetDirectory: '/out/未命名项目', issue: 'disk full' });
    expect(outcome.receipts).toHaveLength(1);
  });

  it('end silently when the folder dialog is cancelled, and refuse frames without pictures', async () => {
    host();
    expect((await packStoryboardFrames([frame(0)], 'Trip', [])).status).toBe('cancelled');
    await expect(packStoryboardFrames([frame(0, { imageUrl: '' })], 'Trip', ['/out'])).rejects.toThrow('该分镜没有可导出的图片');
  });
});
