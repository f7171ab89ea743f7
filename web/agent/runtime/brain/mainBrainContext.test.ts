// The main brain's context and readers: body and card budgets, compression,
// the authorisation summary, media evidence limits (audio neither read nor
// listed), fact readers and tool effect classification.
import { describe, expect, it, vi } from 'vitest';

import type { AuthorizationGrant } from '../authorization/authorizationPolicy';
import {
  assemble_default_perception,
  authorization_summary,
  directory_answer,
  read_fact_id_list,
  read_media_evidence,
  recent_turn_failures,
  select_opportunity_cards,
  selected_objects,
  shorten_title,
  type AuthorizationSummary,
} from './mainBrainContext';
import { CanvasMainBrainPerception, classify_tool_effects } from './mainBrainPerception';
import type { AgentTool } from '../loop/minimalAgentRunner';
import type { TaskNavigationCard } from '../thread/threadContext';
import type { FactPacket } from '../thread/turnInput';
import type { AgentTurnEvent } from '../thread/turnEvents';

const fact = (reference: string, value: Record<string, unknown>, version = 'v1'): FactPacket => ({
  id: `fact:${reference}`,
  scopeKind: 'zezaze',
  reference,
  value,
  version,
  observedAt: 1,
});

const card = { currentGoal: { statement: 'goal' } } as unknown as TaskNavigationCard;
const summary = { policy: {}, accounting: { readStatus: 'unavailable' }, pendingConfirmations: { readStatus: 'unavailable' } } as unknown as AuthorizationSummary;

describe('the default perception', () => {
  it('omits a body over 12,000 characters by its length', () => {
    const body = { text: 'x'.repeat(11_990) };
    const length = JSON.stringify(body).length;
    const [object] = selected_objects([fact('n1', { title: 'Big', content: body })]);
    expect(length).toBe(12_001);
    expect(object).toMatchObject({ objectId: 'n1', contentCharacters: 12_001, contentOmittedReason: 'budget-exceeded' });
    expect(object?.content).toBeUndefined();
    expect(selected_objects([fact('n2', { content: 'not an object' })])[0]).toMatchObject({ title: 'n2', content: {} });
  });

  it('keeps 24 of 30 matching opportunity cards, sorted by id', () => {
    const opportunities = Array.from({ length: 30 }, (_, i) => ({ id: `op-${String(29 - i).padStart(2, '0')}`, subject: { objectId: 'n1' }, relatedKnowledgeIds: Array.from({ length: 10 }, (_, k) => `k${k}`) }));
    const { cards, omitted } = select_opportunity_cards({ opportunities: [...opportunities, { id: 'other', subject: { objectId: 'x' } }] }, new Set(['n1']));
    expect([cards.length, omitted, cards[0]?.id, cards[23]?.id]).toEqual([24, 6, 'op-00', 'op-23']);
    expect(cards[0]).toMatchObject({ knowledgeReferences: ['k0', 'k1', 'k2', 'k3', 'k4', 'k5', 'k6', 'k7'], omittedKnowledgeReferenceCount: 2 });
  });

  it('shrinks titles of a context over the limit and reports it within budget', () => {
    const objects = Array.from({ length: 100 }, (_, i) => ({ objectId: `n${i}`, title: 'T'.repeat(150), type: 'textNode', typeLabel: 'Text note', version: 'v' }));
    const perception = assemble_default_perception({
      canonicalMessage: 'hi',
      card,
      selection: [],
      current: [fact('zezaze-directory:current', { objects })],
      authorization: summary,
    });
    const budget = perception.budget as Record<string, unknown>;
    expect(budget.uncompressedFactCharacters).toBeGreaterThan(24_000);
    expect(budget).toMatchObject({ status: 'within-budget', compression: 'compact-preserve-index', limitCharacters: 24_000 });
    expect(budget.measuredFactCharacters).toBe(JSON.stringify({ ...perception, budget: undefined }).length);
    const listed = (perception.zezazeDirectory as { objects: { title: string; typeLabel?: string }[] }).objects;
    expect(listed[0]).toEqual({ objectId: 'n0', title: `${'T'.repeat(71)}…`, type: 'textNode', version: 'v', selected: false });
    expect(shorten_title('a'.repeat(72))).toBe('a'.repeat(72));
  });

  it('reads the directory version from its second part', () => {
    expect(directory_answer([fact('zezaze-directory:current', { objectCount: 0 }, 'a:41:b')])).toMatchObject({ zezazeVersion: 'zezaze:41' });
    expect(directory_answer([])).toEqual({ readStatus: 'unavailable' });
  });

  it('lists the newest three failures of other turns', () => {
    const failed = (eventId: string, turnId: string, occurredAt: number) =>
      ({ eventId, turnId, occurredAt, kind: 'brain-failed', failure: { category: 'c', reasonCode: 'r', disposition: 'd' } }) as unknown as AgentTurnEvent;
    const result = recent_turn_failures([failed('a', 't1', 1), failed('b', 't2', 3), failed('c', 't3', 2), failed('d', 'now', 9), failed('e', 't4', 3)], 'now');
    expect(result.facts.map((f) => f.turnId)).toEqual(['t4', 't2', 't3']);
    expect(result.omittedFactCount).toBe(1);
  });

  it('takes ids only as a list of non-blank texts', () => {
    expect(read_fact_id_list({ ids: [' a ', 'a', 'b'] }, 'ids')).toEqual(['a', 'b']);
    expect(() => read_fact_id_list({ ids: ['a', ' '] }, 'ids')).toThrow('main-brain-fact-arguments-invalid:ids');
    expect(() => read_fact_id_list([], 'ids')).toThrow('main-brain-fact-arguments-invalid:ids');
  });
});

