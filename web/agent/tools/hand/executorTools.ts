// Direct tools whose write is one of the action executor's branches, carried
// out by the hand as this call's one atomic change: batches of notes, a
// duplicate, media drafts and their settings, groups and the local media
// tools. Each checks its arguments before any read, compares the target's
// version with the one the model read, and records a receipt a repeated call
// answers from.
import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import { ActionFailure, type ActionReceiptFact } from '../executor/steps';
import { boundToolDescription } from '../bindings';
import { createImageDraftActionVNext, createMediaDraftActionVNext } from '../validators/drafts';
import { exactKeys, isObject, nonBlank, type Data } from '../validators/shared';
import type { ExecutorWrite, MainBrainReliableHand, ResultField } from './canvasHand';
import { argumentsOf, fail, handPlan, objectSchema, operationIdOf, requiredText, text } from './toolArguments';

type Target = { targetId: string; version: string };

interface Written {
  fact: ActionReceiptFact;
  targets: Target[];
}

export interface ExecutorToolSpec<P> {
  name: string;
  capabilityId: string;
  rule: string;
  parameters: Data;
  /** "main-brain-<subject>": the stem of the tool's own codes. */
  codes: string;
  operation: string;
  expected: string;
  forbidden: string;
  field: ResultField;
  /** Checks the arguments before anything is read; throws the tool's code. */
  parse(args: unknown): P;
  /** The plan's targets at the versions the model named. */
  planTargets(parsed: P): Target[];
  /** Confirms the source has not moved, then names the executor's write. */
  write(hand: MainBrainReliableHand, parsed: P): ExecutorWrite;
  /** The rejecting branch's code ("<subject>-rejected"), answered as "<codes>-rejected:<reason>"; "*" takes any branch's. */
  branchRejection?: string;
  /** Reads the written objects back and records the receipt; answers the result without operation id. */
  record(hand: MainBrainReliableHand, written: Written, parsed: P, operationId: string): Promise<Data>;
  answer?: (result: Data) => string | undefined;
}

/** The executor's failures in the tool's own family of codes, by their kind; any other (cancelled, inactive project) passes as it is. */
function inToolCodes(error: unknown, codes: string, branchRejection?: string): unknown {
  if (!(error instanceof ActionFailure)) return error;
  switch (error.kind) {
    case 'rejected':
      return branchRejection === '*' || error.code === branchRejection ? new Error(`${codes}-rejected:${error.reason}`) : error;
    case 'unverified':
      return new Error(`${codes}-post-write-verification-failed`);
    case 'not-applied':
      return new Error(`${codes}-not-applied`);
    case 'refused':
      return error;
  }
}

export function executorTool<P>(hand: MainBrainReliableHand, spec: ExecutorToolSpec<P>): AgentTool {
  const tool: AgentTool = {
    definition: { name: spec.name, description: boundToolDescription(spec.capabilityId, spec.rule), parameters: spec.parameters },
    async execute(raw, signal, call) {
      const parsed = spec.parse(raw);
      const operationId = operationIdOf(call);
      const plan = handPlan(spec.capabilityId, spec.operation, operationId, spec.codes.replace(/^main-brain-/, ''), spec.expected, spec.forbidden, spec.planTargets(parsed));
      return hand.executeRecordedOnce(
        spec.field,
        operationId,
        plan,
        async () => {
          const write = spec.write(hand, parsed);
          let fact: ActionReceiptFact;
          try {
            fact = await hand.runExecutorWrite(write, operationId, signal);
          } catch (error) {
            throw inToolCodes(error, spec.codes, spec.branchRejection);
          }
          const result = await spec.record(hand, { fact, targets: write.targets }, parsed, operationId);
          return { operationId, ...result, reversible: true };
        },
        signal,
      );
    },
  };
  if (spec.answer) tool.finalAnswerFromReceipt = (result) => (isObject(result) && result.reversible === true ? spec.answer!(result) : undefined);
  return tool;
}

// ---- shared checks

export const sameCanvasTwice = (hand: MainBrainReliableHand, code: string) => {
  if (hand.zezazeVersion() !== hand.zezazeVersion()) fail(code);
};

/** The target at the version the model named, else the tool's drift code. */
export function atVersion(hand: MainBrainReliableHand, objectId: string, version: string, code: string): Target {
  const read = hand.readZezazeNode(hand.projectId, objectId);
  if (!read || read.version !== version) fail(code);
  return { targetId: objectId, version };
}

export async function recorded(hand: MainBrainReliableHand, operationId: string, type: string, fingerprint: string, affected: { nodes: string[]; revisions: string[] }, field: ResultField, result: Data, code: string) {
  if (!(await hand.recordResult(operationId, type, fingerprint, affected, field, result))) fail(code);
  return result;
}

const textItems = (value: unknown, keys: readonly string[], bare: string): Data[] => {
  if (!Array.isArray(value)) fail(bare);
  for (const item of value as unknown[]) {
    if (!isObject(item) || !exactKeys(item, keys) || typeof item.content !== 'string') fail(`${bare}:item`);
  }
  return value as Data[];
};

