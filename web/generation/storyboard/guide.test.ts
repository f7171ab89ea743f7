import i18next from 'i18next';
import { describe, expect, it } from 'vitest';

import { buildStoryboardNodePrompt, cellRatioLabel, cellRatioText, cellRatioValue, guideImageSize } from './guide';

describe('storyboard grid geometry', () => {
  it.each([
    ['v6: 3 x 2 at 9:16', '9:16', 3, 2, '211:250', '1:1.19'],
    ['h4: 2 x 2 at 16:9', '16:9', 2, 2, '889:500', '16:9'],
    ['h3: 1 x 3 at 16:9, more than 4 % from 9:16', '16:9', 1, 3, '593:1000', '1:1.69'],
    ['sq9: 3 x 3 at 1:1', '1:1', 3, 3, '1:1', '1:1'],
  ])('%s', (_, overall, rows, cols, text, label) => {
    const value = cellRatioValue(overall, rows, cols);
    expect(cellRatioText(value)).toBe(text);
    expect(cellRatioLabel(value)).toBe(label);
  });

  // A 1:8 guide at 4K was drawn 4096 x 32768, past the browser's canvas limits.
  it.each([
    ['1:8', '4K', { width: 512, height: 4096, line: 2 }],
    ['16:9', '4K', { width: 4096, height: 2304, line: 9 }],
    ['9:16', '2K', { width: 2048, height: 3641, line: 8 }],
    ['9:16', '4K', { width: 2304, height: 4096, line: 9 }],
    ['', 'other', { width: 1024, height: 576, line: 2 }],
  ])('draws a %s guide at %s no longer than 4096 px on a side', (ratio, tier, size) => {
    expect(guideImageSize(ratio, tier)).toEqual(size);
  });
});

describe('storyboard grid prompt', () => {
  it('writes the layout, the directives and one line per frame, the empty one inferred under its own number', async () => {
    await i18next.changeLanguage('zh');
    const prompt = buildStoryboardNodePrompt({
      rows: 1,
      cols: 3,
      frameTexts: ['@图1  走廊', '', '\t雨夜'],
      keepStyleConsistent: true,
      disableTextInImage: false,
      autoInferEmptyFrame: true,
    });
    expect(prompt.split('\n')).toEqual([
      '分镜图，1行3列宫格布局，灰色细线分隔，每个格子一个独立场景，所有格子的人物与画风保持一致。',
      '第1格：图1 走廊',
      '第2格：根据前后格子推断第2格的合适画面',
      '第3格：雨夜',
    ]);
    await i18next.changeLanguage('en');
    const plain = buildStoryboardNodePrompt({ rows: 2, cols: 1, frameTexts: ['', 'b'], keepStyleConsistent: false, disableTextInImage: false, autoInferEmptyFrame: false });
    expect(plain).toBe('分镜图，2行1列宫格布局，灰色细线分隔，每个格子一个独立场景。\n第2格：b');
  });
});