describe('authorization_summary', () => {
  const grant = (fields: Partial<AuthorizationGrant>): AuthorizationGrant => ({
    schemaVersion: 1,
    grantId: 'g',
    projectId: 'p',
    threadId: 't',
    source: 'user-confirmed',
    scope: 'task',
    taskId: 'task',
    policyFingerprint: 'f',
    currency: 'CNY',
    maxSingleEstimatedCost: 5,
    maxCumulativeEstimatedCost: 10,
    maxRetries: 0,
    alwaysConfirmToolIds: [],
    targetVersions: [],
    issuedAt: 1,
    ...fields,
  });
  const sources = (grants: AuthorizationGrant[], failAwaiting = false) => ({
    settings: () => ({}),
    listGrants: async () => grants,
    listProjectUsages: async () => [],
    listAwaiting: async () => {
      if (failAwaiting) throw new Error('down');
      return [];
    },
    now: () => 100,
  });

  it('reads no active grant as currency "mixed" with nothing spent or left', async () => {
    const result = await authorization_summary(sources([grant({ revokedAt: 5 }), grant({ expiresAt: 100 })]), 'p', 't');
    expect(result.accounting).toEqual({ readStatus: 'succeeded', activeGrantCount: 0, spent: 0, remaining: 0, currency: 'mixed' });
    expect(result.policy).toMatchObject({ mode: 'conservative', currency: 'CNY' });
  });

  it('keeps the accounting when only the pending confirmations are unreadable', async () => {
    const result = await authorization_summary(sources([grant({})], true), 'p', 't');
    expect(result.accounting).toMatchObject({ activeGrantCount: 1, remaining: 10, currency: 'CNY' });
    expect(result.pendingConfirmations).toEqual({ readStatus: 'unavailable' });
    expect(result.activeGrantScopes).toEqual([{ scope: 'task', targetCount: 0, actionCount: 0, taskId: 'task' }]);
  });
});