const number = { type: 'number' };
const open = { type: 'string' };

// ---- note batches

export function createTextNotesBatchTool(hand: MainBrainReliableHand): AgentTool {
  const codes = 'main-brain-text-note-batch-create';
  return executorTool(hand, {
    name: 'create_editable_text_notes_batch',
    capabilityId: 'zezaze.notes.batch-create',
    rule: 'Parameter rule: 2 to 12 ordinary editable text notes, each with a title and its complete body, created as one atomic reversible change.',
    parameters: objectSchema({ items: { type: 'array', minItems: 2, maxItems: 12, items: objectSchema({ title: text, content: open }, ['title', 'content']) } }, ['items']),
    codes,
    operation: 'create',
    expected: 'Create the listed ordinary editable text notes as one change.',
    forbidden: 'Do not change any existing canvas object.',
    field: 'mainBrainTextNoteBatchResult',
    parse(raw) {
      const args = argumentsOf(raw, ['items'], `${codes}-arguments-invalid`, `${codes}-arguments-invalid`);
      if (!('items' in args)) fail(`${codes}-arguments-invalid`);
      return textItems(args.items, ['title', 'content'], `${codes}-arguments-invalid`);
    },
    planTargets: () => [],
    write(h, items) {
      sameCanvasTwice(h, `${codes}-source-version-drift`);
      return { capabilityId: 'zezaze.notes.batch-create', operation: 'create', targets: [], input: { items }, changeScope: [] };
    },
    branchRejection: 'batch-note-create-rejected',
    async record(h, { fact }, items, operationId) {
      const ids = (fact.value.createdNodeIds as string[] | undefined) ?? [];
      const reads = ids.map((id) => h.readTextNote(id));
      const same = reads.length === items.length && reads.every((r, i) => r && r.title === String(items[i]!.title).trim() && r.content === items[i]!.content);
      if (!same) fail(`${codes}-post-write-verification-failed`);
      const written = reads.map((r, i) => ({ objectId: ids[i]!, ...r! }));
      const fingerprint = `${h.projectId}:${written.map((w) => `${w.objectId}:${w.version}`).join('|')}`;
      const result = { items: written };
      const affected = { nodes: ids, revisions: written.map((w) => w.version) };
      return recorded(h, operationId, 'main-brain-editable-text-note-batch-create', fingerprint, affected, 'mainBrainTextNoteBatchResult', result, `${codes}-receipt-not-recorded`);
    },
  });
}

const batchUpdateKeys = ['objectId', 'targetVersion', 'targetRevisionId', 'content'];

export function updateTextNotesBatchTool(hand: MainBrainReliableHand): AgentTool {
  const codes = 'main-brain-text-note-batch-update';
  return executorTool(hand, {
    name: 'update_editable_text_notes_batch',
    capabilityId: 'zezaze.notes.batch-patch',
    rule: 'Parameter rule: 2 to 12 distinct ordinary text notes, each with its current version, active revision id and complete new body, changed as one atomic reversible change.',
    parameters: objectSchema(
      { items: { type: 'array', minItems: 2, maxItems: 12, items: objectSchema({ objectId: text, targetVersion: text, targetRevisionId: text, content: open }, batchUpdateKeys) } },
      ['items'],
    ),
    codes,
    operation: 'update',
    expected: 'Replace only the bodies of the listed notes as one change.',
    forbidden: 'Do not change their titles, positions, relationships or any other node.',
    field: 'mainBrainTextNoteBatchResult',
    parse(raw) {
      const bare = `${codes}-arguments-invalid`;
      const args = argumentsOf(raw, ['items'], bare, bare);
      const items = textItems(args.items, batchUpdateKeys, bare);
      if (items.length < 2 || items.length > 12) fail(bare);
      const typed = items.map((item) => ({
        objectId: requiredText(item, 'objectId'),
        targetVersion: requiredText(item, 'targetVersion'),
        targetRevisionId: requiredText(item, 'targetRevisionId'),
        content: item.content as string,
      }));
      if (new Set(typed.map((i) => i.objectId)).size !== typed.length) fail(`${bare}:duplicate-target`);
      return typed;
    },
    planTargets: (items) => items.map((i) => ({ targetId: i.objectId, version: i.targetVersion })),
    write(h, items) {
      for (const item of items) {
        const note = h.readTextNote(item.objectId);
        if (!note || note.version !== item.targetVersion || note.activeRevisionId !== item.targetRevisionId) fail(`${codes}-source-version-drift`);
      }
      return {
        capabilityId: 'zezaze.notes.batch-patch',
        operation: 'update',
        targets: items.map((i) => ({ targetId: i.objectId, version: i.targetVersion })),
        input: { items: items.map((i) => ({ targetId: i.objectId, targetRevisionId: i.targetRevisionId, content: i.content })) },
        changeScope: items.map((i) => ({ targetId: i.objectId, fields: ['content'] })),
      };
    },
    branchRejection: 'batch-note-patch-rejected',
    async record(h, _written, items, operationId) {
      const reads = items.map((i) => h.readTextNote(i.objectId));
      if (reads.some((r, i) => !r || r.content !== items[i]!.content)) fail(`${codes}-post-write-verification-failed`);
      const written = reads.map((r, i) => ({ objectId: items[i]!.objectId, ...r! }));
      const fingerprint = `${h.projectId}:${written.map((w) => `${w.objectId}:${w.version}`).join('|')}`;
      const affected = { nodes: items.map((i) => i.objectId), revisions: written.map((w) => w.version) };
      return recorded(h, operationId, 'main-brain-editable-text-note-batch-update', fingerprint, affected, 'mainBrainTextNoteBatchResult', { items: written }, `${codes}-receipt-not-recorded`);
    },
  });
}

