// The agent's new-note data: default title, type checks with their reason codes.
import { describe, expect, it } from 'vitest';

import { createZezazeNoteActionVNext } from './noteAction';

describe('note action', () => {
  it.each([
    [{ title: '  ', content: 'x' }, { status: 'created', title: '文本', content: 'x' }],
    [{}, { status: 'created', title: '文本', content: '' }],
    [{ title: ' Idea ' }, { status: 'created', title: 'Idea', content: '' }],
    [{ title: 3 }, { status: 'rejected', reasonCode: 'invalid-title' }],
    [{ content: 42 }, { status: 'rejected', reasonCode: 'invalid-content' }],
  ])('%j gives %j', (input, expected) => {
    expect(createZezazeNoteActionVNext(input, 7)).toMatchObject(expected);
  });

  it('holds the content in one working revision named by the title', () => {
    const made = createZezazeNoteActionVNext({ title: 'T', content: 'body' }, 7);
    expect(made.status === 'created' && made.data).toMatchObject({ displayName: 'T', revisions: [{ markdown: 'body', status: 'working', createdAt: 7 }] });
  });
});
