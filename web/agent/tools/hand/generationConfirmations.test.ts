// The paid-generation and media-review confirmations over the real canvas store
// and fact reader: the pending action each saves (target, version, input, card,
// quote) and the exact code of every refusal, which saves nothing.
import { beforeEach, describe, expect, it } from 'vitest';

import { createNode, resetZezazeStore, useProjectStore, useZezazeStore, type NodeTypeString, type ZezazeNode } from '../../../zezaze';
import { zezazeFactReader } from '../../runtime/facts/factReader';
import { check_generation_price } from '../../runtime/authorization/generationAuthorization';
import type { VNextPendingAction } from '../../runtime/records/recordStores';
import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import { createGenerationConfirmationTools } from './generationConfirmations';
import type { ConfirmationToolContext } from './pendingAction';

type Data = Record<string, unknown>;
const store = () => useZezazeStore.getState();
const signal = new AbortController().signal;
const make = (type: NodeTypeString, id: string, data: Data = {}, x = 0): ZezazeNode => ({ ...createNode(type, { x, y: 0 }, data), id });

const image = { displayName: '海报', model: 'quorin/nano-banana-2', size: '1K', aspectRatio: '1:1', requestAspectRatio: '1:1' };
const priceDocument = (prices: number[]) => ({
  currency: ' CNY ',
  channel_groups: prices.map((price) => ({ is_active: true, option_prices: [{ option_value: '1K', final_price: price }], base_price: 9 })),
});

let saved: VNextPendingAction[];
let pricing: unknown;
let priced: string[];
let tools: Record<string, AgentTool>;

beforeEach(() => {
  resetZezazeStore();
  useProjectStore.setState({ currentProjectId: 'p', currentProject: { id: 'p', name: 'Film' } as never });
  store().setZezazeData(
    [
      make('imageNode', 'img', image),
      make('imageNode', 'one', { ...image, model: 'volcengine/doubao-seedream-5-0-260128', size: '2K' }, 400),
      make('imageNode', 'bare', { displayName: '空', model: '', size: '' }, 800),
      make('storyboardGenNode', 'grid', { ...image, displayName: '宫格', gridRows: 2, gridCols: 3, frames: [{ id: 'f1', description: '一' }] }, 1200),
      make('storyboardGenNode', 'poster', { ...image, displayName: '长图', gridRows: 4, gridCols: 1, frames: [{ id: 'f1' }], workbenchSourceBinding: { artifactKind: 'long-poster' } }, 1600),
      make('storyboardGenNode', 'deck', { ...image, displayName: '演示', gridRows: 2, gridCols: 2, frames: [{ id: 'f1' }], workbenchSourceBinding: { artifactKind: 'presentation' } }, 2000),
      make('videoGenNode', 'vid', { displayName: '镜头', model: 'quorin/grok-video-3', duration: 6, size: '720P', aspectRatio: '16:9', requestAspectRatio: '16:9', imageMode: 'none' }, 2400),
      make('videoGenNode', 'vid-old', { displayName: '旧镜头', model: 'quorin/grok-video-3', duration: 8, size: '720P', aspectRatio: '16:9', requestAspectRatio: '16:9' }, 2800),
      make('musicGenNode', 'song', { displayName: '片尾', model: 'quorin/music-2.5+', style: '爵士', mode: 'instrumental' }, 3200),
      make('musicGenNode', 'sent', { displayName: '已提交', model: 'quorin/music-2.5+', style: '爵士', generationExternalTaskId: 'task-1' }, 3600),
      make('exportImageNode', 'res', { displayName: '成片', imageUrl: 'asset:1' }, 4000),
    ],
    [],
  );
  saved = [];
  priced = [];
  pricing = priceDocument([0.2, 0.5]);
  const context: ConfirmationToolContext = {
    projectId: 'p',
    threadId: 't',
    turnId: 'turn-1',
    now: () => 42,
    sourceMessage: { id: 'm1', fullText: '生成吧' },
    port: { readDraft: async (id) => (await zezazeFactReader.readTargets('p', [id]))[0], readResult: async (id) => (await zezazeFactReader.readTargets('p', [id]))[0] },
    save: async (action) => void saved.push(action),
    readActivePricing: async (name) => (priced.push(name), pricing),
  };
  tools = Object.fromEntries(createGenerationConfirmationTools(context).map((t) => [t.definition.name, t]));
});