// ---- duplicate

export function duplicateEditableContentTool(hand: MainBrainReliableHand): AgentTool {
  const codes = 'main-brain-editable-content-duplicate';
  const keys = ['objectId', 'targetVersion', 'title'];
  return executorTool(hand, {
    name: 'duplicate_editable_content',
    capabilityId: 'zezaze.editable-content.duplicate',
    rule: 'Parameter rule: one current editable object at its version and the title of the copy; the copy inherits no relationships, group, provider state, approvals or results.',
    parameters: objectSchema({ objectId: text, targetVersion: text, title: text }, keys),
    codes,
    operation: 'derive',
    expected: 'Create one independent copy of this object beside it.',
    forbidden: 'Do not change the source or copy its relationships, group membership, approvals or results.',
    field: 'mainBrainEditableContentDuplicateResult',
    parse(raw) {
      const args = argumentsOf(raw, keys, `${codes}-arguments-invalid`);
      return { objectId: requiredText(args, 'objectId'), targetVersion: requiredText(args, 'targetVersion'), title: requiredText(args, 'title') };
    },
    planTargets: (p) => [{ targetId: p.objectId, version: p.targetVersion }],
    write(h, p) {
      const target = atVersion(h, p.objectId, p.targetVersion, `${codes}-source-version-drift`);
      return { capabilityId: 'zezaze.editable-content.duplicate', operation: 'derive', targets: [target], input: { title: p.title }, changeScope: [{ targetId: p.objectId, fields: ['content'] }] };
    },
    branchRejection: 'editable-content-duplicate-rejected',
    async record(h, { fact }, p, operationId) {
      const copyId = String(fact.value.targetId);
      const copy = h.readZezazeNode(h.projectId, copyId);
      const edges = h.readZezazeEdges(h.projectId);
      const isolated =
        !!copy && copy.node.data.displayName === p.title && copy.version !== p.targetVersion && !copy.node.parentId && !edges.some((e) => e.source === copyId || e.target === copyId);
      if (!isolated) {
        h.rollBackLatestChange(operationId);
        fail(`${codes}-post-write-verification-failed`);
      }
      const result = { objectId: copyId, version: copy!.version, title: p.title, sourceId: p.objectId, sourceVersion: p.targetVersion };
      const fingerprint = `${h.projectId}:${p.objectId}:${p.targetVersion}:${copyId}:${copy!.version}`;
      return recorded(h, operationId, 'main-brain-editable-content-duplicate', fingerprint, { nodes: [p.objectId, copyId], revisions: [p.targetVersion, copy!.version] }, 'mainBrainEditableContentDuplicateResult', result, `${codes}-receipt-not-recorded`);
    },
  });
}

// ---- local media tools

const cropRatios = ['free', '1:1', '16:9', '9:16', '4:3', '3:4'];

interface MediaToolKind {
  name: string;
  capabilityId: string;
  codes: string;
  tool: 'image-crop' | 'video-trim' | 'video-frame-extract';
  receiptType: string;
  rule: string;
  values: Data;
  parseValues(args: Data): Data;
  expected: string;
}

function localMediaTool(hand: MainBrainReliableHand, kind: MediaToolKind): AgentTool {
  const keys = ['objectId', 'targetVersion', ...Object.keys(kind.values)];
  const drift = kind.codes.replace(/-extract$/, '');
  return executorTool(hand, {
    name: kind.name,
    capabilityId: kind.capabilityId,
    rule: kind.rule,
    parameters: objectSchema({ objectId: text, targetVersion: text, ...kind.values }, keys),
    codes: drift,
    operation: 'derive',
    expected: kind.expected,
    forbidden: 'Do not alter the source, call a provider, or create other canvas changes.',
    field: 'mainBrainLocalMediaResult',
    parse(raw) {
      const invalid = `${kind.codes}-arguments-invalid`;
      if (!isObject(raw) || !exactKeys(raw, keys)) fail(invalid);
      const args = raw as Data;
      if (!nonBlank(args.objectId) || !nonBlank(args.targetVersion)) fail(invalid);
      return { objectId: (args.objectId as string).trim(), targetVersion: (args.targetVersion as string).trim(), values: kind.parseValues(args) };
    },
    planTargets: (p) => [{ targetId: p.objectId, version: p.targetVersion }],
    write(h, p) {
      const target = atVersion(h, p.objectId, p.targetVersion, `${drift}-source-version-drift`);
      return { capabilityId: kind.capabilityId, operation: 'derive', targets: [target], input: p.values, changeScope: [{ targetId: p.objectId, fields: ['derivedResult'] }] };
    },
    async record(h, { fact }, p, operationId) {
      const resultId = String(fact.value.targetId);
      const read = h.readZezazeNode(h.projectId, resultId);
      if (!read) fail(`${drift}-post-write-verification-failed`);
      const result = { objectId: resultId, version: read!.version, sourceId: p.objectId, tool: kind.tool };
      const fingerprint = `${h.projectId}:${p.objectId}:${p.targetVersion}:${read!.version}`;
      return recorded(h, operationId, kind.receiptType, fingerprint, { nodes: [p.objectId, resultId], revisions: [p.targetVersion, read!.version] }, 'mainBrainLocalMediaResult', result, `${drift}-receipt-not-recorded`);
    },
  });
}

