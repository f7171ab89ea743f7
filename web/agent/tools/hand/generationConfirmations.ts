// Confirmation cards for paid generations and for the formal review of a
// delivered result: each reads the exact current draft (or result) and the
// registered model, quotes the platform's current price range where it is
// published, and saves one pending action. Nothing is submitted here.
import { listImageModels, listMusicModels, listTtsModels, listVideoModels, type MediaModelDefinition, type Option } from '../../../generation';
import { generation_pricing_request, quote_from_price_range, read_active_price_range } from '../../runtime/authorization/generationAuthorization';
import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import * as v from 'valibot';

import { isObject, nonBlank, type Data } from '../validators/shared';
import { confirmationTool, factContent, fail, isVersioned, type CanvasFact, type ConfirmationToolContext, type PreparedSpec, type UsableFact } from './pendingAction';
import { integer, oneOf, text, toolInput } from './toolInput';

const invalidArguments = 'main-brain-generation-confirmation-invalid-arguments';
const values = (options: readonly Option[] | undefined) => (options ?? []).map((o) => o.value);

/** The card's quote: the draft's one pricing request, priced where the platform publishes it (else "unavailable"). */
async function quoteOf(context: ConfirmationToolContext, toolId: string, input: Data, content: Data): Promise<Data> {
  const request = generation_pricing_request(toolId, { input }, content);
  const range = request ? await read_active_price_range(context.readActivePricing, request) : undefined;
  return { ...quote_from_price_range(range, request?.quantity) };
}

async function draftFact(context: ConfirmationToolContext, id: string): Promise<UsableFact | undefined> {
  const read = context.port.readDraft ?? context.port.readNode ?? context.port.readTarget;
  const fact = await read?.(id);
  return isVersioned(fact) ? fact : undefined;
}

const titleOf = (fact: CanvasFact, id: string) => (nonBlank(fact.value?.title) ? fact.value.title.trim() : id);

interface DraftToolKind {
  name: string;
  capabilityId: string;
  prefix: string;
  rule: string;
  /** "<prefix>" codes; the image tool shares the generation-confirmation family. */
  codes: string;
  answer: string;
}

/** Exactly `draftId`, non-blank; arguments that are no object fail alike in all six tools. */
const draftIdInput = (code: string) => toolInput({ draftId: text() }, { invalid: invalidArguments, extra: code, field: code });

/** As many tasks as any image model takes; the draft's own model may take fewer. */
const maxImageQuantity = 25;

function submission(spec: Omit<PreparedSpec, 'operation' | 'receiptKind' | 'changeScope' | 'targets'> & { draftId: string; version: string }): PreparedSpec {
  const { draftId, version, ...rest } = spec;
  return { ...rest, operation: 'submit', targets: [{ targetId: draftId, version }], changeScope: [{ targetId: draftId, fields: ['generation'] }], receiptKind: 'external-submission', cardTargetId: draftId };
}

