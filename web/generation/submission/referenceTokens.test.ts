import { describe, expect, it } from 'vitest';

import { insertReferenceToken, parseReferenceTokens, removeTokenBlocks, stripReferenceMarks } from './referenceTokens';

describe('reference tokens', () => {
  it.each([
    ['@图12 with three images is image 1 and a digit', '@图12', { image: 3 }, [{ kind: 'image', number: 1, start: 0, end: 3 }]],
    ['@图12 without a count takes every digit', '@图12', undefined, [{ kind: 'image', number: 12, start: 0, end: 4 }]],
    ['@图0 is plain text', '看@图0', { image: 3 }, []],
    ['@图 without a number is plain text', '@图 和 @视频', { image: 3, video: 1 }, []],
    ['a number past the count is plain text', '@图4', { image: 3 }, []],
    ['kinds are counted apart', 'a @视频1 b @音频2', { video: 1, audio: 2 }, [
      { kind: 'video', number: 1, start: 2, end: 6 },
      { kind: 'audio', number: 2, start: 9, end: 13 },
    ]],
  ])('%s', (_, text, counts, tokens) => {
    expect(parseReferenceTokens(text, counts)).toEqual(tokens);
  });

  it('drops the "@" of the named kinds only', () => {
    const text = '@图1 走廊 @视频1 @图12';
    expect(stripReferenceMarks(text, ['image'], { image: 3, video: 1 })).toBe('图1 走廊 @视频1 图12');
    expect(stripReferenceMarks(text, ['image', 'video', 'audio'], { image: 3, video: 1 })).toBe('图1 走廊 视频1 图12');
  });

  it('inserts with spaces as needed and Backspace right after takes the whole token', () => {
    const inserted = insertReferenceToken('看这张', 3, '@图2');
    expect(inserted).toEqual({ text: '看这张 @图2 ', caret: 8 });
    expect(removeTokenBlocks(inserted.text, inserted.caret, inserted.caret, 'Backspace', { image: 3 })).toEqual({ text: '看这张', caret: 3 });
    expect(insertReferenceToken('a b', 1, '@图1')).toEqual({ text: 'a @图1 b', caret: 5 });
  });

  it('removes every block a selection or Delete touches, and drops one of two meeting spaces', () => {
    expect(removeTokenBlocks('x @图1 y', 4, 4, 'Delete', { image: 1 })).toEqual({ text: 'xy', caret: 1 });
    expect(removeTokenBlocks('a  @图1  b', 4, 4, 'Backspace', { image: 1 })).toEqual({ text: 'a b', caret: 1 });
    expect(removeTokenBlocks('@图1 @图2 tail', 1, 6, 'Backspace', { image: 2 })).toEqual({ text: 'tail', caret: 0 });
    expect(removeTokenBlocks('plain text', 5, 5, 'Backspace')).toBeNull();
  });
});
