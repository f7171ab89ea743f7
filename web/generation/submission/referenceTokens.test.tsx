import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';

import { defaultPickerAnchor, pickerPosition, tooltipPosition } from './promptEditorPlacement';
import { ReferencePromptEditor, type ReferenceItem } from './ReferencePromptEditor';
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

describe('reference prompt editor', () => {
  const items: ReferenceItem[] = [1, 2, 3].map((n) => ({ kind: 'image', number: n, label: `图${n}` }));

  function Editor({ initial }: { initial: string }) {
    const [value, setValue] = useState(initial);
    return <ReferencePromptEditor value={value} onChange={setValue} items={items} />;
  }

  it('opens the picker on "@", moves with the arrows, inserts on Enter and closes on a press outside', async () => {
    render(<Editor initial="看" />);
    const area = screen.getByTestId('prompt-editor') as HTMLTextAreaElement;
    fireEvent.change(area, { target: { value: '看@', selectionStart: 2, selectionEnd: 2 } });
    const picker = await screen.findByTestId('reference-picker');
    expect(picker.style.left).toBe(`${defaultPickerAnchor.left}px`);
    fireEvent.keyDown(area, { key: 'ArrowDown' });
    fireEvent.keyDown(area, { key: 'Enter' });
    expect(area.value).toBe('看 @图2 ');
    fireEvent.keyDown(area, { key: 'Backspace' });
    expect(area.value).toBe('看');
    fireEvent.change(area, { target: { value: '看@', selectionStart: 2, selectionEnd: 2 } });
    await screen.findByTestId('reference-picker');
    fireEvent.mouseDown(document.body);
    await waitFor(() => expect(screen.queryByTestId('reference-picker')).toBeNull());
  });

  it('hands typed text on after a pause, at once on blur and before the submit shortcut, and takes a new value from outside', async () => {
    const handed: string[] = [];
    let submittedWith = '';
    function Stored() {
      const [value, setValue] = useState('a');
      return (
        <>
          <button type="button" onClick={() => setValue('from outside')}>outside</button>
          <ReferencePromptEditor value={value} onChange={(v) => (handed.push(v), setValue(v))} items={items} onSubmitShortcut={() => (submittedWith = handed.at(-1) ?? '')} />
        </>
      );
    }
    render(<Stored />);
    const area = screen.getByTestId('prompt-editor') as HTMLTextAreaElement;
    fireEvent.change(area, { target: { value: 'ab' } });
    fireEvent.change(area, { target: { value: 'abc' } });
    expect(area.value).toBe('abc');
    expect(handed).toEqual([]);
    await waitFor(() => expect(handed).toEqual(['abc']));
    fireEvent.change(area, { target: { value: 'abcd' } });
    fireEvent.keyDown(area, { key: 'Enter', ctrlKey: true });
    expect(submittedWith).toBe('abcd');
    fireEvent.change(area, { target: { value: 'abcde' } });
    fireEvent.blur(area);
    expect(handed).toEqual(['abc', 'abcd', 'abcde']);
    fireEvent.change(area, { target: { value: 'abcdef' } });
    window.dispatchEvent(new PageTransitionEvent('pagehide'));
    expect(handed.at(-1)).toBe('abcdef');
    fireEvent.click(screen.getByText('outside'));
    expect(area.value).toBe('from outside');
  });

  // The layer holds the whole text before its last chip only: a key typed after that chip changes none of it.
  it('draws the layer up to its last chip, so a key after it leaves the layer as it was and one before it moves the chips', async () => {
    const { container } = render(<Editor initial="看 @图1 尾" />);
    const area = screen.getByTestId('prompt-editor') as HTMLTextAreaElement;
    const layer = container.querySelector('.vz-prompt__layer')!;
    expect(layer.textContent).toBe('看 @图1');
    const changes: MutationRecord[] = [];
    const observer = new MutationObserver((records) => changes.push(...records));
    observer.observe(layer, { childList: true, characterData: true, subtree: true });
    const typeAndCount = async (value: string) => {
      fireEvent.change(area, { target: { value } });
      await act(async () => {});
      changes.push(...observer.takeRecords());
      return changes.splice(0).length;
    };
    expect(await typeAndCount('看 @图1 尾巴')).toBe(0);
    expect(await typeAndCount('看看 @图1 尾巴')).toBeGreaterThan(0);
    expect([layer.textContent, layer.querySelector('mark')?.dataset.start]).toEqual(['看看 @图1', '3']);
    observer.disconnect();
  });

  it('draws the chips again when the incoming items change what the same text names', () => {
    const upTo = (count: number) => Array.from({ length: count }, (_, i): ReferenceItem => ({ kind: 'image', number: i + 1, label: `图${i + 1}` }));
    const { container, rerender } = render(<ReferencePromptEditor value="@图12 @图1" onChange={() => {}} items={upTo(12)} />);
    const chips = () => [...container.querySelectorAll('mark')].map((m) => m.textContent);
    expect(chips()).toEqual(['@图12', '@图1']);
    rerender(<ReferencePromptEditor value="@图12 @图1" onChange={() => {}} items={upTo(1)} />);
    expect(chips()).toEqual(['@图1', '@图1']);
  });

  it('keeps the field in a form of its own whose submission goes nowhere', () => {
    render(<Editor initial="看" />);
    const area = screen.getByTestId('prompt-editor') as HTMLTextAreaElement;
    expect([...(area.form?.elements ?? [])]).toEqual([area]);
    expect(fireEvent.submit(area.form!)).toBe(false);
  });

  it('places the picker under the caret line and the tooltip above a token, or below it near the top', () => {
    expect(pickerPosition({ left: 100, top: 50 }, { left: 30, top: 10 }, 2)).toEqual({ left: 160, top: 110 });
    expect(pickerPosition({ left: 100, top: 50 }, null, 1)).toEqual({ left: 108, top: 58 });
    const viewport = { width: 800, height: 600 };
    expect(tooltipPosition({ left: 300, top: 300, width: 40, height: 18 }, 110, viewport)).toEqual({ left: 260, top: 186 });
    expect(tooltipPosition({ left: 2, top: 40, width: 40, height: 18 }, 110, viewport)).toEqual({ left: 4, top: 62 });
  });
});