/** Executor codes of a local tool run, in the tool's family. */
function mediaToolCodes(tool: AgentTool, stem: string): AgentTool {
  const execute = tool.execute;
  return {
    ...tool,
    async execute(args, signal, call) {
      try {
        return await execute(args, signal, call);
      } catch (error) {
        const message = error instanceof Error ? error.message : '';
        if (message === 'media-tool-action-rejected') throw new Error(`${stem}-ineligible-source`);
        if (message === 'media-tool-returned-no-supported-result' || message.startsWith('missing-media-tool-source')) throw new Error(`${stem}-no-output`);
        if (message === 'media-tool-result-not-verified') throw new Error(`${stem}-post-write-verification-failed`);
        throw error;
      }
    },
  };
}

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export const createImageCropTool = (hand: MainBrainReliableHand) =>
  mediaToolCodes(
    localMediaTool(hand, {
      name: 'crop_zezaze_image',
      capabilityId: 'zezaze.image.crop',
      codes: 'main-brain-image-crop',
      tool: 'image-crop',
      receiptType: 'main-brain-image-crop',
      rule: 'Parameter rule: one current uploaded image, image node or image result, cropped locally to the aspect ratio; never a provider call.',
      values: { aspectRatio: { type: 'string', enum: cropRatios } },
      parseValues(args) {
        if (typeof args.aspectRatio !== 'string') fail('main-brain-image-crop-arguments-invalid');
        return { aspectRatio: args.aspectRatio };
      },
      expected: 'Create one locally cropped image result and its source relationship.',
    }),
    'main-brain-image-crop',
  );

export const createVideoTrimTool = (hand: MainBrainReliableHand) =>
  mediaToolCodes(
    localMediaTool(hand, {
      name: 'trim_zezaze_video',
      capabilityId: 'zezaze.video.trim',
      codes: 'main-brain-video-trim',
      tool: 'video-trim',
      receiptType: 'main-brain-video-trim',
      rule: 'Parameter rule: one current uploaded video or video result, trimmed locally from startSeconds to endSeconds within its duration; never a provider call.',
      values: { startSeconds: { ...number, minimum: 0 }, endSeconds: { ...number, exclusiveMinimum: 0 } },
      parseValues(args) {
        if (!isNumber(args.startSeconds) || !isNumber(args.endSeconds)) fail('main-brain-video-trim-arguments-invalid');
        return { startSeconds: args.startSeconds, endSeconds: args.endSeconds };
      },
      expected: 'Create one locally trimmed video result and its source relationship.',
    }),
    'main-brain-video-trim',
  );

export const createVideoFrameTool = (hand: MainBrainReliableHand) =>
  mediaToolCodes(
    localMediaTool(hand, {
      name: 'extract_zezaze_video_frame',
      capabilityId: 'zezaze.video-frame.extract',
      codes: 'main-brain-video-frame-extract',
      tool: 'video-frame-extract',
      receiptType: 'main-brain-video-frame-extract',
      rule: 'Parameter rule: one current uploaded video or video result and the moment of the frame in seconds within its duration; never a provider call.',
      values: { timestampSeconds: { ...number, minimum: 0 } },
      parseValues(args) {
        if (!isNumber(args.timestampSeconds)) fail('main-brain-video-frame-extract-arguments-invalid');
        return { timestampSeconds: args.timestampSeconds };
      },
      expected: 'Create one extracted video-frame image and its source relationship.',
    }),
    'main-brain-video-frame',
  );

// ---- media drafts

interface DraftRead {
  objectId: string;
  version: string;
  title: string;
  prompt: string;
  promptTextNodeId: string;
}

