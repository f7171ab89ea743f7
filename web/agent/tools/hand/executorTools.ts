// Direct tools whose write is one of the action executor's branches, carried
// out by the hand as this call's one atomic change: batches of notes, a
// duplicate, media drafts and their settings, groups and the local media
// tools. Each checks its arguments before any read, compares the target's
// version with the one the model read, and records a receipt a repeated call
// answers from.
import * as v from 'valibot';

import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import { mediaToolRejected } from '../executor/media';
import { ActionFailure, type ActionReceiptFact } from '../executor/steps';
import { boundToolDescription } from '../bindings';
import { createImageDraftActionVNext, createMediaDraftActionVNext } from '../validators/drafts';
import { isObject, nonBlank, textsOf, type Data } from '../validators/shared';
import type { ExecutorWrite, MainBrainReliableHand, ResultField } from './canvasHand';
import { fail, handPlan, operationIdOf } from './toolArguments';
import { anyText, oneCode, body, entries, number, oneOf, parseInput, text, toolInput, uncheckedAs, type Parsed, type ToolInput } from './toolInput';

type Target = { targetId: string; version: string };

interface Written {
  fact: ActionReceiptFact;
  targets: Target[];
}

export interface ExecutorToolSpec<E extends v.ObjectEntries, P> {
  name: string;
  capabilityId: string;
  rule: string;
  input: ToolInput<E>;
  /** "main-brain-<subject>": the stem of the tool's own codes. */
  codes: string;
  operation: string;
  expected: string;
  forbidden: string;
  field: ResultField;
  /** The checks of the parsed arguments their schema cannot make, before anything is read; throws the tool's code. */
  parse(args: Parsed<E>): P;
  /** The plan's targets at the versions the model named. */
  planTargets(parsed: P): Target[];
  /** Confirms the source has not moved, then names the executor's write. */
  write(hand: MainBrainReliableHand, parsed: P): ExecutorWrite;
  /** The rejecting branch's code ("<subject>-rejected"), answered as "<codes>-rejected:<reason>"; "*" takes any branch's. */
  branchRejection?: string;
  /** The tool's own answer to a failure of its kind of write, before the shared ones. */
  failure?: (error: ActionFailure) => ActionFailure | undefined;
  /** Reads the written objects back and records the receipt; answers the result without operation id. */
  record(hand: MainBrainReliableHand, written: Written, parsed: P, operationId: string): Promise<Data>;
  answer?: (result: Data) => string | undefined;
}

/** The executor's failures in the tool's own family of codes, by their kind, still failures of that kind; any other (cancelled, inactive project) passes as it is. */
function inToolCodes<E extends v.ObjectEntries, P>(error: unknown, spec: ExecutorToolSpec<E, P>): unknown {
  if (!(error instanceof ActionFailure)) return error;
  const own = spec.failure?.(error);
  if (own) return own;
  switch (error.kind) {
    case 'rejected':
      return spec.branchRejection === '*' || error.code === spec.branchRejection ? new ActionFailure('rejected', `${spec.codes}-rejected`, error.reason) : error;
    case 'unverified':
      return new ActionFailure('unverified', `${spec.codes}-post-write-verification-failed`);
    case 'not-applied':
      return new ActionFailure('not-applied', `${spec.codes}-not-applied`);
    case 'refused':
      return error;
  }
}

