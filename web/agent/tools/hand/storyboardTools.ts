// Direct tools that hang drafts below a storyboard workbench: one shot's still
// or video bound to its bridge, and a grid of several shots behind a grid
// bridge. Each is one receipted change, so a repeated call id adds nothing.
import * as v from 'valibot';

import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import { boundToolDescription } from '../bindings';
import { isObject, nonBlank, type Data } from '../validators/shared';
import { staticFrameUses } from './gridResults';
import type { MainBrainReliableHand } from './canvasHand';
import { fail, handPlan, operationIdOf } from './toolArguments';
import { anyText, parseInput, text, textList, toolInput, type Parsed } from './toolInput';

const bridgeRule =
  'Drafts bound to a bridge take their prompt from the bridge and need no text node or workbench edge; name the exact current workbench revision and row ids.';

const answered = (text: string) => (result: unknown) => (isObject(result) && nonBlank(result.objectId) && nonBlank(result.bridgeId) && result.reversible === true ? text : undefined);

/** The shot a draft is for: its workbench revision, its row and the draft's title. */
const shotEntries = { workbenchId: text(), targetRevisionId: text(), rowId: text(), title: text() };
type ShotEntries = typeof shotEntries;

interface ShotDraftTool<E extends v.ObjectEntries> {
  name: string;
  capabilityId: string;
  rule: string;
  /** The shot's fields and any the draft adds. */
  fields: E;
  subject: string;
  operation: 'derive' | 'create';
  expected: string;
  write: (hand: MainBrainReliableHand, input: Parsed<E>, operationId: string) => Promise<Data>;
  answer: string;
}

/** One shot's draft: exact keys, required texts, a plan on the workbench revision and one receipted write. */
function shotDraftTool<E extends ShotEntries>(hand: MainBrainReliableHand, spec: ShotDraftTool<E>): AgentTool {
  const invalid = `main-brain-storyboard-${spec.subject}-arguments-invalid`;
  const shape = toolInput(spec.fields, { invalid, extra: invalid });
  return {
    definition: {
      name: spec.name,
      description: boundToolDescription(spec.capabilityId, `${spec.rule} ${bridgeRule}`),
      parameters: shape.parameters,
    },
    async execute(raw, signal, call) {
      const input = parseInput(shape, raw);
      const operationId = operationIdOf(call);
      const steps = handPlan(spec.capabilityId, spec.operation, operationId, `storyboard-${spec.subject}`, spec.expected, 'Do not change the workbench, its rows or any other canvas object.', [
        { targetId: String(input.workbenchId), version: String(input.targetRevisionId) },
      ]);
      return hand.executeCompositionOnce(operationId, () => spec.write(hand, input, operationId), signal, steps);
    },
    finalAnswerFromReceipt: answered(spec.answer),
  };
}

export const createStoryboardStaticFrameDraftTool = (hand: MainBrainReliableHand): AgentTool =>
  shotDraftTool(hand, {
    name: 'create_storyboard_static_frame_draft',
    capabilityId: 'zezaze.production-table.downstream-image-draft.create',
    rule: 'Parameter rule: one high-quality still draft for one shot from its image prompt, with a registered image model, size and aspect ratio.',
    fields: { ...shotEntries, modelId: text(), size: text(), aspectRatio: text() },
    subject: 'static-frame',
    operation: 'derive',
    expected: 'Create one still draft bound to the shot bridge.',
    write: (h, input, operationId) => h.createStoryboardStaticFrameDraft(input, operationId),
    answer: '已创建该镜头的高质量静帧草稿，并已直接绑定镜头桥接节点；提示词由桥接节点提供。尚未生成图片，也没有提交外部任务。',
  });

export const createStoryboardVideoDraftTool = (hand: MainBrainReliableHand): AgentTool =>
  shotDraftTool(hand, {
    name: 'create_storyboard_video_draft',
    capabilityId: 'zezaze.video-draft.create',
    rule: 'Parameter rule: one direct video draft for one shot from its video prompt, with the default storyboard video model; an accepted still becomes its first frame.',
    fields: shotEntries,
    subject: 'video-draft',
    operation: 'create',
    expected: 'Create one video draft bound to the shot bridge.',
    write: (h, input, operationId) => h.createStoryboardVideoDraft(input, operationId),
    answer: '已创建该镜头的直接视频草稿，并已直接绑定镜头桥接节点；提示词由桥接节点提供。尚未生成视频，也没有提交外部任务。',
  });

export const maxGridDraftRows = 9;

export function createStoryboardGridDraftTool(hand: MainBrainReliableHand): AgentTool {
  const capabilityId = 'zezaze.storyboard-draft.preview-grid';
  const invalid = 'main-brain-storyboard-grid-draft-arguments-invalid';
  const rowIds = 'main-brain-storyboard-grid-draft-row-ids-invalid';
  const input = toolInput(
    {
      workbenchId: text(),
      targetRevisionId: text(),
      rowIds: v.pipe(textList(1, maxGridDraftRows, rowIds), v.check((ids) => new Set(ids).size === ids.length, rowIds)),
      title: text(),
    },
    { invalid, extra: invalid },
  );
  return {
    definition: {
      name: 'create_storyboard_grid_draft',
      description: boundToolDescription(capabilityId, `Parameter rule: one storyboard grid draft of 1 to ${maxGridDraftRows} distinct shots in the given order, behind its own grid bridge. ${bridgeRule}`),
      parameters: input.parameters,
    },
    async execute(raw, signal, call) {
      const grid = parseInput(input, raw);
      const operationId = operationIdOf(call);
      const steps = handPlan(capabilityId, 'derive', operationId, 'storyboard-grid-draft', 'Create one storyboard grid draft behind its own grid bridge.', 'Do not change the workbench, its rows or any other canvas object.', [
        { targetId: grid.workbenchId, version: grid.targetRevisionId },
      ]);
      return hand.executeCompositionOnce(operationId, () => hand.createStoryboardGridDraft(grid, operationId), signal, steps);
    },
    finalAnswerFromReceipt: (result) =>
      isObject(result) && nonBlank(result.objectId) && nonBlank(result.bridgeId) && Array.isArray(result.rowIds) && result.reversible === true
        ? '已创建所选镜头的分镜宫格草稿，并已通过宫格桥接节点绑定工作台镜头；尚未生成图片，也没有提交外部任务。'
        : undefined,
  };
}