/** The draft and its prompt note as the executor's receipt names them, read back. */
function readDraft(hand: MainBrainReliableHand, fact: ActionReceiptFact): DraftRead & { data: Data } {
  const objectId = String(fact.value.targetId);
  const promptTextNodeId = String(fact.value.promptTextNodeId ?? '');
  const draft = hand.readZezazeNode(hand.projectId, objectId);
  const note = hand.readTextNote(promptTextNodeId);
  const data = draft?.node.data ?? {};
  return { objectId, version: draft?.version ?? '', title: String(data.displayName ?? ''), prompt: note?.content ?? '', promptTextNodeId, data };
}

const imageDraftKeys = ['title', 'prompt', 'modelId', 'size', 'aspectRatio'];

export function createImageDraftTool(hand: MainBrainReliableHand): AgentTool {
  const codes = 'main-brain-image-draft';
  return executorTool(hand, {
    name: 'create_image_draft',
    capabilityId: 'zezaze.image-draft.create',
    rule: 'Parameter rule: one editable image draft and one bound editable prompt note from the complete image instruction and a registered model, size and aspect ratio; never a provider request.',
    parameters: objectSchema(Object.fromEntries(imageDraftKeys.map((k) => [k, text])), imageDraftKeys),
    codes,
    operation: 'create',
    expected: 'Create one editable image draft and its bound prompt note.',
    forbidden: 'Do not generate an image, submit a provider task or change any existing canvas object.',
    field: 'mainBrainImageDraftResult',
    parse(raw) {
      const args = argumentsOf(raw, imageDraftKeys, 'main-brain-write-arguments-invalid');
      const planned = createImageDraftActionVNext(args);
      if (planned.status !== 'created') fail(`${codes}-rejected:${planned.reasonCode}`);
      return args;
    },
    planTargets: () => [],
    write(h, args) {
      sameCanvasTwice(h, 'main-brain-write-source-version-drift');
      return { capabilityId: 'zezaze.image-draft.create', operation: 'create', targets: [], input: args, changeScope: [] };
    },
    branchRejection: 'image-draft-create-rejected',
    async record(h, { fact }, args, operationId) {
      const planned = createImageDraftActionVNext(args) as Extract<ReturnType<typeof createImageDraftActionVNext>, { status: 'created' }>;
      const read = readDraft(h, fact);
      const matches =
        read.title === planned.title &&
        read.prompt === planned.prompt &&
        read.data.model === planned.modelId &&
        read.data.size === planned.data.size &&
        read.data.requestAspectRatio === planned.data.requestAspectRatio &&
        read.version !== '';
      if (!matches) fail(`${codes}-post-write-verification-failed`);
      const { data: _data, ...draft } = read;
      const result = { ...draft, modelId: planned.modelId, size: planned.data.size, aspectRatio: planned.data.requestAspectRatio };
      const fingerprint = `${h.projectId}:${read.objectId}:${read.version}`;
      return recorded(h, operationId, 'main-brain-image-draft-create', fingerprint, { nodes: [read.objectId, read.promptTextNodeId], revisions: [read.version] }, 'mainBrainImageDraftResult', result, `${codes}-reversibility-not-recorded`);
    },
    answer: (r) =>
      nonBlank(r.objectId) && nonBlank(r.version)
        ? `已创建可编辑图片草稿“${String(r.title)}”，并创建、绑定了独立的提示词文本节点。当前只保存了零成本草稿，没有生成图片、没有提交外部任务，也没有产生生成费用。真正生成需要你在该图片节点中确认。`
        : undefined,
  });
}

const configureKeys = ['modelId', 'size', 'aspectRatio'];

