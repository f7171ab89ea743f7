// The stream process as drawn: open while the turn has no answer, the tool
// in progress only in the running attempt, arguments re-indented.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { LiveDeltaBus, type LiveModelDelta } from '../runtime/model/liveDeltas';
import { createLiveStreamStore } from './liveStreamStore';
import { lastAnswerCalls, StreamProcessView, textBlocks } from './StreamProcessView';

type WithoutTurn<T> = T extends unknown ? Omit<T, 'turnId'> : never;

function streaming() {
  const bus = new LiveDeltaBus();
  const store = createLiveStreamStore({ bus, frame: () => 0, cancelFrame: () => undefined });
  store.setActiveContext({ projectId: 'p', turnId: 't', threadId: 'th' });
  const send = (delta: WithoutTurn<LiveModelDelta>) => act(() => bus.publish({ turnId: 't', ...delta } as LiveModelDelta));
  return { store, send };
}

const processElement = (container: HTMLElement) => container.querySelector('[data-stream-process]')!;

describe('StreamProcessView', () => {
  it('shows a running call, then the called tool with its arguments, and folds once the answer arrives', () => {
    const { store, send } = streaming();
    send({ kind: 'thinking', attemptSeq: 0 });
    const view = (hasFinalAnswer: boolean) => <StreamProcessView projectId="p" turnId="t" summary="3s" hasFinalAnswer={hasFinalAnswer} store={store} />;
    const { container, rerender } = render(view(false));
    expect(screen.getByText('Thinking')).toBeTruthy();

    send({ kind: 'tool-call-started', attemptSeq: 0, toolCallId: 'c', name: 'move_nodes', summary: '{"ids":' });
    expect(screen.getByText('Calling tool: move_nodes')).toBeTruthy();
    send({ kind: 'tool-call-finalized', attemptSeq: 0, toolCallId: 'c', name: 'move_nodes', argumentsJson: '{"ids":["a"]}' });
    send({ kind: 'stream-ended', attemptSeq: 0, reason: 'interrupted' });
    fireEvent.click(screen.getByText('Called tool: move_nodes'));
    expect(container.querySelector('pre')?.textContent).toBe('{\n  "ids": [\n    "a"\n  ]\n}');
    expect(screen.getByText(/interrupted and recovered automatically/)).toBeTruthy();
    expect(processElement(container).getAttribute('data-stream-process')).toBe('expanded');

    rerender(view(true));
    expect(processElement(container).getAttribute('data-stream-process')).toBe('collapsed');
  });

  it('names the calls of a refused last answer as not run, and the calls that ran before it as called', () => {
    const { store, send } = streaming();
    const call = (id: string, name: string) => {
      send({ kind: 'tool-call-started', attemptSeq: 0, toolCallId: id, name, summary: '' });
      send({ kind: 'tool-call-finalized', attemptSeq: 0, toolCallId: id, name, argumentsJson: '{}' });
    };
    send({ kind: 'thinking', attemptSeq: 0 });
    call('a', 'read_nodes');
    send({ kind: 'stream-ended', attemptSeq: 0, reason: 'completed' });
    send({ kind: 'thinking', attemptSeq: 0 });
    for (let i = 0; i < 3; i++) call(`b${i}`, 'create_note');
    send({ kind: 'stream-ended', attemptSeq: 0, reason: 'completed' });
    const view = (refused: boolean) => <StreamProcessView projectId="p" turnId="t" summary="3s" hasFinalAnswer={false} lastCallsRefused={refused} store={store} />;
    const { rerender } = render(view(true));
    expect(screen.getByText('Called tool: read_nodes')).toBeTruthy();
    expect(screen.getAllByText('Requested, not run: create_note')).toHaveLength(3);
    expect(screen.queryByText('Called tool: create_note')).toBeNull();
    // A turn that was not stopped by its budget ran its last calls.
    rerender(view(false));
    expect(screen.getAllByText('Called tool: create_note')).toHaveLength(3);
  });
});

describe('lastAnswerCalls', () => {
  const tool = (id: string) => ({ kind: 'tool' as const, toolCallId: id, name: 'n', summary: '', attemptSeq: 0 });
  it.each([
    ['the trailing calls', [{ kind: 'thinking' as const, text: '' }, tool('a'), { kind: 'text' as const, text: 'x' }, tool('b'), tool('c')], [3, 4]],
    ['past an ended item', [tool('a'), { kind: 'ended' as const, reason: 'failed' as const }], [0]],
    ['none after a text', [tool('a'), { kind: 'text' as const, text: 'done' }], []],
    ['none in an empty process', [], []],
  ])('%s', (_name, process, positions) => {
    expect([...lastAnswerCalls(process)].sort()).toEqual(positions);
  });
});

describe('textBlocks', () => {
  it.each([
    ['short text is one block', 'a\nb', 4, ['a\nb']],
    ['cut after the first line break past the length', 'abcd\nef\ngh\nij', 4, ['abcd\n', 'ef\ngh\n', 'ij']],
    ['a long line without breaks stays whole', 'abcdefghij', 4, ['abcdefghij']],
    ['a line past sixteen lengths is cut where they end', `${'a'.repeat(70)}\nb`, 4, ['a'.repeat(64), 'aaaaaa\n', 'b']],
    ['a trailing break ends the last full block', 'abcd\n', 4, ['abcd\n', '']],
  ])('%s', (_name, text, length, blocks) => {
    expect(textBlocks(text, length)).toEqual(blocks);
  });

  it('keeps every earlier block as the text grows, so only the last one changes', () => {
    const text = Array.from({ length: 400 }, (_, i) => `token${i}${i % 7 === 6 ? '\n' : ' '}`).join('');
    let previous: string[] = [];
    for (let end = 1; end <= text.length; end += 37) {
      const blocks = textBlocks(text.slice(0, end), 64);
      expect(blocks.join('')).toBe(text.slice(0, end));
      expect(blocks.slice(0, previous.length - 1)).toEqual(previous.slice(0, -1));
      previous = blocks;
    }
  });
});