describe('read_media_evidence', () => {
  const frames = vi.fn(async (_url: string, count: number) => Array.from({ length: count }, (_, i) => ({ timeSeconds: i, dataUrl: `data:image/jpeg;base64,F${i}` })));

  it('caps frames and pictures at six in all', async () => {
    const video = (id: string) => fact(id, { content: { kind: 'video-result', videoUrl: `https://v/${id}.mp4` } });
    const { objects, parts } = await read_media_evidence([video('a'), video('b'), fact('c', { content: { kind: 'image-result', imageUrl: 'https://i/c.png' } })], {
      sampleFrames: frames,
    });
    expect(objects.map((o) => [o.objectId, o.availableParts, o.sampledVideoTimesSeconds])).toEqual([
      ['a', ['metadata', 'sample-frame'], [0, 1, 2, 3]],
      ['b', ['metadata', 'sample-frame'], [0, 1]],
      ['c', ['metadata'], undefined],
    ]);
    expect(parts.filter((p) => p.type === 'image_url')).toHaveLength(6);
  });

  it('observes an uploaded image, skips an uploaded video, and neither reads nor lists audio', async () => {
    const loadImage = vi.fn(async () => 'data:image/png;base64,AA');
    const { objects, parts } = await read_media_evidence(
      [
        fact('img', { content: { kind: 'uploaded-media', mediaType: 'image', imageUrl: 'asset/local.png' } }),
        fact('vid', { content: { kind: 'uploaded-media', mediaType: 'video', videoUrl: 'https://v.mp4' } }),
        fact('song', { content: { kind: 'music-result', audioUrl: 'https://a/song.mp3' } }),
      ],
      { loadImage },
    );
    expect(objects.map((o) => [o.objectId, o.modality, o.availableParts])).toEqual([
      ['img', 'image', ['metadata', 'full-image']],
      ['song', 'music', ['metadata']],
    ]);
    expect(parts.some((p) => p.type === 'text' && p.text.includes('audio-file'))).toBe(false);
    expect(loadImage).toHaveBeenCalledWith('asset/local.png');
  });
});

describe('turn tools', () => {
  const tool = (name: string): AgentTool => ({ definition: { name, description: '', parameters: {} }, execute: async () => null });

  it('classifies every tool or fails the turn', () => {
    const bindings = { capabilityOfTool: (name: string) => (name === 'create_editable_text_note' ? 'zezaze.text-note.create' : undefined), handEffect: () => 'zezaze-write' };
    const effects = classify_tool_effects([tool('read_x'), tool('create_editable_text_note'), tool('save_project_continuity_decision')], bindings);
    expect([...effects.values()]).toEqual(['read-only', 'zezaze-write', 'project-memory-write']);
    expect(() => classify_tool_effects([tool('launch_rockets')])).toThrow('main-brain-tool-effect-unclassified:launch_rockets');
    expect(() => classify_tool_effects([tool('create_editable_text_note')], { ...bindings, handEffect: () => undefined })).toThrow(
      'main-brain-tool-effect-hand-missing:zezaze.text-note.create',
    );
  });

  it('offers only read tools for a receipt, and records the selection read back', async () => {
    const readbacks: unknown[] = [];
    const perception = new CanvasMainBrainPerception({
      facts: { readSelection: async () => [fact('n1', { title: 'Poster' }, 'rev-3')], readCurrentZezaze: async () => [], readTargets: async () => [] },
      ledger: { append: async () => undefined, list: async () => [] },
      navigation: {
        read: async () => null,
        readSourceWindows: async () => [],
        recordZezazeReadback: async (input: unknown) => void readbacks.push(input),
      } as never,
      authorization: { settings: () => ({}), listGrants: async () => [], listProjectUsages: async () => [], listAwaiting: async () => [], now: () => 1 },
      listDeliveredReceipts: async () => [],
      families: [() => [tool('create_editable_text_note')]],
      bindings: { capabilityOfTool: () => 'cap', handEffect: () => 'zezaze-write' },
    });
    const input = { projectId: 'p', threadId: 't', turnId: 'turn', messageId: 'm', canonicalMessage: 'hi', modelId: 'm', taskRevision: 0 };
    const receiptTools = await perception.toolsFor(input, 'external-receipt');
    expect(receiptTools.every((t) => t.definition.name.startsWith('read_'))).toBe(true);
    expect((await perception.toolsFor(input, 'creative')).at(-1)?.definition.name).toBe('create_editable_text_note');
    const context = (await perception.defaultContext(input, card)) as Record<string, unknown>;
    expect(context).toMatchObject({ kind: 'main-brain-context-assembly', decisionAuthority: 'main-brain', recentFailures: { readStatus: 'succeeded' } });
    expect(readbacks).toEqual([
      { projectId: 'p', threadId: 't', anchors: [{ kind: 'zezaze-object', reference: 'n1', version: 'rev-3' }], outstandingState: ['zezaze-readback-recorded'], updatedAt: expect.any(Number) },
    ]);
  });
});