export function configureImageDraftTool(hand: MainBrainReliableHand): AgentTool {
  const codes = 'main-brain-image-draft-configure';
  const fieldNames: Record<string, string> = { modelId: 'model', size: 'size', aspectRatio: 'aspectRatio' };
  return executorTool(hand, {
    name: 'configure_image_draft',
    capabilityId: 'zezaze.image-draft.configure',
    rule: 'Parameter rule: only the registered model, size and aspect ratio of one current image draft; a local zero-cost change that keeps its prompt.',
    parameters: objectSchema({ objectId: text, targetVersion: text, modelId: text, size: text, aspectRatio: text }, ['objectId', 'targetVersion']),
    codes,
    operation: 'update',
    expected: 'Change only the named settings of this image draft.',
    forbidden: 'Do not change its prompt, generate an image or change any other canvas object.',
    field: 'mainBrainImageDraftResult',
    parse(raw) {
      const args = argumentsOf(raw, ['objectId', 'targetVersion', ...configureKeys], `${codes}-arguments-invalid`);
      const input = Object.fromEntries(configureKeys.filter((k) => args[k] !== undefined).map((k) => [k, requiredText(args, k)]));
      if (Object.keys(input).length === 0) fail(`${codes}-arguments-invalid:missing-configuration`);
      return { objectId: requiredText(args, 'objectId'), targetVersion: requiredText(args, 'targetVersion'), input };
    },
    planTargets: (p) => [{ targetId: p.objectId, version: p.targetVersion }],
    write(h, p) {
      const read = h.readZezazeNode(h.projectId, p.objectId);
      if (!read || read.version !== p.targetVersion || read.node.type !== 'imageNode' || read.node.data.isGenerating === true) fail(`${codes}-stale-or-ineligible`);
      const fields = Object.keys(p.input).map((k) => fieldNames[k]!);
      return { capabilityId: 'zezaze.image-draft.configure', operation: 'update', targets: [{ targetId: p.objectId, version: p.targetVersion }], input: p.input, changeScope: [{ targetId: p.objectId, fields }] };
    },
    branchRejection: 'image-draft-configure-rejected',
    async record(h, { fact }, p, operationId) {
      const read = h.readZezazeNode(h.projectId, p.objectId);
      const data = read?.node.data ?? {};
      if (!read || read.version !== fact.version) fail(`${codes}-post-write-verification-failed`);
      const changed = Object.keys(p.input).map((k) => fieldNames[k]!);
      const noteId = h.boundPromptNoteOf(p.objectId) ?? '';
      const result = {
        objectId: p.objectId,
        version: read!.version,
        title: String(data.displayName ?? ''),
        prompt: h.readTextNote(noteId)?.content ?? String(data.prompt ?? ''),
        modelId: String(data.model ?? ''),
        size: String(data.size ?? ''),
        aspectRatio: String(data.requestAspectRatio ?? data.aspectRatio ?? ''),
        promptTextNodeId: noteId,
        operationId,
      };
      const fingerprint = `${h.projectId}:${p.objectId}:${p.targetVersion}:${read!.version}:${changed.join(',')}`;
      return recorded(h, operationId, 'main-brain-image-draft-configure', fingerprint, { nodes: [p.objectId], revisions: [p.targetVersion, read!.version] }, 'mainBrainImageDraftResult', result, `${codes}-receipt-not-recorded`);
    },
  });
}

interface MediaDraftKind {
  kind: 'music' | 'tts';
  name: string;
  capabilityId: string;
  codes: string;
  rule: string;
  properties: Data;
  /** The one field whose type has its own argument code. */
  loose: 'prompt' | 'voice2Id';
}

function mediaDraftTool(hand: MainBrainReliableHand, kind: MediaDraftKind): AgentTool {
  const keys = Object.keys(kind.properties);
  const { codes } = kind;
  return executorTool(hand, {
    name: kind.name,
    capabilityId: kind.capabilityId,
    rule: kind.rule,
    parameters: objectSchema(kind.properties, keys),
    codes,
    operation: 'create',
    expected: `Create one editable ${kind.kind === 'music' ? 'music' : 'speech'} draft and its bound prompt note.`,
    forbidden: 'Do not generate media, submit a provider task or change any existing canvas object.',
    field: 'mainBrainMediaDraftResult',
    parse(raw) {
      const args = argumentsOf(raw, keys, `${codes}-arguments-invalid`);
      if (typeof args[kind.loose] !== 'string') fail(`${codes}-arguments-invalid:${kind.loose}`);
      const input = { ...args, [kind.loose]: (args[kind.loose] as string).trim() };
      const planned = createMediaDraftActionVNext(kind.kind, input);
      if (planned.status !== 'created') fail(`${codes}-rejected:${planned.reasonCode}`);
      return input;
    },
    planTargets: () => [],
    write(h, input) {
      sameCanvasTwice(h, `${codes}-source-version-drift`);
      return { capabilityId: kind.capabilityId, operation: 'create', targets: [], input, changeScope: [] };
    },
    branchRejection: 'media-draft-create-rejected',
    async record(h, { fact }, input, operationId) {
      const read = readDraft(h, fact);
      const prompt = kind.kind === 'music' ? String(input.prompt) : String(input.prompt).trim();
      if (read.title !== String(input.title).trim() || read.prompt !== prompt || !read.promptTextNodeId) fail(`${codes}-post-write-verification-failed`);
      const { data: _data, ...draft } = read;
      const result = { kind: kind.kind, ...draft };
      const fingerprint = `${h.projectId}:${read.objectId}:${read.version}`;
      return recorded(h, operationId, `main-brain-${kind.kind}-draft-create`, fingerprint, { nodes: [read.objectId, read.promptTextNodeId], revisions: [read.version] }, 'mainBrainMediaDraftResult', result, `${codes}-reversibility-not-recorded`);
    },
  });
}

export const createMusicDraftTool = (hand: MainBrainReliableHand) =>
  mediaDraftTool(hand, {
    kind: 'music',
    name: 'create_music_draft',
    capabilityId: 'zezaze.music-draft.create',
    codes: 'main-brain-music-draft',
    rule: 'Parameter rule: one editable music draft and one independently editable prompt note; the prompt holds only singable lyrics and may be empty only for instrumental music; zero cost.',
    properties: {
      title: text,
      prompt: open,
      style: text,
      modelId: text,
      mode: { type: 'string', enum: ['song', 'instrumental'] },
      vocalGender: { type: 'string', enum: ['auto', 'm', 'f'] },
      sampleRate: text,
      bitrate: text,
    },
    loose: 'prompt',
  });