export function createStoryboardGridSplitTool(hand: MainBrainReliableHand): AgentTool {
  const capabilityId = 'zezaze.storyboard-grid-result.split';
  const invalid = 'main-brain-storyboard-grid-split-arguments-invalid';
  const input = toolInput({ resultId: text(), targetVersion: text() }, { invalid, extra: invalid, missing: invalid });
  return {
    definition: {
      name: 'split_storyboard_grid_result',
      description: boundToolDescription(
        capabilityId,
        'Parameter rule: the exact current version of one completed, ordinary, workbench-bound and not yet split storyboard grid result; never a continuous long image or a pending result. The whole grid is kept and each shot candidate is written back to its own row for review, none accepted.',
      ),
      parameters: input.parameters,
    },
    async execute(raw, signal, call) {
      const { resultId, targetVersion } = parseInput(input, raw);
      const operationId = operationIdOf(call);
      const steps = handPlan(capabilityId, 'derive', operationId, 'storyboard-grid-split', 'Keep the grid and add one split node with one review candidate per bound shot.', 'Do not accept a candidate, generate media or change any other canvas object.', [
        { targetId: resultId, version: targetVersion },
      ]);
      return hand.splitStoryboardGridResult({ resultId, targetVersion }, steps, operationId, signal);
    },
    finalAnswerFromReceipt: (result) =>
      isObject(result) && nonBlank(result.splitNodeId) && Array.isArray(result.candidateNodeIds) && result.reversible === true
        ? `已保留完整宫格，并切出 ${result.candidateNodeIds.length} 个可审看镜头候选，逐一回写到对应镜头。当前没有生成媒体、没有提交外部任务，也没有自动采纳候选。`
        : undefined,
  };
}

export function createStaticFrameUseTool(hand: MainBrainReliableHand): AgentTool {
  const capabilityId = 'zezaze.storyboard-static-frame.use';
  const invalid = 'main-brain-storyboard-static-frame-use-arguments-invalid';
  const videoTarget = 'main-brain-storyboard-static-frame-use-video-target-invalid';
  const input = toolInput(
    {
      resultId: text(),
      resultVersion: text(),
      use: v.pipe(anyText(`${invalid}:use`), v.trim(), v.picklist(staticFrameUses, `${invalid}:use`)),
      targetVideoId: v.optional(text(videoTarget)),
      targetVideoVersion: v.optional(text(videoTarget)),
    },
    { invalid, extra: invalid },
  );
  return {
    definition: {
      name: 'apply_storyboard_static_frame_use',
      description: boundToolDescription(
        capabilityId,
        'Parameter rule: a formally accepted static frame at its exact version, used standalone or as the reference, first frame or last frame of the current video draft of the same shot; a video use names that video and its exact version.',
      ),
      parameters: input.parameters,
    },
    async execute(raw, signal, call) {
      const { resultId, resultVersion, use, targetVideoId: videoId, targetVideoVersion: videoVersion } = parseInput(input, raw);
      const named = videoId !== undefined || videoVersion !== undefined;
      if (use === 'standalone' ? named : !videoId || !videoVersion) fail(videoTarget);
      const operationId = operationIdOf(call);
      const targets = [{ targetId: resultId, version: resultVersion }, ...(videoId ? [{ targetId: videoId, version: videoVersion! }] : [])];
      const steps = handPlan(capabilityId, 'update', operationId, 'storyboard-static-frame-use', 'Adopt the accepted still for its shot and apply it as named.', 'Do not generate or submit media or change any other canvas object.', targets);
      return hand.applyStoryboardStaticFrameUse({ resultId, resultVersion, use, ...(videoId ? { targetVideoId: videoId, targetVideoVersion: videoVersion! } : {}) }, steps, operationId, signal);
    },
    finalAnswerFromReceipt: (result) =>
      isObject(result) && nonBlank(result.resultId) && nonBlank(result.rowId) && result.reversible === true
        ? '已把已正式采纳的静帧按指定用途写入画布，并完成工作台和目标视频草稿的回读核验；没有生成或提交任何媒体。'
        : undefined,
  };
}

/** The storyboard draft tools of this hand, in the order a turn offers them. */
export function createStoryboardDraftTools(hand: MainBrainReliableHand): AgentTool[] {
  return [
    createStoryboardStaticFrameDraftTool(hand),
    createStoryboardVideoDraftTool(hand),
    createStoryboardGridDraftTool(hand),
    createStoryboardGridSplitTool(hand),
    createStaticFrameUseTool(hand),
  ];
}