export function createImageGenerationConfirmationTool(context: ConfirmationToolContext): AgentTool {
  const kind: DraftToolKind = {
    name: 'prepare_image_generation_confirmation',
    capabilityId: 'media.image.submit',
    prefix: 'main-brain-confirmation',
    codes: 'main-brain-generation-confirmation',
    rule: 'Parameter rule: draftId is one current image draft; quantity (1 to the model maximum, default 1) separate tasks, each with its own result node; nothing is submitted until the user confirms.',
    answer: '图片生成确认卡已经准备并保存。当前没有提交生成，也没有产生本次生成费用；请在确认卡中核对数量和参数后决定。',
  };
  const draftCode = `${kind.codes}-invalid-arguments:draftId`;
  const unsupported = `${kind.codes}-quantity-unsupported:${maxImageQuantity}`;
  return confirmationTool(context, {
    name: kind.name,
    capabilityId: kind.capabilityId,
    rule: kind.rule,
    input: toolInput(
      { draftId: text(draftCode), quantity: v.optional(v.pipe(integer(unsupported), v.minValue(1, unsupported), v.maxValue(maxImageQuantity, unsupported))) },
      { invalid: invalidArguments, extra: draftCode },
    ),
    prefix: kind.prefix,
    missingCallId: `${kind.codes}-missing-operation-id`,
    parse: (p) => p,
    async prepare({ draftId, quantity: given }) {
      const fact = await draftFact(context, draftId);
      const content = fact ? factContent(fact) : {};
      if (!fact || !nonBlank(content.model) || !nonBlank(content.size) || !nonBlank(content.requestAspectRatio)) return fail(`${kind.codes}-draft-unavailable`);
      const model = listImageModels().find((m) => m.id === content.model);
      if (!model) return fail(`${kind.codes}-model-unregistered`);
      const maximum = model.maxGenerationCount > 0 ? model.maxGenerationCount : 1;
      const n = given ?? 1;
      if (n > maximum) fail(`${kind.codes}-quantity-unsupported:${maximum}`);
      const title = titleOf(fact, draftId);
      const input = { quantity: n };
      const quote = await quoteOf(context, kind.capabilityId, input, content);
      return {
        spec: submission({
          draftId,
          version: fact.version,
          question: 'Prepare one reliable image generation confirmation.',
          conclusion: `已准备“${title}”的单张图片生成确认。点击确认后才会提交。`,
          displayReason: 'The current draft and registered generation facts were read before preparation.',
          input,
          expected: `提交当前图片草稿的 ${n} 个独立生成任务，并创建 ${n} 个独立结果节点。`,
          forbidden: '不修改提示词、模型参数或其他画布对象；不重复提交。',
          constraint: 'Only the persisted current image draft may be submitted after the reliable button confirmation.',
          parameters: [
            { key: 'target', value: title },
            { key: 'model', value: model.displayName },
            { key: 'size', value: String(content.size) },
            { key: 'aspectRatio', value: String(content.requestAspectRatio) },
            { key: 'quantity', value: String(n) },
            { key: 'scope', value: `仅提交此草稿的 ${n} 个独立图片生成任务；每个任务对应一个独立结果节点，不修改其他内容` },
          ],
          quote,
        }),
        receipt: { draftId, draftVersion: fact.version, quantity: n, submitted: false },
      };
    },
    finalAnswer: kind.answer,
  });
}

/** The long-image bindings whose single column makes one continuous image. */
const longImageKinds = new Set(['long-poster', 'product-detail-page']);

export function createStoryboardGenerationConfirmationTool(context: ConfirmationToolContext): AgentTool {
  const codes = 'main-brain-storyboard-confirmation';
  return confirmationTool(context, {
    name: 'prepare_storyboard_generation_confirmation',
    capabilityId: 'media.storyboard.submit',
    rule: 'Parameter rule: draftId is one current storyboard grid or continuous long-image draft; one task and one result node; nothing is submitted until the user confirms.',
    input: draftIdInput(`${codes}-invalid-arguments:draftId`),
    prefix: codes,
    parse: ({ draftId }) => draftId,
    async prepare(draftId) {
      const fact = await draftFact(context, draftId);
      const content = fact ? factContent(fact) : {};
      const binding = isObject(content.workbenchSourceBinding) ? content.workbenchSourceBinding : {};
      const frames = Array.isArray(content.frames) ? content.frames : [];
      const ready = fact && nonBlank(content.model) && nonBlank(content.size) && nonBlank(content.requestAspectRatio) && frames.length > 0 && binding.artifactKind !== 'presentation';
      if (!ready) return fail(`${codes}-draft-unavailable`);
      const model = listImageModels().find((m) => m.id === content.model);
      if (!model || !values(model.resolutions).includes(String(content.size)) || !values(model.aspectRatios).includes(String(content.requestAspectRatio))) return fail(`${codes}-model-unregistered`);
      const rows = Number(content.gridRows);
      const columns = Number(content.gridCols);
      const continuous = longImageKinds.has(String(binding.artifactKind)) && Math.max(1, Math.round(columns || 1)) === 1;
      const layout = continuous ? '连续长图' : `${rows} × ${columns} 普通分镜宫格`;
      const title = titleOf(fact, draftId);
      const quote = await quoteOf(context, 'media.storyboard.submit', {}, content);
      return {
        spec: submission({
          draftId,
          version: fact.version,
          question: 'Prepare one reliable storyboard image confirmation.',
          conclusion: `已准备“${title}”的${layout}生成确认。点击确认后才会提交。`,
          displayReason: 'The current storyboard draft, source bridge and registered generation facts were read before preparation.',
          input: {},
          expected: `提交此${layout}草稿的 1 个独立生成任务，并创建 1 个独立结果节点。`,
          forbidden: '不修改分段提示词、模型参数、来源桥或其他画布对象；不重复提交。',
          constraint: 'Only the persisted current storyboard draft may be submitted after the reliable button confirmation.',
          parameters: [
            { key: 'target', value: title },
            { key: 'model', value: model.displayName },
            { key: 'size', value: String(content.size) },
            { key: 'aspectRatio', value: String(content.requestAspectRatio) },
            { key: 'rows', value: `${rows} × ${columns}` },
            { key: 'quantity', value: '1' },
            { key: 'scope', value: `仅提交此草稿的 1 个${layout}生成任务，并创建 1 个独立结果节点，不修改其他内容` },
          ],
          quote,
        }),
        receipt: { draftId, draftVersion: fact.version, submitted: false },
      };
    },
    finalAnswer: '分镜生成确认卡已经准备并保存。当前没有提交生成，也没有产生本次生成费用；请在确认卡中核对参数后决定。',
  });
}

