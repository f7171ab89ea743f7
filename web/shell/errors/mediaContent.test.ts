// The host's refusals of files that are not what they claim, told apart from
// other failures and named in both languages.
import i18next from 'i18next';
import { describe, expect, it } from 'vitest';

import { refusedFile, refusedFileText } from './mediaContent';

describe('refused files', () => {
  it.each([
    ['Not a valid image file: junk.png', 'image'],
    ['Not a valid video file', 'video'],
    [new Error('Not a valid audio file: notes.mp3'), 'audio'],
    ['Failed to parse image dimensions: The image format could not be determined', 'image'],
    ['Image bytes are empty', 'empty'],
    ['Media upload is empty: a.mp4', 'empty'],
    ['Resolved media bytes are empty', 'empty'],
    ['Failed to decode image source: the content is empty (0 bytes)', 'empty'],
    ['Not a valid image filename', undefined],
    ['disk full', undefined],
    ['Failed to decode image source: Memory limit exceeded', undefined],
  ])('%s', (error, refused) => {
    expect(refusedFile(error)).toBe(refused);
  });

  it('are named by the page in the language in use, and other failures are left to the caller', async () => {
    await i18next.changeLanguage('en');
    expect(refusedFileText('Not a valid image file', 'table.csv')).toBe('"table.csv" is not a valid image file');
    expect(refusedFileText('Media upload is empty: x', 'x.mp4')).toBe('"x.mp4" is empty');
    await i18next.changeLanguage('zh');
    expect(refusedFileText('Not a valid video file: notes.mp4', 'notes.mp4')).toBe('“notes.mp4”不是有效的视频文件');
    expect(refusedFileText('disk full', 'a.png')).toBeUndefined();
  });
});
