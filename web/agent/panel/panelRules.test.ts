import { describe, expect, it } from 'vitest';

import type { StoredThread } from '../runtime/thread/threadContext';
import { automaticTitle, focusLine, grantLines, groupThreads, nodeRequestMessage } from './panelRules';

const thread = (id: string, updatedAt: number, extra: Partial<StoredThread['thread']> = {}): StoredThread => ({
  revision: 1,
  thread: { schemaVersion: 1, id, projectId: 'p', title: id, model: 'm', deepThinking: false, webSearchAllowed: false, isPinned: false, archivedAt: null, createdAt: 0, updatedAt, ...extra },
});

describe('thread grouping', () => {
  // Noon on a Wednesday, local time.
  const now = new Date(2026, 11, 16, 12, 0, 0).getTime();
  const at = (day: number, hours: number, minutes = 0) => new Date(2026, 11, day, hours, minutes).getTime();

  it.each([
    ['this morning', at(16, 0, 0), 'today'],
    ['yesterday at 23:59', at(15, 23, 59), 'yesterday'],
    ['yesterday at midnight', at(15, 0, 0), 'yesterday'],
    ['seven midnights ago', at(9, 0, 0), 'week'],
    ['eight days ago', at(8, 12, 0), 'older'],
  ])('a thread updated %s is listed under %s', (_, updatedAt, group) => {
    const { groups } = groupThreads([thread('a', updatedAt)], null, now);
    expect(groups).toEqual([{ key: group, threads: [thread('a', updatedAt)] }]);
  });

  it('puts the current thread first, then pinned, then recent newest first; archived apart; empty groups left out', () => {
    const records = [
      thread('old', at(1, 9)),
      thread('cur', at(2, 9)),
      thread('pin', at(3, 9), { isPinned: true }),
      thread('b', at(16, 9)),
      thread('c', at(16, 9)),
      thread('gone', at(16, 10), { archivedAt: at(16, 10), isPinned: true }),
    ];
    const { groups, archived } = groupThreads(records, 'cur', now);
    expect(groups.map((g) => [g.key, g.threads.map((r) => r.thread.id)])).toEqual([
      ['current', ['cur']],
      ['pinned', ['pin']],
      ['today', ['c', 'b']],
      ['older', ['old']],
    ]);
    expect(archived.map((r) => r.thread.id)).toEqual(['gone']);
  });

  it('does not list an archived current thread under the current task', () => {
    const { groups, archived } = groupThreads([thread('cur', at(16, 9), { archivedAt: at(16, 9) })], 'cur', now);
    expect(groups).toEqual([]);
    expect(archived).toHaveLength(1);
  });
});

describe('automatic title', () => {
  const fresh = 'New task';
  it.each([
    ['a long message with blanks', '   Make   a\tstoryboard\n for the  rainy night bus stop ', 'Make a storyboard for the ra…'],
    ['exactly 28 characters', 'abcdefghijklmnopqrstuvwxyz12', 'abcdefghijklmnopqrstuvwxyz12'],
    ['only blanks', '   \n ', fresh],
    ['wide characters counted once each', '雨'.repeat(30), `${'雨'.repeat(28)}…`],
  ])('%s', (_, message, title) => {
    expect(automaticTitle(fresh, fresh, message)).toBe(title);
  });

  it('keeps a title the user gave', () => {
    expect(automaticTitle('Poster', fresh, 'anything')).toBe('Poster');
  });
});

describe('focus line', () => {
  const t = (key: string, o?: Record<string, unknown>) => `${key.split('.').pop()}:${JSON.stringify(o ?? {})}`;
  it.each([
    [[], 'emptyHint:{}'],
    [['A', 'B'], 'selected:{"names":"A、B"}'],
    [['A', 'B', 'C', 'D'], 'selectedMore:{"names":"A、B","count":2}'],
  ])('%j', (names, line) => {
    expect(focusLine(names, t)).toBe(line);
  });
});

it('wraps a node request as factual context, with the instruction only when given', () => {
  const request = { action: 'continue-creative-document', source: { id: 'n1' }, scope: { documentId: 'n1' }, contentSnapshot: '{"a":1}' };
  expect(JSON.parse(nodeRequestMessage(request))).not.toHaveProperty('userInstruction');
  expect(JSON.parse(nodeRequestMessage({ ...request, userInstruction: 'longer' }))).toMatchObject({ kind: 'zezaze-node-request', userInstruction: 'longer', contentSnapshot: '{"a":1}' });
});

describe('grant lines of the overview', () => {
  const t = (key: string, o?: Record<string, unknown>) => `${key.split('.').pop()}${o ? JSON.stringify(o) : ''}`;
  const time = (ms: number) => `@${ms}`;
  it.each<[string, Record<string, unknown>, string[]]>([
    [
      'a single confirmed grant with frozen targets and the paid tools named',
      { scope: 'single', actionCount: 2, targetCount: 1, alwaysConfirmToolIds: ['media.video.submit', 'media.tts.submit'], source: 'user-confirmed', maxRetries: 1 },
      [
        'authorizationScopeSingle{"count":2}',
        'authorizationTargetVersions{"count":1}',
        'authorizationAlwaysConfirmNamed{"tools":"authorizationToolVideo、authorizationToolTts"}',
        'authorizationSourceConfirmed',
        'authorizationRetries{"count":1}',
        'authorizationNoExpiry',
      ],
    ],
    [
      'a task grant without its id, an unnamed tool, from the policy, with an expiry',
      { scope: 'task', targetCount: 0, alwaysConfirmToolIds: ['zezaze.node.delete'], source: 'policy-automatic', maxRetries: 0, expiresAt: 5 },
      [
        'authorizationScopeTask{"taskId":"authorizationScopeUnknown"}',
        'authorizationAlwaysConfirmGeneric{"count":1}',
        'authorizationSourceAutomatic',
        'authorizationRetries{"count":0}',
        'authorizationExpiry{"time":"@5"}',
      ],
    ],
  ])('%s', (_, grant, lines) => {
    expect(grantLines(grant, t, time)).toEqual(lines);
  });
});