const videoNotReadyAnswer = '当前视频草稿的模型参数已不兼容，未创建确认卡、未提交任务，也没有产生费用。请将视频草稿调整为当前模型支持的时长、比例和分辨率后，再重新生成确认。';

export function createVideoGenerationConfirmationTool(context: ConfirmationToolContext): AgentTool {
  const codes = 'main-brain-video-confirmation';
  const tool = confirmationTool(context, {
    name: 'prepare_video_generation_confirmation',
    capabilityId: 'media.video.submit',
    rule: 'Parameter rule: draftId is one current video draft whose duration, ratio, size and image mode the registered model supports; nothing is submitted until the user confirms.',
    input: draftIdInput(`${codes}-invalid-arguments`),
    prefix: codes,
    parse: ({ draftId }) => draftId,
    async prepare(draftId) {
      const fact = await draftFact(context, draftId);
      const content = fact ? factContent(fact) : {};
      if (!fact || !nonBlank(content.model) || content.isGenerating === true) return fail(`${codes}-draft-unavailable`);
      const model = listVideoModels().find((m) => m.id === content.model);
      const imageMode = nonBlank(content.imageMode) ? String(content.imageMode) : (model?.defaultImageMode ?? 'none');
      const ready =
        !!model &&
        nonBlank(content.requestAspectRatio) &&
        nonBlank(content.size) &&
        values(model.supportedDurations).includes(String(content.duration)) &&
        values(model.aspectRatios).includes(String(content.requestAspectRatio)) &&
        values(model.resolutions).includes(String(content.size)) &&
        values(model.supportedImageModes).includes(imageMode) &&
        (imageMode === 'none' || nonBlank(content.firstFrameImageUrl) || nonBlank(content.referenceImageUrl));
      if (!ready) return { notReady: { actionId: '', draftId, draftVersion: fact.version, submitted: false, persisted: false, reason: 'video-draft-not-submit-ready' } };
      const title = titleOf(fact, draftId);
      const quote = await quoteOf(context, 'media.video.submit', {}, content);
      return {
        spec: submission({
          draftId,
          version: fact.version,
          question: 'Prepare one reliable video generation confirmation.',
          conclusion: `已准备“${title}”的视频生成确认。确认后才会提交。`,
          displayReason: 'The current video draft was read before preparation.',
          input: {},
          expected: '提交该视频草稿的 1 个生成任务，并创建 1 个独立视频结果节点。',
          forbidden: '不修改提示词、模型参数或其他画布对象；不重复提交。',
          constraint: 'Only the persisted current video draft may be submitted after reliable confirmation.',
          parameters: [
            { key: 'target', value: title },
            { key: 'model', value: model!.id },
            { key: 'scope', value: '仅提交此视频草稿的 1 个视频生成任务，不修改其他内容。' },
          ],
          quote,
        }),
        receipt: { draftId, draftVersion: fact.version, submitted: false },
      };
    },
  });
  tool.finalAnswerFromReceipt = (result) => {
    if (!isObject(result)) return undefined;
    if (result.persisted === false && result.reason === 'video-draft-not-submit-ready') return videoNotReadyAnswer;
    return result.persisted === true && nonBlank(result.actionId) ? '视频生成确认卡已经准备并保存。当前没有提交生成，也没有产生本次生成费用；请在确认卡中核对参数后决定。' : undefined;
  };
  return tool;
}