export function executorTool<E extends v.ObjectEntries, P>(hand: MainBrainReliableHand, spec: ExecutorToolSpec<E, P>): AgentTool {
  const tool: AgentTool = {
    definition: { name: spec.name, description: boundToolDescription(spec.capabilityId, spec.rule), parameters: spec.input.parameters },
    async execute(raw, signal, call) {
      const parsed = spec.parse(parseInput(spec.input, raw));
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
            throw inToolCodes(error, spec);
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

// ---- note batches

export function createTextNotesBatchTool(hand: MainBrainReliableHand): AgentTool {
  const codes = 'main-brain-text-note-batch-create';
  const bare = `${codes}-arguments-invalid`;
  // A blank title, fewer than 2 or more than 12 notes: what the executor's batch check refuses.
  const count = `${codes}-rejected:invalid-batch-count`;
  const item = entries({ title: body(`${codes}-rejected:invalid-batch-item`), content: anyText(`${bare}:item`) }, `${bare}:item`);
  const input = toolInput({ items: v.pipe(v.array(item, bare), v.minLength(2, count), v.maxLength(12, count)) }, oneCode(bare));
  return executorTool(hand, {
    name: 'create_editable_text_notes_batch',
    capabilityId: 'zezaze.notes.batch-create',
    rule: 'Parameter rule: 2 to 12 ordinary editable text notes, each with a title and its complete body, created as one atomic reversible change.',
    input,
    codes,
    operation: 'create',
    expected: 'Create the listed ordinary editable text notes as one change.',
    forbidden: 'Do not change any existing canvas object.',
    field: 'mainBrainTextNoteBatchResult',
    parse: ({ items }) => items,
    planTargets: () => [],
    write(h, items) {
      sameCanvasTwice(h, `${codes}-source-version-drift`);
      return { capabilityId: 'zezaze.notes.batch-create', operation: 'create', targets: [], input: { items }, changeScope: [] };
    },
    branchRejection: 'batch-note-create-rejected',
    async record(h, { fact }, items, operationId) {
      const ids = textsOf(fact.value.createdNodeIds);
      const reads = ids.map((id) => h.readTextNote(id));
      const same = reads.length === items.length && reads.every((r, i) => r && r.title === items[i]!.title.trim() && r.content === items[i]!.content);
      if (!same) fail(`${codes}-post-write-verification-failed`);
      const written = reads.map((r, i) => ({ objectId: ids[i]!, ...r! }));
      const fingerprint = `${h.projectId}:${written.map((w) => `${w.objectId}:${w.version}`).join('|')}`;
      const result = { items: written };
      const affected = { nodes: ids, revisions: written.map((w) => w.version) };
      return recorded(h, operationId, 'main-brain-editable-text-note-batch-create', fingerprint, affected, 'mainBrainTextNoteBatchResult', result, `${codes}-receipt-not-recorded`);
    },
  });
}

export function updateTextNotesBatchTool(hand: MainBrainReliableHand): AgentTool {
  const codes = 'main-brain-text-note-batch-update';
  const bare = `${codes}-arguments-invalid`;
  const id = (field: string) => text(`main-brain-write-arguments-invalid:${field}`);
  const item = entries({ objectId: id('objectId'), targetVersion: id('targetVersion'), targetRevisionId: id('targetRevisionId'), content: anyText(`${bare}:item`) }, `${bare}:item`);
  const input = toolInput({ items: v.pipe(v.array(item, bare), v.minLength(2, bare), v.maxLength(12, bare)) }, oneCode(bare));
  return executorTool(hand, {
    name: 'update_editable_text_notes_batch',
    capabilityId: 'zezaze.notes.batch-patch',
    rule: 'Parameter rule: 2 to 12 distinct ordinary text notes, each with its current version, active revision id and complete new body, changed as one atomic reversible change.',
    input,
    codes,
    operation: 'update',
    expected: 'Replace only the bodies of the listed notes as one change.',
    forbidden: 'Do not change their titles, positions, relationships or any other node.',
    field: 'mainBrainTextNoteBatchResult',
    parse({ items }) {
      if (new Set(items.map((i) => i.objectId)).size !== items.length) fail(`${bare}:duplicate-target`);
      return items;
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
  const input = toolInput({ objectId: text(), targetVersion: text(), title: text() }, { invalid: `${codes}-arguments-invalid` });
  return executorTool(hand, {
    name: 'duplicate_editable_content',
    capabilityId: 'zezaze.editable-content.duplicate',
    rule: 'Parameter rule: one current editable object at its version and the title of the copy; the copy inherits no relationships, group, provider state, approvals or results.',
    input,
    codes,
    operation: 'derive',
    expected: 'Create one independent copy of this object beside it.',
    forbidden: 'Do not change the source or copy its relationships, group membership, approvals or results.',
    field: 'mainBrainEditableContentDuplicateResult',
    parse: (p) => p,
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

const cropRatios = ['free', '1:1', '16:9', '9:16', '4:3', '3:4'] as const;

interface MediaToolKind {
  name: string;
  capabilityId: string;
  codes: string;
  tool: 'image-crop' | 'video-trim' | 'video-frame-extract';
  receiptType: string;
  rule: string;
  /** The tool's settings beside the source and its version. */
  values: Record<string, v.GenericSchema>;
  expected: string;
}

function localMediaTool(hand: MainBrainReliableHand, kind: MediaToolKind): AgentTool {
  const invalid = `${kind.codes}-arguments-invalid`;
  const stem = kind.codes.replace(/-extract$/, '');
  const input = toolInput({ objectId: text(), targetVersion: text(), ...kind.values }, oneCode(invalid));
  return executorTool(hand, {
    name: kind.name,
    capabilityId: kind.capabilityId,
    rule: kind.rule,
    input,
    codes: stem,
    operation: 'derive',
    expected: kind.expected,
    forbidden: 'Do not alter the source, call a provider, or create other canvas changes.',
    field: 'mainBrainLocalMediaResult',
    parse: ({ objectId, targetVersion, ...values }) => ({ objectId, targetVersion, values }),
    planTargets: (p) => [{ targetId: p.objectId, version: p.targetVersion }],
    write(h, p) {
      const target = atVersion(h, p.objectId, p.targetVersion, `${stem}-source-version-drift`);
      return { capabilityId: kind.capabilityId, operation: 'derive', targets: [target], input: p.values, changeScope: [{ targetId: p.objectId, fields: ['derivedResult'] }] };
    },
    // A source the tool cannot work on, and a run that made nothing, in the tool's own words.
    failure: (error) =>
      error.code === mediaToolRejected ? new ActionFailure('rejected', `${stem}-ineligible-source`) : error.kind === 'not-applied' ? new ActionFailure('not-applied', `${stem}-no-output`) : undefined,
    async record(h, { fact }, p, operationId) {
      const resultId = String(fact.value.targetId);
      const read = h.readZezazeNode(h.projectId, resultId);
      if (!read) fail(`${stem}-post-write-verification-failed`);
      const result = { objectId: resultId, version: read!.version, sourceId: p.objectId, tool: kind.tool };
      const fingerprint = `${h.projectId}:${p.objectId}:${p.targetVersion}:${read!.version}`;
      return recorded(h, operationId, kind.receiptType, fingerprint, { nodes: [p.objectId, resultId], revisions: [p.targetVersion, read!.version] }, 'mainBrainLocalMediaResult', result, `${stem}-receipt-not-recorded`);
    },
  });
}

/** A setting out of what the tool does on its source fails as the executor's media check fails it. */
const outOfReach = (stem: string) => `${stem}-ineligible-source`;

export const createImageCropTool = (hand: MainBrainReliableHand) =>
  localMediaTool(hand, {
    name: 'crop_zezaze_image',
    capabilityId: 'zezaze.image.crop',
    codes: 'main-brain-image-crop',
    tool: 'image-crop',
    receiptType: 'main-brain-image-crop',
    rule: 'Parameter rule: one current uploaded image, image node or image result, cropped locally to the aspect ratio; never a provider call.',
    values: { aspectRatio: v.pipe(anyText('main-brain-image-crop-arguments-invalid'), v.picklist(cropRatios, outOfReach('main-brain-image-crop'))) },
    expected: 'Create one locally cropped image result and its source relationship.',
  });

export const createVideoTrimTool = (hand: MainBrainReliableHand) =>
  localMediaTool(hand, {
    name: 'trim_zezaze_video',
    capabilityId: 'zezaze.video.trim',
    codes: 'main-brain-video-trim',
    tool: 'video-trim',
    receiptType: 'main-brain-video-trim',
    rule: 'Parameter rule: one current uploaded video or video result, trimmed locally from startSeconds to endSeconds within its duration; never a provider call.',
    values: { startSeconds: v.pipe(number(), v.minValue(0, outOfReach('main-brain-video-trim'))), endSeconds: v.pipe(number(), v.gtValue(0, outOfReach('main-brain-video-trim'))) },
    expected: 'Create one locally trimmed video result and its source relationship.',
  });

export const createVideoFrameTool = (hand: MainBrainReliableHand) =>
  localMediaTool(hand, {
    name: 'extract_zezaze_video_frame',
    capabilityId: 'zezaze.video-frame.extract',
    codes: 'main-brain-video-frame-extract',
    tool: 'video-frame-extract',
    receiptType: 'main-brain-video-frame-extract',
    rule: 'Parameter rule: one current uploaded video or video result and the moment of the frame in seconds within its duration; never a provider call.',
    values: { timestampSeconds: v.pipe(number(), v.minValue(0, outOfReach('main-brain-video-frame'))) },
    expected: 'Create one extracted video-frame image and its source relationship.',
  });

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

export function createImageDraftTool(hand: MainBrainReliableHand): AgentTool {
  const codes = 'main-brain-image-draft';
  // Each field fails as the draft's own check fails it; the texts go to it as given.
  const refused = (reason: string) => body(`${codes}-rejected:${reason}`);
  const input = toolInput(
    { title: refused('invalid-title'), prompt: refused('invalid-prompt'), modelId: refused('unregistered-model'), size: refused('invalid-size'), aspectRatio: refused('invalid-aspect-ratio') },
    { invalid: 'main-brain-write-arguments-invalid' },
  );
  return executorTool(hand, {
    name: 'create_image_draft',
    capabilityId: 'zezaze.image-draft.create',
    rule: 'Parameter rule: one editable image draft and one bound editable prompt note from the complete image instruction and a registered model, size and aspect ratio; never a provider request.',
    input,
    codes,
    operation: 'create',
    expected: 'Create one editable image draft and its bound prompt note.',
    forbidden: 'Do not generate an image, submit a provider task or change any existing canvas object.',
    field: 'mainBrainImageDraftResult',
    parse(args) {
      const planned = createImageDraftActionVNext(args);
      return planned.status === 'created' ? { args, planned } : fail(`${codes}-rejected:${planned.reasonCode}`);
    },
    planTargets: () => [],
    write(h, { args }) {
      sameCanvasTwice(h, 'main-brain-write-source-version-drift');
      return { capabilityId: 'zezaze.image-draft.create', operation: 'create', targets: [], input: args, changeScope: [] };
    },
    branchRejection: 'image-draft-create-rejected',
    async record(h, { fact }, { planned }, operationId) {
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

const draftSettings = { modelId: 'model', size: 'size', aspectRatio: 'aspectRatio' } as const;
const draftKeys = ['modelId', 'size', 'aspectRatio'] as const;

export function configureImageDraftTool(hand: MainBrainReliableHand): AgentTool {
  const codes = 'main-brain-image-draft-configure';
  const input = toolInput(
    { objectId: text(), targetVersion: text(), modelId: v.optional(text()), size: v.optional(text()), aspectRatio: v.optional(text()) },
    { invalid: `${codes}-arguments-invalid` },
  );
  return executorTool(hand, {
    name: 'configure_image_draft',
    capabilityId: 'zezaze.image-draft.configure',
    rule: 'Parameter rule: only the registered model, size and aspect ratio of one current image draft; a local zero-cost change that keeps its prompt.',
    input,
    codes,
    operation: 'update',
    expected: 'Change only the named settings of this image draft.',
    forbidden: 'Do not change its prompt, generate an image or change any other canvas object.',
    field: 'mainBrainImageDraftResult',
    parse({ objectId, targetVersion, ...settings }) {
      const input = Object.fromEntries(Object.entries(settings).filter(([, value]) => value !== undefined));
      if (Object.keys(input).length === 0) fail(`${codes}-arguments-invalid:missing-configuration`);
      const fields = draftKeys.filter((k) => k in input).map((k) => draftSettings[k]);
      return { objectId, targetVersion, input, fields };
    },
    planTargets: (p) => [{ targetId: p.objectId, version: p.targetVersion }],
    write(h, p) {
      const read = h.readZezazeNode(h.projectId, p.objectId);
      if (!read || read.version !== p.targetVersion || read.node.type !== 'imageNode' || read.node.data.isGenerating === true) fail(`${codes}-stale-or-ineligible`);
      return { capabilityId: 'zezaze.image-draft.configure', operation: 'update', targets: [{ targetId: p.objectId, version: p.targetVersion }], input: p.input, changeScope: [{ targetId: p.objectId, fields: p.fields }] };
    },
    branchRejection: 'image-draft-configure-rejected',
    async record(h, { fact }, p, operationId) {
      const read = h.readZezazeNode(h.projectId, p.objectId);
      const data = read?.node.data ?? {};
      if (!read || read.version !== fact.version) fail(`${codes}-post-write-verification-failed`);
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
      const fingerprint = `${h.projectId}:${p.objectId}:${p.targetVersion}:${read!.version}:${p.fields.join(',')}`;
      return recorded(h, operationId, 'main-brain-image-draft-configure', fingerprint, { nodes: [p.objectId], revisions: [p.targetVersion, read!.version] }, 'mainBrainImageDraftResult', result, `${codes}-receipt-not-recorded`);
    },
  });
}

interface MediaDraftKind<E extends v.ObjectEntries> {
  kind: 'music' | 'tts';
  name: string;
  capabilityId: string;
  codes: string;
  rule: string;
  /** The draft's fields; each fails as the draft's own check fails it, but for the one with a code of its own. */
  fields: E;
}

function mediaDraftTool<E extends v.ObjectEntries>(hand: MainBrainReliableHand, kind: MediaDraftKind<E>): AgentTool {
  const { codes } = kind;
  return executorTool(hand, {
    name: kind.name,
    capabilityId: kind.capabilityId,
    rule: kind.rule,
    input: toolInput(kind.fields, { invalid: `${codes}-arguments-invalid` }),
    codes,
    operation: 'create',
    expected: `Create one editable ${kind.kind === 'music' ? 'music' : 'speech'} draft and its bound prompt note.`,
    forbidden: 'Do not generate media, submit a provider task or change any existing canvas object.',
    field: 'mainBrainMediaDraftResult',
    parse(input) {
      const planned = createMediaDraftActionVNext(kind.kind, input);
      return planned.status === 'created' ? { input, title: planned.title, prompt: String(input.prompt) } : fail(`${codes}-rejected:${planned.reasonCode}`);
    },
    planTargets: () => [],
    write(h, { input }) {
      sameCanvasTwice(h, `${codes}-source-version-drift`);
      return { capabilityId: kind.capabilityId, operation: 'create', targets: [], input, changeScope: [] };
    },
    branchRejection: 'media-draft-create-rejected',
    async record(h, { fact }, p, operationId) {
      const read = readDraft(h, fact);
      const prompt = kind.kind === 'music' ? p.prompt : p.prompt.trim();
      if (read.title !== p.title || read.prompt !== prompt || !read.promptTextNodeId) fail(`${codes}-post-write-verification-failed`);
      const { data: _data, ...draft } = read;
      const result = { kind: kind.kind, ...draft };
      const fingerprint = `${h.projectId}:${read.objectId}:${read.version}`;
      return recorded(h, operationId, `main-brain-${kind.kind}-draft-create`, fingerprint, { nodes: [read.objectId, read.promptTextNodeId], revisions: [read.version] }, 'mainBrainMediaDraftResult', result, `${codes}-reversibility-not-recorded`);
    },
  });
}

/** A text the tool trims, with a code of its own when it is no text. */
const trimmedText = (code: string) => v.pipe(anyText(code), v.trim());

const musicRefused = 'main-brain-music-draft-rejected:invalid-input';

export const createMusicDraftTool = (hand: MainBrainReliableHand) =>
  mediaDraftTool(hand, {
    kind: 'music',
    name: 'create_music_draft',
    capabilityId: 'zezaze.music-draft.create',
    codes: 'main-brain-music-draft',
    rule: 'Parameter rule: one editable music draft and one independently editable prompt note; the prompt holds only singable lyrics and may be empty only for instrumental music; zero cost.',
    fields: {
      title: body(musicRefused),
      prompt: trimmedText('main-brain-music-draft-arguments-invalid:prompt'),
      style: body(musicRefused),
      modelId: body(musicRefused),
      mode: oneOf(['song', 'instrumental'], musicRefused),
      vocalGender: oneOf(['auto', 'm', 'f'], musicRefused),
      sampleRate: body(musicRefused),
      bitrate: body(musicRefused),
    },
  });

const speechRefused = 'main-brain-tts-draft-rejected:invalid-input';

export const createTtsDraftTool = (hand: MainBrainReliableHand) =>
  mediaDraftTool(hand, {
    kind: 'tts',
    name: 'create_tts_draft',
    capabilityId: 'zezaze.tts-draft.create',
    codes: 'main-brain-tts-draft',
    rule: 'Parameter rule: one editable speech draft and one bound script note; a single voice leaves voice2Id empty, dual voices are two distinct registered voices; zero cost.',
    fields: {
      title: body(speechRefused),
      prompt: body(speechRefused),
      modelId: body(speechRefused),
      mode: oneOf(['single', 'dual'], speechRefused),
      voiceId: body(speechRefused),
      voice2Id: trimmedText('main-brain-tts-draft-arguments-invalid:voice2Id'),
      // The model is told a number while the speech check takes the speed as its option's text ("1.0"): left to that check.
      speed: uncheckedAs({ type: 'number' }),
    },
  });

// ---- groups

export function createGroupTool(hand: MainBrainReliableHand): AgentTool {
  const bare = 'main-brain-group-create-arguments-invalid';
  const versions = `${bare}:memberVersions`;
  const membership = `${bare}:membership`;
  const input = toolInput(
    {
      memberIds: v.pipe(v.array(text(`${bare}:memberIds`), `${bare}:memberIds`), v.minLength(2, membership)),
      memberVersions: v.pipe(v.array(entries({ objectId: text(versions), version: text(versions) }, versions), versions), v.minLength(2, membership)),
      title: text(),
      workflowStage: v.optional(text()),
    },
    { invalid: bare },
  );
  return executorTool(hand, {
    name: 'create_zezaze_group',
    capabilityId: 'zezaze.group.create',
    rule: 'Parameter rule: at least two current ungrouped nodes, each with its version, grouped under a title; members keep their content, relationships and absolute positions.',
    input,
    codes: 'main-brain-group-create',
    operation: 'derive',
    expected: 'Create one group around exactly these members.',
    forbidden: 'Do not change member content, relationships, absolute positions or any other node.',
    field: 'mainBrainZezazeGroupCreateResult',
    parse({ memberIds, memberVersions, title, workflowStage }) {
      const entries = memberVersions.map((m) => ({ targetId: m.objectId, version: m.version }));
      const whole =
        new Set(memberIds).size === memberIds.length &&
        entries.length === memberIds.length &&
        new Set(entries.map((e) => e.targetId)).size === entries.length &&
        entries.every((e) => memberIds.includes(e.targetId));
      if (!whole) fail(membership);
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

/** The members a change names, each with its version, each once. */
const memberList = (field: 'addMembers' | 'removeMembers') => {
  const code = `main-brain-group-patch-arguments-invalid:${field}`;
  return v.pipe(
    v.array(entries({ objectId: text(), version: text() }, code), code),
    v.transform((items) => items.map((item) => ({ targetId: item.objectId, version: item.version }))),
    v.check((items) => new Set(items.map((e) => e.targetId)).size === items.length, code),
  );
};

export function updateGroupTool(hand: MainBrainReliableHand): AgentTool {
  const input = toolInput(
    { groupId: text(), groupVersion: text(), title: v.optional(text()), addMembers: memberList('addMembers'), removeMembers: memberList('removeMembers') },
    { invalid: 'main-brain-group-patch-arguments-invalid' },
  );
  return executorTool(hand, {
    name: 'update_zezaze_group',
    capabilityId: 'zezaze.group.patch',
    rule: 'Parameter rule: one current non-workflow group at its version, an optional new title, and the members to add (current ungrouped nodes) and remove (its own members), each with its version; lists may be empty.',
    input,
    codes: 'main-brain-group-patch',
    operation: 'update',
    expected: 'Rename this group or change exactly the named members.',
    forbidden: 'Do not change member content, relationships, absolute positions or any other node.',
    field: 'mainBrainZezazeGroupPatchResult',
    parse({ groupId, groupVersion, title, addMembers: add, removeMembers: remove }) {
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