const versionOf = async (id: string) => (await zezazeFactReader.readTargets('p', [id]))[0]!.version!;
const run = (tool: string, args: unknown, callId = 'k1') => tools[tool]!.execute(args as never, signal, { callId, turn: 1 }) as Promise<Data>;
const summaryOf = (action: VNextPendingAction) => (action as unknown as { confirmationSummary: Data }).confirmationSummary;
const proposalOf = (action: VNextPendingAction) => (action as unknown as { conclusion: { result: { proposals: Data[] } } }).conclusion.result.proposals[0]!;

describe('image and storyboard confirmations', () => {
  it('quotes three tasks of a 0.2 to 0.5 range as 0.6 to 1.5 and the preflight reads it unchanged', async () => {
    const receipt = await run('prepare_image_generation_confirmation', { draftId: 'img', quantity: 3 });
    expect(receipt).toEqual({ actionId: 'main-brain-confirmation:k1:0', draftId: 'img', draftVersion: await versionOf('img'), quantity: 3, submitted: false, persisted: true });
    const action = saved[0]!;
    expect(summaryOf(action).quote).toEqual({ status: 'available', amount: 0.6, maximumAmount: 1.5, currency: 'CNY', source: 'current-platform-active-range' });
    expect(priced).toEqual(['gemini-3.1-flash-image-preview']);
    expect(proposalOf(action)).toMatchObject({ operation: 'submit', input: { quantity: 3 }, expectedChanges: ['提交当前图片草稿的 3 个独立生成任务，并创建 3 个独立结果节点。'], requiredReceiptKinds: ['external-submission'] });
    expect(summaryOf(action).parameters).toEqual([
      { key: 'target', value: '海报' },
      { key: 'model', value: expect.any(String) },
      { key: 'size', value: '1K' },
      { key: 'aspectRatio', value: '1:1' },
      { key: 'quantity', value: '3' },
      { key: 'scope', value: '仅提交此草稿的 3 个独立图片生成任务；每个任务对应一个独立结果节点，不修改其他内容' },
    ]);
    const preflight = await check_generation_price(action, {
      readDraft: async (_p, id) => (await zezazeFactReader.readTargets('p', [id]))[0] ?? null,
      readActivePricing: async () => pricing,
    });
    expect(preflight).toEqual({ status: 'unchanged', currentQuoteVersion: 'CNY:0.6:1.5' });
    expect(tools.prepare_image_generation_confirmation!.finalAnswerFromReceipt!(receipt)).toBe(
      '图片生成确认卡已经准备并保存。当前没有提交生成，也没有产生本次生成费用；请在确认卡中核对数量和参数后决定。',
    );
  });

  // The card priced several images and the check before submission priced one, so every confirmed
  // batch read as a changed price and nothing was submitted.
  it.each([2, 4])('prices %i images before submission as the card priced them', async (quantity) => {
    await run('prepare_image_generation_confirmation', { draftId: 'img', quantity });
    const names: string[] = [];
    const preflight = await check_generation_price(saved[0]!, {
      readDraft: async (_p, id) => (await zezazeFactReader.readTargets('p', [id]))[0] ?? null,
      readActivePricing: async (_provider, name) => (names.push(name), pricing),
    });
    expect(preflight).toEqual({ status: 'unchanged', currentQuoteVersion: `CNY:${0.2 * quantity}:${0.5 * quantity}` });
    expect(names).toEqual(priced);
  });

  it('quotes a flat price with the amount alone, one task by default, and nothing priced off the platform', async () => {
    pricing = priceDocument([0.3, 0.3]);
    await run('prepare_image_generation_confirmation', { draftId: 'img' });
    expect(summaryOf(saved[0]!).quote).toEqual({ status: 'available', amount: 0.3, currency: 'CNY', source: 'current-platform-active-range' });
    await run('prepare_image_generation_confirmation', { draftId: 'one' }, 'k2');
    expect(summaryOf(saved[1]!).quote).toEqual({ status: 'unavailable' });
  });

  it('names a one-column long poster a continuous long image and an ordinary grid by its rows and columns', async () => {
    await run('prepare_storyboard_generation_confirmation', { draftId: 'poster' });
    await run('prepare_storyboard_generation_confirmation', { draftId: 'grid' }, 'k2');
    expect(saved.map((a) => (a as unknown as { conclusion: { conclusion: string } }).conclusion.conclusion)).toEqual([
      '已准备“长图”的连续长图生成确认。点击确认后才会提交。',
      '已准备“宫格”的2 × 3 普通分镜宫格生成确认。点击确认后才会提交。',
    ]);
    expect(saved[1]!.actionId).toBe('main-brain-storyboard-confirmation:k2:0');
  });

  it.each([
    ['arguments that are no object', 'prepare_image_generation_confirmation', [], 'main-brain-generation-confirmation-invalid-arguments'],
    ['a stray key', 'prepare_image_generation_confirmation', { draftId: 'img', seed: 1 }, 'main-brain-generation-confirmation-invalid-arguments:draftId'],
    ['a draft without settings', 'prepare_image_generation_confirmation', { draftId: 'bare' }, 'main-brain-generation-confirmation-draft-unavailable'],
    ['more tasks than the model allows', 'prepare_image_generation_confirmation', { draftId: 'one', quantity: 2 }, 'main-brain-generation-confirmation-quantity-unsupported:1'],
    ['a fractional quantity', 'prepare_image_generation_confirmation', { draftId: 'img', quantity: 1.5 }, 'main-brain-generation-confirmation-quantity-unsupported:25'],
    ['a presentation overview', 'prepare_storyboard_generation_confirmation', { draftId: 'deck' }, 'main-brain-storyboard-confirmation-draft-unavailable'],
    ['a storyboard call with a stray key', 'prepare_storyboard_generation_confirmation', { draftId: 'grid', x: 1 }, 'main-brain-storyboard-confirmation-invalid-arguments:draftId'],
  ])('refuses %s and saves nothing', async (_name, tool, args, code) => {
    await expect(run(tool, args)).rejects.toThrow(code);
    expect(saved).toHaveLength(0);
  });

  it('needs the call id', async () => {
    await expect(tools.prepare_image_generation_confirmation!.execute({ draftId: 'img' }, signal, { turn: 1 } as never)).rejects.toThrow('main-brain-generation-confirmation-missing-operation-id');
  });
});