export const createTtsDraftTool = (hand: MainBrainReliableHand) =>
  mediaDraftTool(hand, {
    kind: 'tts',
    name: 'create_tts_draft',
    capabilityId: 'zezaze.tts-draft.create',
    codes: 'main-brain-tts-draft',
    rule: 'Parameter rule: one editable speech draft and one bound script note; a single voice leaves voice2Id empty, dual voices are two distinct registered voices; zero cost.',
    properties: { title: text, prompt: text, modelId: text, mode: { type: 'string', enum: ['single', 'dual'] }, voiceId: text, voice2Id: open, speed: number },
    loose: 'voice2Id',
  });

// ---- groups

const versionEntry = objectSchema({ objectId: text, version: text }, ['objectId', 'version']);

export function createGroupTool(hand: MainBrainReliableHand): AgentTool {
  const bare = 'main-brain-group-create-arguments-invalid';
  const keys = ['memberIds', 'memberVersions', 'title', 'workflowStage'];
  return executorTool(hand, {
    name: 'create_zezaze_group',
    capabilityId: 'zezaze.group.create',
    rule: 'Parameter rule: at least two current ungrouped nodes, each with its version, grouped under a title; members keep their content, relationships and absolute positions.',
    parameters: objectSchema({ memberIds: { type: 'array', minItems: 2, items: text }, memberVersions: { type: 'array', minItems: 2, items: versionEntry }, title: text, workflowStage: text }, [
      'memberIds',
      'memberVersions',
      'title',
    ]),
    codes: 'main-brain-group-create',
    operation: 'derive',
    expected: 'Create one group around exactly these members.',
    forbidden: 'Do not change member content, relationships, absolute positions or any other node.',
    field: 'mainBrainZezazeGroupCreateResult',
    parse(raw) {
      const args = argumentsOf(raw, keys, bare);
      const ids = args.memberIds;
      if (!Array.isArray(ids) || !ids.every(nonBlank)) fail(`${bare}:memberIds`);
      const versions = args.memberVersions;
      if (!Array.isArray(versions) || !versions.every((v) => isObject(v) && exactKeys(v, ['objectId', 'version']) && nonBlank(v.objectId) && nonBlank(v.version))) fail(`${bare}:memberVersions`);
      const memberIds = (ids as string[]).map((id) => id.trim());
      const entries = (versions as { objectId: string; version: string }[]).map((v) => ({ targetId: v.objectId.trim(), version: v.version.trim() }));
      const membership =
        memberIds.length >= 2 &&
        new Set(memberIds).size === memberIds.length &&
        entries.length === memberIds.length &&
        new Set(entries.map((e) => e.targetId)).size === entries.length &&
        entries.every((e) => memberIds.includes(e.targetId));
      if (!membership) fail(`${bare}:membership`);
      const title = requiredText(args, 'title');
      const workflowStage = args.workflowStage === undefined ? undefined : requiredText(args, 'workflowStage');
      return { members: memberIds.map((id) => entries.find((e) => e.targetId === id)!), title, workflowStage };
    },
    planTargets: (p) => p.members,
    write: (_h, p) => ({
      capabilityId: 'zezaze.group.create',
      operation: 'derive',
      targets: p.members,
      input: { title: p.title, ...(p.workflowStage !== undefined ? { workflowStage: p.workflowStage } : {}) },
      changeScope: p.members.map((m) => ({ targetId: m.targetId, fields: ['groupMembership'] })),
    }),
    async record(h, { fact }, p, operationId) {
      const groupId = String(fact.value.targetId);
      const memberIds = p.members.map((m) => m.targetId);
      const result = { objectId: groupId, version: fact.version, memberIds };
      const fingerprint = `${h.projectId}:${memberIds.join(',')}:${groupId}:${fact.version}`;
      const affected = { nodes: [groupId, ...memberIds], revisions: [fact.version, ...p.members.map((m) => m.version)] };
      return recorded(h, operationId, 'main-brain-canvas-group-create', fingerprint, affected, 'mainBrainZezazeGroupCreateResult', result, 'main-brain-group-create-receipt-not-recorded');
    },
    answer: (r) =>
      nonBlank(r.objectId) && nonBlank(r.version) && Array.isArray(r.memberIds) && r.memberIds.length >= 2 ? '已创建分组，并已回读确认成员、关系和绝对位置均被保留；此操作可以撤销。' : undefined,
  });
}

function memberList(value: unknown, field: 'addMembers' | 'removeMembers'): Target[] {
  const code = `main-brain-group-patch-arguments-invalid:${field}`;
  if (!Array.isArray(value) || !value.every(isObject)) fail(code);
  const entries = (value as Data[]).map((item) => {
    if (!nonBlank(item.objectId)) fail(`main-brain-write-arguments-invalid:${field}.objectId`);
    if (!nonBlank(item.version)) fail(`main-brain-write-arguments-invalid:${field}.version`);
    return { targetId: (item.objectId as string).trim(), version: (item.version as string).trim() };
  });
  if (new Set(entries.map((e) => e.targetId)).size !== entries.length) fail(code);
  return entries;
}