interface AudioKind {
  media: 'music' | 'tts';
  noun: string;
  englishNoun: string;
  models: () => MediaModelDefinition[];
  ready(content: Data): boolean;
  parameters(content: Data, model: MediaModelDefinition): { key: string; value: string }[];
  expected: string;
  forbidden: string;
  answer: string;
}

function audioGenerationTool(context: ConfirmationToolContext, kind: AudioKind): AgentTool {
  const codes = `main-brain-${kind.media}-confirmation`;
  return confirmationTool(context, {
    name: `prepare_${kind.media}_generation_confirmation`,
    capabilityId: `media.${kind.media}.submit`,
    rule: `Parameter rule: draftId is one current ${kind.englishNoun} draft with a registered model that has not been submitted; nothing is submitted until the user confirms.`,
    input: draftIdInput(`${codes}-invalid-arguments`),
    prefix: codes,
    parse: ({ draftId }) => draftId,
    async prepare(draftId) {
      const fact = await draftFact(context, draftId);
      const content = fact ? factContent(fact) : {};
      const model = kind.models().find((m) => m.id === content.model);
      if (!fact || !model || content.isGenerating === true || content.generationExternalTaskId || !kind.ready(content)) return fail(`${codes}-draft-unavailable`);
      const title = titleOf(fact, draftId);
      const quote = await quoteOf(context, `media.${kind.media}.submit`, {}, content);
      return {
        spec: submission({
          draftId,
          version: fact.version,
          question: `Prepare one reliable ${kind.englishNoun} generation confirmation.`,
          conclusion: `已准备“${title}”的${kind.noun}生成确认。点击确认后才会提交。`,
          displayReason: `The current ${kind.englishNoun} draft and registered model were read before preparation.`,
          input: {},
          expected: kind.expected,
          forbidden: kind.forbidden,
          constraint: `Only the persisted current ${kind.englishNoun} draft may be submitted after the reliable button confirmation.`,
          parameters: [{ key: 'target', value: title }, { key: 'model', value: model.displayName }, ...kind.parameters(content, model)],
          quote,
        }),
        receipt: { draftId, draftVersion: fact.version, submitted: false },
      };
    },
    finalAnswer: kind.answer,
  });
}

export const createMusicGenerationConfirmationTool = (context: ConfirmationToolContext) =>
  audioGenerationTool(context, {
    media: 'music',
    noun: '音乐',
    englishNoun: 'music',
    models: listMusicModels,
    ready: (content) => nonBlank(content.style),
    parameters: (content) => [
      { key: 'style', value: String(content.style) },
      { key: 'mode', value: String(content.mode ?? '') },
      { key: 'scope', value: '仅提交这一份音乐草稿的一个生成任务，不修改任何草稿内容。' },
    ],
    expected: 'Submit exactly one current music-draft provider task.',
    forbidden: 'Do not change the prompt, model settings, or other canvas objects; do not submit twice.',
    answer: '音乐生成确认卡已准备并保存。当前没有提交任务，也没有产生本次生成费用。',
  });