describe('video, music, speech and review confirmations', () => {
  it('answers a video draft the model no longer supports without saving a card', async () => {
    const answer = await run('prepare_video_generation_confirmation', { draftId: 'vid-old' });
    expect(answer).toEqual({ actionId: '', draftId: 'vid-old', draftVersion: await versionOf('vid-old'), submitted: false, persisted: false, reason: 'video-draft-not-submit-ready' });
    expect(saved).toHaveLength(0);
    expect(tools.prepare_video_generation_confirmation!.finalAnswerFromReceipt!(answer)).toMatch(/^当前视频草稿的模型参数已不兼容/);
    await expect(run('prepare_video_generation_confirmation', { draftId: 'vid' }, 'k2')).resolves.toMatchObject({ actionId: 'main-brain-video-confirmation:k2:0', persisted: true });
  });

  it('prepares a music card and refuses one already submitted', async () => {
    await expect(run('prepare_music_generation_confirmation', { draftId: 'sent' })).rejects.toThrow('main-brain-music-confirmation-draft-unavailable');
    await run('prepare_music_generation_confirmation', { draftId: 'song' }, 'k2');
    expect(summaryOf(saved[0]!).parameters).toEqual([
      { key: 'target', value: '片尾' },
      { key: 'model', value: expect.any(String) },
      { key: 'style', value: '爵士' },
      { key: 'mode', value: 'instrumental' },
      { key: 'scope', value: '仅提交这一份音乐草稿的一个生成任务，不修改任何草稿内容。' },
    ]);
  });

  it('prepares the review of a delivered result and refuses a draft or a bad decision', async () => {
    const receipt = await run('prepare_media_result_review_confirmation', { resultId: 'res', decision: 'accepted', reason: ' 构图好 ' });
    expect(receipt).toMatchObject({ actionId: 'main-brain-media-review:k1:0', resultId: 'res', decision: 'accepted', persisted: true });
    expect(proposalOf(saved[0]!)).toMatchObject({ operation: 'review', input: { decision: 'accepted', reason: '构图好' }, requiredReceiptKinds: ['review'] });
    expect(summaryOf(saved[0]!).quote).toEqual({ status: 'not-applicable' });
    await expect(run('prepare_media_result_review_confirmation', { resultId: 'img', decision: 'accepted', reason: 'x' }, 'k2')).rejects.toThrow('main-brain-media-review-confirmation-result-unavailable');
    await expect(run('prepare_media_result_review_confirmation', { resultId: 'res', decision: 'maybe', reason: 'x' }, 'k3')).rejects.toThrow('main-brain-media-review-confirmation-invalid-arguments');
  });
});