export function updateGroupTool(hand: MainBrainReliableHand): AgentTool {
  const keys = ['groupId', 'groupVersion', 'title', 'addMembers', 'removeMembers'];
  return executorTool(hand, {
    name: 'update_zezaze_group',
    capabilityId: 'zezaze.group.patch',
    rule: 'Parameter rule: one current non-workflow group at its version, an optional new title, and the members to add (current ungrouped nodes) and remove (its own members), each with its version; lists may be empty.',
    parameters: objectSchema({ groupId: text, groupVersion: text, title: text, addMembers: { type: 'array', items: versionEntry }, removeMembers: { type: 'array', items: versionEntry } }, [
      'groupId',
      'groupVersion',
      'addMembers',
      'removeMembers',
    ]),
    codes: 'main-brain-group-patch',
    operation: 'update',
    expected: 'Rename this group or change exactly the named members.',
    forbidden: 'Do not change member content, relationships, absolute positions or any other node.',
    field: 'mainBrainZezazeGroupPatchResult',
    parse(raw) {
      const args = argumentsOf(raw, keys, 'main-brain-group-patch-arguments-invalid');
      const groupId = requiredText(args, 'groupId');
      const groupVersion = requiredText(args, 'groupVersion');
      const add = memberList(args.addMembers, 'addMembers');
      const remove = memberList(args.removeMembers, 'removeMembers');
      const title = args.title === undefined ? undefined : requiredText(args, 'title');
      if (add.some((a) => remove.some((r) => r.targetId === a.targetId)) || (title === undefined && add.length + remove.length === 0)) fail('main-brain-group-patch-arguments-invalid:membership');
      const patch = { groupId, ...(title !== undefined ? { title } : {}), addMemberIds: add.map((a) => a.targetId), removeMemberIds: remove.map((r) => r.targetId) };
      const targets = [{ targetId: groupId, version: groupVersion }, ...add, ...remove];
      if (new Set(targets.map((t) => t.targetId)).size !== targets.length) fail('main-brain-group-patch-duplicate-target');
      return { patch, add, remove, targets, title };
    },
    planTargets: (p) => p.targets,
    write(h, p) {
      const read = (id: string) => h.readZezazeNode(h.projectId, id);
      const group = read(p.patch.groupId);
      if (!group || group.node.type !== 'groupNode' || group.version !== p.targets[0]!.version) fail('main-brain-group-patch-stale-group');
      const data = group!.node.data;
      if (data.workflowGroupRole !== undefined || data.workflowTemplateId !== undefined || data.workflowInstanceId !== undefined) fail('main-brain-group-patch-workflow-group');
      if ([...p.add, ...p.remove].some((m) => read(m.targetId)?.version !== m.version)) fail('main-brain-group-patch-stale-member');
      const eligible = p.add.every((m) => read(m.targetId)!.node.type !== 'groupNode' && !read(m.targetId)!.node.parentId) && p.remove.every((m) => read(m.targetId)!.node.parentId === p.patch.groupId);
      if (!eligible) fail('main-brain-group-patch-ineligible-member');
      const groupFields = [...(p.title !== undefined ? ['groupName'] : []), ...(p.add.length + p.remove.length > 0 ? ['memberSet'] : [])];
      return {
        capabilityId: 'zezaze.group.patch',
        operation: 'update',
        targets: p.targets,
        input: p.patch,
        changeScope: p.targets.map((t, i) => ({ targetId: t.targetId, fields: i === 0 ? groupFields : ['groupMembership'] })),
      };
    },
    async record(h, { fact }, p, operationId) {
      const groupId = p.patch.groupId;
      const group = h.readZezazeNode(h.projectId, groupId);
      const memberIds = h.readZezazeNodes(h.projectId).filter((n) => n.parentId === groupId).map((n) => n.id);
      const result = { objectId: groupId, version: fact.version, title: String(group?.node.data.displayName ?? ''), memberIds };
      const fingerprint = `${h.projectId}:${groupId}:${p.targets[0]!.version}:${fact.version}`;
      const affected = { nodes: p.targets.map((t) => t.targetId), revisions: p.targets.map((t) => t.version) };
      return recorded(h, operationId, 'main-brain-canvas-group-patch', fingerprint, affected, 'mainBrainZezazeGroupPatchResult', result, 'main-brain-group-patch-receipt-not-recorded');
    },
  });
}

/** The executor-backed direct tools, in the order a turn offers them. */
export function createExecutorDirectTools(hand: MainBrainReliableHand): AgentTool[] {
  return [
    createTextNotesBatchTool(hand),
    updateTextNotesBatchTool(hand),
    createImageDraftTool(hand),
    configureImageDraftTool(hand),
    createMusicDraftTool(hand),
    createTtsDraftTool(hand),
    createImageCropTool(hand),
    createVideoTrimTool(hand),
    createVideoFrameTool(hand),
    duplicateEditableContentTool(hand),
    createGroupTool(hand),
    updateGroupTool(hand),
  ];
}