export const createTtsGenerationConfirmationTool = (context: ConfirmationToolContext) =>
  audioGenerationTool(context, {
    media: 'tts',
    noun: '语音',
    englishNoun: 'speech',
    models: listTtsModels,
    ready: (content) => nonBlank(content.prompt) && nonBlank(content.voiceId),
    parameters: (content) => [
      { key: 'mode', value: String(content.mode ?? '') },
      { key: 'voice', value: String(content.voiceId) },
      { key: 'scope', value: '仅提交这一份语音草稿的一个生成任务，不修改任何脚本或参数。' },
    ],
    expected: 'Submit exactly one current speech-draft provider task.',
    forbidden: 'Do not change the script, voice settings, or other canvas objects; do not submit twice.',
    answer: '语音生成确认卡已准备并保存。当前没有提交任务，也没有产生本次生成费用。',
  });

const resultUrls: Record<string, string> = { 'image-result': 'imageUrl', 'video-result': 'videoUrl', 'music-result': 'audioUrl', 'tts-result': 'audioUrl' };

export function createMediaResultReviewConfirmationTool(context: ConfirmationToolContext): AgentTool {
  const codes = 'main-brain-media-review-confirmation';
  const invalid = `${codes}-invalid-arguments`;
  return confirmationTool(context, {
    name: 'prepare_media_result_review_confirmation',
    capabilityId: 'zezaze.media-result.review',
    rule: 'Parameter rule: resultId is one current delivered media result, decision "accepted" or "rejected", and the reason; confirming only appends that review record.',
    input: toolInput({ resultId: text(), decision: oneOf(['accepted', 'rejected']), reason: text() }, { invalid: invalidArguments, extra: invalid, field: invalid }),
    prefix: 'main-brain-media-review',
    missingCallId: `${codes}-missing-operation-id`,
    parse: (p) => p,
    async prepare({ resultId, decision, reason }) {
      const read = context.port.readResult ?? context.port.readNode ?? context.port.readTarget;
      const fact = await read?.(resultId);
      const content = fact ? factContent(fact) : {};
      const url = resultUrls[String(content.kind)];
      if (!fact || !nonBlank(fact.version) || !url || !nonBlank(content[url])) return fail(`${codes}-result-unavailable`);
      const word = decision === 'accepted' ? '正式采用' : '拒绝采用';
      const title = titleOf(fact, resultId);
      return {
        spec: {
          question: 'Prepare one reliable media review confirmation.',
          conclusion: `已准备将“${title}”${word}的确认。确认后只会追加这一项媒体结果的采用记录，不会修改媒体、提示词、参数、关系或其他画布对象。`,
          displayReason: 'The exact delivered media result and its current version were read before preparation.',
          operation: 'review',
          targets: [{ targetId: resultId, version: fact.version! }],
          input: { decision, reason },
          changeScope: [{ targetId: resultId, fields: ['reviewDecisions'] }],
          expected: `仅追加“${title}”的一条${word}记录。`,
          forbidden: '不修改媒体、提示词、参数、关系或其他画布对象；不生成或提交新任务。',
          receiptKind: 'review',
          constraint: 'Only the persisted current delivered media result may receive this one formal review after the reliable button confirmation.',
          cardTargetId: resultId,
          parameters: [
            { key: 'target', value: title },
            { key: 'scope', value: `仅追加这项媒体结果的${word}记录；不修改媒体、提示词、参数、关系或其他对象。` },
          ],
        },
        receipt: { resultId, resultVersion: fact.version, decision },
      };
    },
  });
}

/** The five generation confirmations and the media review, in the order a turn offers them. */
export const createGenerationConfirmationTools = (context: ConfirmationToolContext): AgentTool[] =>
  context.port.readDraft || context.port.readNode || context.port.readTarget
    ? [
        createImageGenerationConfirmationTool(context),
        createStoryboardGenerationConfirmationTool(context),
        createVideoGenerationConfirmationTool(context),
        createMusicGenerationConfirmationTool(context),
        createTtsGenerationConfirmationTool(context),
        createMediaResultReviewConfirmationTool(context),
      ]
    : [];
