// The media tools' page fallback in Chromium's own 2D canvas: with the host's
// image commands failing, a crop and a storyboard split cut the picture in the
// page. A 60 x 40 picture of four coloured quarters with a 2 px white cross in
// the middle shows whether each cut lands on the right pixels.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { openBrowser, type BrowserRun } from './support/browser';
import { loadBuiltModule } from './support/builtModule';

let browser: BrowserRun;
beforeAll(async () => {
  browser = await openBrowser();
  await loadBuiltModule(browser.page, 'tools/processor.ts');
});
afterAll(async () => browser?.close());

type Pixel = [number, number, number];

/** Runs the fallback in the page and answers each output's size and the colours at the given points. */
const inPage = (tool: 'crop' | 'split', options: Record<string, unknown>, points: [number, number][]) =>
  browser.page.evaluate(
    async ({ tool, options, points }) => {
      const { MediaToolProcessor } = (window as unknown as { builtModule: typeof import('../tools/processor') }).builtModule;
      const picture = document.createElement('canvas');
      picture.width = 60;
      picture.height = 40;
      const g = picture.getContext('2d')!;
      const quarters: [string, number, number][] = [
        ['#ff0000', 0, 0],
        ['#00ff00', 30, 0],
        ['#0000ff', 0, 20],
        ['#ffff00', 30, 20],
      ];
      for (const [colour, x, y] of quarters) {
        g.fillStyle = colour;
        g.fillRect(x, y, 30, 20);
      }
      g.fillStyle = '#ffffff';
      g.fillRect(29, 0, 2, 40);
      g.fillRect(0, 19, 60, 2);
      const source = picture.toDataURL('image/png');
      const refuse = () => Promise.reject(new Error('host unavailable'));
      const processor = new MediaToolProcessor({
        splitGateway: { split: refuse },
        idGenerator: { next: () => crypto.randomUUID() },
        localImageCapability: { inspectLocalImage: refuse, transformLocalImage: refuse, cropImageSource: refuse, readStoryboardImageMetadata: refuse },
        localVideoCapability: { inspectRuntime: refuse, inspect: refuse, process: refuse, cancel: refuse },
        localAudioCapability: { inspectRuntime: refuse, inspect: refuse, analyze: refuse, process: refuse, cancel: refuse },
      } as never);
      const outputs = tool === 'crop' ? [await processor.cropImage(source, options)] : await processor.localSplit(source, 2, 2, Number(options.lineThickness));
      return Promise.all(
        outputs.map(async (url) => {
          const image = new Image();
          image.src = url;
          await image.decode();
          const c = document.createElement('canvas');
          c.width = image.naturalWidth;
          c.height = image.naturalHeight;
          const cg = c.getContext('2d')!;
          cg.drawImage(image, 0, 0);
          return {
            size: `${c.width}x${c.height}`,
            colours: points.map(([x, y]) => [...cg.getImageData(x, y, 1, 1).data.slice(0, 3)]),
          };
        }),
      );
    },
    { tool, options, points },
  ) as Promise<{ size: string; colours: Pixel[] }[]>;

const red: Pixel = [255, 0, 0];
const green: Pixel = [0, 255, 0];
const blue: Pixel = [0, 0, 255];
const yellow: Pixel = [255, 255, 0];
const white: Pixel = [255, 255, 255];

describe('media tools without the host', () => {
  it.each([
    // A given region is cut as given.
    ['the region 32, 22, 20 x 10', { cropX: 32, cropY: 22, cropWidth: 20, cropHeight: 10 }, '20x10', [[0, 0], [19, 9]], [yellow, yellow]],
    // 1:1 of 60 x 40 is the middle 40 x 40: red and green either side of the cross, which stays in the middle.
    ['1:1 around the middle', { aspectRatio: '1:1' }, '40x40', [[0, 0], [39, 0], [19, 19], [0, 39]], [red, green, white, blue]],
  ])('crops %s', async (_name, options, size, points, colours) => {
    const [out] = await inPage('crop', options, points as [number, number][]);
    expect(out).toEqual({ size, colours });
  });

  it('splits a 2 x 2 grid around lines of 2 px, keeping no line pixel', async () => {
    const corners: [number, number][] = [
      [0, 0],
      [28, 18],
    ];
    const frames = await inPage('split', { lineThickness: 2 }, corners);
    expect(frames.map((f) => f.size)).toEqual(['29x19', '29x19', '29x19', '29x19']);
    expect(frames.map((f) => f.colours)).toEqual([
      [red, red],
      [green, green],
      [blue, blue],
      [yellow, yellow],
    ]);
  });
});
