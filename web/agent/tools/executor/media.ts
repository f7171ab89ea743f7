// Effects that leave the canvas: the image submission (one confirmation for n
// independent tasks, each its own nested execution), the storyboard, video,
// music and speech submissions, the local media tools and the export of an
// approved hand-off package to the folder the user picked.
import { buildStoryboardGridPrompt, isLongImageStoryboard, listImageModels, listMusicModels, listTtsModels, listVideoModels, voiceListOf } from '../../../generation';
import { resolveGenerationPrompt, zezazeGraphsEqual } from '../../../zezaze';
import { isModelOptionSupported, planMediaToolAction } from './actionChecks';
import { activeOf, type CreativeDocument } from '../../../production';
import { local_export_effect_outcome } from '../../runtime/records/externalEffects';
import type { FactPacket } from '../../runtime/thread/turnInput';
import { activeRevisionOf, isSingleEntry, nonBlank, type Data } from '../validators/shared';
import { checkAbort, fail, hasPort, inputOf, isUnconfirmedMutationOfOne, liveGraph, liveNode, receipt, receiptKindsAre, scopeOf, snapshotOf, tagLedger, unverified, withRestore, type ActionReceiptFact, type Branch, type ExecutionResult, type Step } from './steps';

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** An image batch in which no task was accepted fails with its first error and carries the failed facts. */
export class ImageBatchSubmissionError extends Error {
  override readonly name = 'ImageBatchSubmissionError';
  constructor(
    message: string,
    readonly receiptFacts: ActionReceiptFact[],
  ) {
    super(message);
  }
}

const quantityOf = (step: Step): number | undefined => {
  const input = inputOf(step);
  if (Object.keys(input).some((k) => k !== 'quantity')) return undefined;
  const quantity = input.quantity === undefined ? 1 : Number(input.quantity);
  return Number.isSafeInteger(quantity) && quantity >= 1 ? quantity : undefined;
};

export const submitImage: Branch = async (step) => {
  const { port } = step;
  const quantity = quantityOf(step);
  if (quantity === undefined || !hasPort(port, 'readImageDraft', 'writeImageDraft', 'submitImage')) return fail('invalid-image-submission');
  if (quantity > 1) return submitImageBatch(step, quantity);
  const live = liveNode(step, step.targetId);
  const draft = live?.node.data ?? {};
  const prompt = typeof draft.prompt === 'string' ? draft.prompt.trim() : '';
  if (live?.node.type !== 'imageNode' || live.version !== step.targetVersion || prompt === '' || !nonBlank(draft.requestAspectRatio)) fail('stale-or-ineligible-image-draft');
  const model = listImageModels().find((m) => m.id === draft.model);
  if (!model) return fail('unregistered-image-model');
  const now = step.now();
  let placeholder: string | undefined;
  if (hasPort(port, 'createNode', 'writeNodeData', 'connectNodes', 'readConnection')) {
    placeholder = port.createNode!(step.projectId, 'exportImageNode', undefined, {
      displayName: `${nonBlank(draft.displayName) ? draft.displayName : '图片草稿'} · 生成结果`,
      resultKind: 'generic',
      imageUrl: null,
      previewImageUrl: null,
      aspectRatio: draft.requestAspectRatio,
      isGenerating: true,
      generationStartedAt: now,
      generationDurationMs: model.expectedDurationMs || 60_000,
      generationSourceType: 'imageEdit',
      generationSourceNodeId: step.targetId,
      generationModelId: model.id,
      generationModelDisplayName: model.displayName,
      generationResolution: draft.size,
      generationPrompt: prompt,
      generationRequestedBy: 'task',
      agentTaskThreadId: step.context.threadId,
      agentVNextGeneration: generationRecord(step, '', model.providerId, model.id, prompt),
      assetProvenance: { origin: 'provider-generated', license: { status: 'provider-terms' } },
    }, { taskThreadId: step.context.threadId, referenceNodeIds: [step.targetId] });
    const edgeId = port.connectNodes!(step.projectId, step.targetId, placeholder, '', step.actionId);
    const read = edgeId ? port.readConnection!(step.projectId, edgeId) : undefined;
    if (read?.sourceId !== step.targetId || read.targetId !== placeholder) {
      port.deleteNode?.(step.projectId, placeholder);
      unverified('image-result-connection-not-verified');
    }
  }
  checkAbort(step.signal);
  const request: Data = { prompt, model: model.resolveRequest({ referenceImageCount: 0 }).requestModel, size: draft.size, aspect_ratio: draft.requestAspectRatio };
  if (draft.extraParams && Object.keys(draft.extraParams as Data).length > 0) request.extra_params = draft.extraParams;
  let taskId: string;
  try {
    taskId = await port.submitImage!(request, model.providerId);
  } catch (error) {
    const marked = { isGenerating: false, generationError: messageOf(error) };
    if (placeholder) port.writeNodeData!(step.projectId, placeholder, marked);
    throw error;
  }
  if (!nonBlank(taskId)) fail('invalid-provider-job-id');
  const carrier = placeholder ?? step.targetId;
  if (placeholder && liveNode(step, placeholder)?.node.type !== 'exportImageNode') fail('image-result-placeholder-missing');
  const generating = {
    isGenerating: true,
    generationStartedAt: now,
    generationJobId: taskId,
    generationExternalTaskId: taskId,
    generationProviderId: model.providerId,
    agentVNextGeneration: generationRecord(step, taskId, model.providerId, model.id, prompt),
  };
  if (placeholder) port.writeNodeData!(step.projectId, placeholder, generating);
  else port.writeImageDraft!(step.projectId, step.targetId, { ...draft, ...generating });
  const read = liveNode(step, carrier);
  const data = read?.node.data ?? {};
  const placed = !placeholder || (read?.node.type === 'exportImageNode' && data.generationSourceNodeId === step.targetId);
  if (data.isGenerating !== true || data.generationExternalTaskId !== taskId || !placed) unverified('image-submission-not-verified');
  return receipt(
    step,
    read!.version,
    { targetId: carrier, ...(placeholder ? { relatedTargetIds: [step.targetId] } : {}), submitted: true, providerTaskId: taskId, providerId: model.providerId },
    'external-submission',
  );
};

function generationRecord(step: Step, providerTaskId: string, providerId: string, modelId: string, text: string, mediaKind = 'image'): Data {
  return {
    actionId: step.actionId,
    threadId: step.context.threadId,
    originTurnId: step.context.turnId,
    providerTaskId,
    providerId,
    submissionTargetVersions: [{ targetId: step.targetId, version: step.targetVersion }],
    submissionContent: { mediaKind, modelId, text },
  };
}

async function submitImageBatch(step: Step, quantity: number): Promise<ExecutionResult> {
  const { port } = step;
  const draftModel = (liveNode(step, step.targetId)?.node.data ?? {}).model;
  const maximum = listImageModels().find((m) => m.id === draftModel)?.maxGenerationCount ?? 1;
  if (quantity > maximum) fail(`image-submission-quantity-unsupported:${maximum}`);
  const receiptIds: string[] = [];
  const facts: ActionReceiptFact[] = [];
  let firstError: unknown;
  let succeeded = 0;
  for (let k = 1; k <= quantity; k++) {
    const draft = liveNode(step, step.targetId);
    if (draft?.node.type !== 'imageNode') fail('stale-or-ineligible-image-draft');
    const before = new Set(port.readZezazeNodes?.(step.projectId).filter((n) => n.type === 'exportImageNode').map((n) => n.id) ?? []);
    const subAction = `${step.conclusion.conclusionId}:batch:${k}:0`;
    const observedAt = step.now();
    const proposal = { ...step.proposal, targetVersions: [{ targetId: step.targetId, version: draft!.version }], input: { quantity: 1 } };
    const conclusion = {
      ...step.conclusion,
      conclusionId: `${step.conclusion.conclusionId}:batch:${k}`,
      assignmentId: `${step.conclusion.assignmentId ?? ''}:batch:${k}`,
      result: { ...step.conclusion.result, proposals: [proposal] },
    };
    const kept = (step.context.factPackets ?? []).filter((f) => !(f.scopeKind === 'zezaze' && f.reference === step.targetId));
    const factPackets: FactPacket[] = [
      ...kept,
      { id: `zezaze:${step.targetId}:batch:${k}`, scopeKind: 'zezaze', reference: step.targetId, version: draft!.version, value: {}, observedAt } as FactPacket,
      { id: `confirmation:${subAction}`, scopeKind: 'event', reference: subAction, value: { actionId: subAction, decision: 'approved' }, observedAt } as FactPacket,
    ];
    try {
      const result = await step.executeAgain({ ...step.context, factPackets }, conclusion);
      succeeded += 1;
      for (const fact of result.receiptFacts) {
        const targetId = fact.value.targetId as string | undefined;
        facts.push({ ...fact, id: `${fact.id}:batch:${k}`, reference: step.actionId, value: { ...fact.value, actionId: step.actionId, batchIndex: k - 1 } });
        const carrier = targetId ? liveNode(step, targetId) : undefined;
        const record = carrier?.node.data?.agentVNextGeneration as Data | undefined;
        if (targetId && record) port.writeNodeData?.(step.projectId, targetId, { agentVNextGeneration: { ...record, actionId: step.actionId, batchIndex: k - 1 } });
      }
      receiptIds.push(...result.receiptIds.map((id) => `${id}:batch:${k}`));
    } catch (error) {
      firstError ??= error;
      const fresh = port.readZezazeNodes?.(step.projectId).find((n) => n.type === 'exportImageNode' && !before.has(n.id) && n.data?.generationSourceNodeId === step.targetId);
      facts.push({
        id: `fact:action-receipt:${step.actionId}:batch:${k}:failed`,
        scopeKind: 'action-receipt',
        reference: step.actionId,
        version: step.targetVersion ?? '',
        observedAt: step.now(),
        value: {
          actionId: step.actionId,
          kind: 'external-submission',
          status: 'failed',
          targetId: fresh?.id ?? step.targetId,
          ...(fresh ? { relatedTargetIds: [step.targetId] } : {}),
          issue: messageOf(error),
          batchIndex: k - 1,
        },
      });
    }
  }
  if (succeeded === 0) throw new ImageBatchSubmissionError(firstError === undefined ? 'image-batch-submission-failed' : messageOf(firstError), facts);
  return { receiptIds, receiptFacts: facts };
}

export const exportHandoff: Branch = async (step) => {
  const { port } = step;
  const folder = step.context.handoffExportDirectory;
  const document = port.readCreativeDocument?.(step.projectId, step.targetId) as (CreativeDocument & Data) | undefined;
  const active = document ? activeOf(document) : undefined;
  const shaped =
    step.proposal.operation === 'export' &&
    step.proposal.targetIds.length === 1 &&
    !!step.targetVersion &&
    Object.keys(inputOf(step)).length === 0 &&
    isSingleEntry(scopeOf(step), step.targetId, ['deliveryExport']) &&
    receiptKindsAre(step, 'local-export') &&
    document?.documentKind === 'handoff-package' &&
    active?.id === step.targetVersion &&
    active.status === 'approved' &&
    document.approvedRevisionId === active.id &&
    nonBlank(folder) &&
    typeof port.exportHandoffPackage === 'function';
  if (!shaped) fail('invalid-handoff-export-action');
  checkAbort(step.signal);
  const record = await port.exportHandoffPackage!(step.projectId, step.targetId, active!.id, folder!);
  const read = port.readCreativeDocument!(step.projectId, step.targetId) as Data | undefined;
  const stored = (read?.lastHandoffExport ?? {}) as Data;
  const fields = ['schemaVersion', 'packageName', 'copiedAssetCount', 'missingAssetCount', 'exportedAt'] as const;
  if (activeRevisionOf(read ?? {})?.id !== step.targetVersion || !fields.every((f) => stored[f] === (record as Data)[f])) unverified('handoff-export-readback-not-verified');
  const observedAt = step.now();
  const effectOutcome = local_export_effect_outcome({
    actionId: step.actionId,
    targetId: step.targetId,
    packageName: record.packageName,
    copiedAssetCount: record.copiedAssetCount,
    missingAssetCount: record.missingAssetCount,
    observedAt,
  });
  return receipt(
    step,
    `handoff-export:${step.targetId}:${active!.id}:${record.exportedAt}`,
    {
      targetId: step.targetId,
      targetLabel: active!.title,
      revisionId: active!.id,
      packageName: record.packageName,
      copiedAssetCount: record.copiedAssetCount,
      missingAssetCount: record.missingAssetCount,
      exportedAt: record.exportedAt,
      effectOutcome,
    },
    'local-export',
  );
};

// ---------------------------------------------------------------------------
// Local media tools: a derived result beside its source, at no cost

/** The code of a media tool asked for what it does not do on its source. */
export const mediaToolRejected = 'media-tool-action-rejected';

export const runMediaTool: Branch = async (step) => {
  const { port } = step;
  const shaped =
    isUnconfirmedMutationOfOne(step) &&
    isSingleEntry(scopeOf(step), step.targetId, ['derivedResult']) &&
    hasPort(port, 'readNode', 'readZezazeNodes', 'readEdges', 'runZezazeTool', 'restoreZezazeSnapshot', 'markLatestZezazeChange');
  if (!shaped) fail('invalid-media-tool-action');
  const source = liveNode(step, step.targetId);
  if (!source || source.version !== step.targetVersion) fail('stale-or-missing-media-tool-source');
  const plan = planMediaToolAction(step.capabilityId, source!.node, step.proposal.input);
  if (!plan) return fail(mediaToolRejected);
  const snapshot = snapshotOf(step);
  // The tool runs while the user may keep editing: the snapshot goes back only when the graph changed.
  return withRestore(step, snapshot, async () => {
    checkAbort(step.signal);
    const resultId = await port.runZezazeTool!(step.projectId, step.targetId, plan.toolType, plan.options, step.actionId);
    const after = liveGraph(step);
    const result = after.nodes.find((n) => n.id === resultId);
    const url = plan.resultType === 'exportVideoNode' ? result?.data.videoUrl : result?.data.imageUrl;
    const newEdges = after.edges.filter((e) => !snapshot.edges.some((old) => old.id === e.id));
    const verified =
      result?.type === plan.resultType &&
      nonBlank(url) &&
      after.nodes.length === snapshot.nodes.length + 1 &&
      newEdges.length === 1 &&
      newEdges[0]!.source === step.targetId &&
      newEdges[0]!.target === resultId &&
      zezazeGraphsEqual({ nodes: after.nodes.filter((n) => n.id !== resultId), edges: after.edges.filter((e) => e !== newEdges[0]) }, snapshot);
    if (!verified) unverified('media-tool-result-not-verified');
    tagLedger(step, 'media-tool-history-not-tagged');
    const data = result!.data;
    return receipt(step, liveNode(step, resultId)!.version, {
      targetId: resultId,
      relatedTargetIds: [step.targetId],
      sourceNodeId: step.targetId,
      toolType: plan.toolType,
      resultType: plan.resultType,
      resultMediaUrl: url,
      ...(data.duration !== undefined ? { duration: data.duration } : {}),
      ...(data.aspectRatio !== undefined ? { aspectRatio: data.aspectRatio } : {}),
      generatedMedia: false,
      externalCost: 0,
    });
  });
};

// ---------------------------------------------------------------------------
// Video, music and speech submissions: the draft itself carries the task

/** The prompt a draft sends: its resolved generation prompt, or its own when edges cannot be read. */
function draftPrompt(step: Step, data: Data): string {
  const own = typeof data.prompt === 'string' ? data.prompt : '';
  if (!step.port.readEdges || !step.port.readZezazeNodes) return own.trim();
  return resolveGenerationPrompt(step.targetId, step.port.readZezazeNodes(step.projectId), step.port.readEdges(step.projectId), own).trim();
}

const optionValues = (options: readonly { value: unknown }[] | undefined) => (options ?? []).map((o) => String(o.value));
const extraParams = (data: Data): Data => (data.extraParams !== null && typeof data.extraParams === 'object' ? (data.extraParams as Data) : {});

interface DraftSubmission {
  kind: 'video' | 'music' | 'tts';
  write: 'writeVideoDraft' | 'writeMusicDraft' | 'writeTtsDraft';
  submit: 'submitVideo' | 'submitMusic' | 'submitTts';
  notVerified: string;
}

/** Submits the checked request, then the draft reads back generating with the provider's task. */
async function submitDraft(step: Step, draft: Data, version: string, how: DraftSubmission, request: Data, providerId: string, modelId: string, prompt: string): Promise<ExecutionResult> {
  const { port } = step;
  checkAbort(step.signal);
  const taskId = await (port[how.submit] as (request: unknown, providerId: string) => Promise<string>)(request, providerId);
  if (!nonBlank(taskId)) fail('invalid-provider-job-id');
  (port[how.write] as (projectId: string, nodeId: string, data: Data) => void)(step.projectId, step.targetId, {
    ...draft,
    isGenerating: true,
    generationStartedAt: step.now(),
    generationJobId: taskId,
    generationExternalTaskId: taskId,
    generationProviderId: providerId,
    generationError: null,
    agentVNextGeneration: generationRecord(step, taskId, providerId, modelId, prompt, how.kind),
  });
  const read = liveNode(step, step.targetId)?.node.data ?? {};
  if (read.isGenerating !== true || read.generationExternalTaskId !== taskId) unverified(how.notVerified);
  return receipt(step, version, { targetId: step.targetId, submitted: true, providerTaskId: taskId, providerId }, 'external-submission');
}

const emptyInput = (step: Step) => Object.keys(inputOf(step)).length === 0 && (step.proposal.input === undefined || (typeof step.proposal.input === 'object' && step.proposal.input !== null && !Array.isArray(step.proposal.input)));

export const submitVideo: Branch = async (step) => {
  const { port } = step;
  if (!emptyInput(step) || !hasPort(port, 'readVideoDraft', 'writeVideoDraft', 'submitVideo')) fail('invalid-video-submission');
  const live = liveNode(step, step.targetId);
  const draft = port.readVideoDraft!(step.projectId, step.targetId);
  if (!draft || live?.node.type !== 'videoGenNode') return fail('video-draft-missing');
  if (live.version !== step.targetVersion) fail('video-draft-version-changed');
  if (draft.isGenerating === true || nonBlank(draft.generationExternalTaskId) || nonBlank(draft.generationJobId)) fail('video-draft-already-submitted');
  const prompt = draftPrompt(step, draft);
  if (prompt === '') fail('video-draft-missing-prompt');
  if (!nonBlank(draft.requestAspectRatio) || !nonBlank(draft.size)) fail('video-draft-missing-parameters');
  const model = listVideoModels().find((m) => m.id === draft.model);
  const imageMode = nonBlank(draft.imageMode) ? draft.imageMode : (model?.defaultImageMode ?? 'none');
  const reference = nonBlank(draft.firstFrameImageUrl) ? draft.firstFrameImageUrl : nonBlank(draft.referenceImageUrl) ? draft.referenceImageUrl : undefined;
  if (imageMode !== 'none' && !reference) fail('video-draft-missing-reference');
  const supported =
    model !== undefined &&
    optionValues(model.supportedDurations).includes(String(draft.duration)) &&
    optionValues(model.aspectRatios).includes(String(draft.requestAspectRatio)) &&
    optionValues(model.resolutions).includes(String(draft.size)) &&
    optionValues(model.supportedImageModes).includes(imageMode);
  if (!supported) return fail('unregistered-or-unsupported-video-model');
  let requestModel: string;
  try {
    requestModel = model.resolveRequest({ referenceImageCount: reference ? 1 : 0, referenceCount: reference ? 1 : 0, imageMode }).requestModel;
  } catch {
    return fail('unresolved-video-request-model');
  }
  if (!nonBlank(requestModel)) fail('unresolved-video-request-model');
  const request: Data = {
    prompt,
    model: requestModel,
    size: draft.size,
    aspect_ratio: draft.requestAspectRatio,
    duration: String(draft.duration),
    ...(reference ? { reference_images: [reference] } : {}),
    extra_params: extraParams(draft),
  };
  return submitDraft(step, draft, live.version, { kind: 'video', write: 'writeVideoDraft', submit: 'submitVideo', notVerified: 'video-submission-not-verified' }, request, model.providerId, model.id, prompt);
};

export const submitMusic: Branch = async (step) => {
  const { port } = step;
  if (!emptyInput(step) || !hasPort(port, 'readMusicDraft', 'writeMusicDraft', 'submitMusic')) fail('invalid-music-submission');
  const live = liveNode(step, step.targetId);
  const draft = port.readMusicDraft!(step.projectId, step.targetId);
  const eligible = draft && live?.node.type === 'musicGenNode' && live.version === step.targetVersion && draft.isGenerating !== true && !nonBlank(draft.generationExternalTaskId) && nonBlank(draft.style);
  if (!eligible) return fail('stale-or-ineligible-music-draft');
  const model = listMusicModels().find((m) => m.id === draft.model);
  const settings: [string, unknown][] = [
    ['vocal_gender', draft.vocalGender],
    ['sample_rate', draft.sampleRate],
    ['bitrate', draft.bitrate],
  ];
  if (!model || !settings.every(([key, value]) => isModelOptionSupported(model.extraParamsSchema, key, value))) return fail('unregistered-or-unsupported-music-model');
  const prompt = draftPrompt(step, draft);
  const hasLyrics = prompt !== '' || hasTransmittedLyrics(step);
  const request: Data = {
    prompt,
    style: draft.style,
    model: model.resolveRequest({ hasLyrics }).requestModel,
    mode: draft.mode,
    sample_rate: draft.sampleRate,
    bitrate: draft.bitrate,
    extra_params: { ...extraParams(draft), vocal_gender: draft.vocalGender },
  };
  return submitDraft(step, draft, live!.version, { kind: 'music', write: 'writeMusicDraft', submit: 'submitMusic', notVerified: 'music-submission-not-verified' }, request, model.providerId, model.id, prompt);
};

/** Lyrics reach a music draft through a transmitting slot of that kind. */
function hasTransmittedLyrics(step: Step): boolean {
  const edges = step.port.readEdges?.(step.projectId) ?? [];
  return edges.some((e) => e.target === step.targetId && (e.data?.inputSlot as Data | undefined)?.kind === 'lyrics' && (e.data?.inputSlot as Data | undefined)?.transmit === true);
}

export const submitTts: Branch = async (step) => {
  const { port } = step;
  if (!emptyInput(step) || !hasPort(port, 'readTtsDraft', 'writeTtsDraft', 'submitTts')) fail('invalid-tts-submission');
  const live = liveNode(step, step.targetId);
  const draft = port.readTtsDraft!(step.projectId, step.targetId);
  const prompt = draft ? draftPrompt(step, draft) : '';
  const eligible =
    draft &&
    live?.node.type === 'ttsGenNode' &&
    live.version === step.targetVersion &&
    draft.isGenerating !== true &&
    !nonBlank(draft.generationExternalTaskId) &&
    prompt !== '' &&
    nonBlank(draft.voiceId) &&
    draft.speed !== undefined &&
    draft.speed !== null &&
    String(draft.speed) !== '';
  if (!eligible) return fail('stale-or-ineligible-tts-draft');
  const model = listTtsModels().find((m) => m.id === draft.model);
  const voices = model ? voiceListOf(model.id).ids : [];
  const dual = draft.mode === 'dual';
  const supported =
    model !== undefined &&
    voices.includes(String(draft.voiceId)) &&
    (!dual || (model.supportsDualMode && nonBlank(draft.voice2Id) && draft.voice2Id !== draft.voiceId && voices.includes(draft.voice2Id))) &&
    optionValues(model.supportedSpeeds).includes(String(draft.speed));
  if (!supported) return fail('unregistered-or-unsupported-tts-model');
  const request: Data = {
    prompt,
    model: model.resolveRequest({ voiceId: String(draft.voiceId), referenceCount: prompt.length }).requestModel,
    mode: draft.mode,
    voice_id: draft.voiceId,
    ...(dual ? { voice2_id: draft.voice2Id } : {}),
    speed: draft.speed,
    extra_params: extraParams(draft),
  };
  return submitDraft(step, draft, live!.version, { kind: 'tts', write: 'writeTtsDraft', submit: 'submitTts', notVerified: 'tts-submission-not-verified' }, request, model.providerId, model.id, prompt);
};

// ---------------------------------------------------------------------------
// A storyboard draft as one image request, into a connected placeholder

export const submitStoryboard: Branch = async (step) => {
  const { port } = step;
  if (!emptyInput(step) || !hasPort(port, 'readStoryboardDraft', 'writeNodeData', 'createNode', 'connectNodes', 'readConnection', 'deleteNode', 'submitImage')) {
    fail('invalid-storyboard-submission');
  }
  const live = liveNode(step, step.targetId);
  const draft = port.readStoryboardDraft!(step.projectId, step.targetId);
  const rows = Number(draft?.gridRows);
  const cols = Number(draft?.gridCols);
  const frames = (Array.isArray(draft?.frames) ? draft!.frames : []) as Data[];
  const binding = draft?.workbenchSourceBinding as Data | undefined;
  const eligible =
    draft !== undefined &&
    live?.node.type === 'storyboardGenNode' &&
    live.version === step.targetVersion &&
    draft.isGenerating !== true &&
    Number.isSafeInteger(rows) &&
    Number.isSafeInteger(cols) &&
    rows >= 1 &&
    cols >= 1 &&
    frames.length >= 1 &&
    frames.length <= rows * cols &&
    nonBlank(draft.requestAspectRatio) &&
    binding?.artifactKind !== 'presentation';
  if (!eligible) return fail('stale-or-ineligible-storyboard-draft');
  const model = listImageModels().find((m) => m.id === draft!.model);
  const size = String(draft!.size ?? '');
  const offered = model && model.resolutions.some((o) => o.value === (model.legacyResolutionAliases?.[size] ?? size)) && model.aspectRatios.some((o) => o.value === draft!.requestAspectRatio);
  if (!model || !offered) return fail('unregistered-or-unsupported-storyboard-model');
  const prompt = buildStoryboardGridPrompt({ gridRows: rows, gridCols: cols, workbenchSourceBinding: binding as never, frames: frames.map((f) => String(f.description ?? '')) });
  if (prompt.trim() === '') fail('storyboard-prompt-empty');
  const running = port.readZezazeNodes?.(step.projectId).some((n) => n.type === 'exportImageNode' && n.data?.generationSourceNodeId === step.targetId && n.data.isGenerating === true);
  if (running) fail('storyboard-generation-already-running');
  const now = step.now();
  const placeholder = port.createNode!(
    step.projectId,
    'exportImageNode',
    undefined,
    {
      displayName: `${nonBlank(draft!.displayName) ? draft!.displayName : '分镜'} · 长图结果`,
      resultKind: 'storyboardGenOutput',
      imageUrl: null,
      previewImageUrl: null,
      aspectRatio: draft!.requestAspectRatio,
      isGenerating: true,
      generationStartedAt: now,
      generationSourceType: 'storyboardGen',
      generationSourceNodeId: step.targetId,
      generationModelId: model.id,
      generationModelDisplayName: model.displayName,
      generationResolution: size,
      generationPrompt: prompt,
      storyboardWorkbenchSourceBinding: binding,
      storyboardGridRows: rows,
      storyboardGridCols: cols,
    },
    { taskThreadId: step.context.threadId, referenceNodeIds: [step.targetId] },
  );
  const edgeId = port.connectNodes!(step.projectId, step.targetId, placeholder, '', step.actionId);
  const edge = edgeId ? port.readConnection!(step.projectId, edgeId) : undefined;
  if (edge?.sourceId !== step.targetId || edge.targetId !== placeholder) {
    port.deleteNode!(step.projectId, placeholder);
    unverified('storyboard-result-connection-not-verified');
  }
  const longFormat = isLongImageStoryboard(draft!);
  const reference = longFormat || !port.storyboardGridImage ? undefined : port.storyboardGridImage(String(draft!.requestAspectRatio), rows, cols, size || '1K');
  checkAbort(step.signal);
  const request: Data = {
    prompt,
    model: model.resolveRequest({ referenceImageCount: reference ? 1 : 0 }).requestModel,
    size,
    aspect_ratio: draft!.requestAspectRatio,
    ...(reference ? { reference_images: [reference] } : {}),
    ...(Object.keys(extraParams(draft!)).length > 0 ? { extra_params: extraParams(draft!) } : {}),
  };
  let taskId: string;
  try {
    taskId = await port.submitImage!(request, model.providerId);
  } catch (error) {
    port.writeNodeData!(step.projectId, placeholder, { isGenerating: false, generationError: messageOf(error) });
    throw error;
  }
  if (!nonBlank(taskId)) fail('invalid-provider-job-id');
  if (liveNode(step, placeholder)?.node.type !== 'exportImageNode') fail('storyboard-result-placeholder-missing');
  port.writeNodeData!(step.projectId, placeholder, {
    isGenerating: true,
    generationJobId: taskId,
    generationExternalTaskId: taskId,
    generationProviderId: model.providerId,
    agentVNextGeneration: generationRecord(step, taskId, model.providerId, model.id, prompt),
  });
  const read = liveNode(step, placeholder);
  const data = read?.node.data ?? {};
  if (data.isGenerating !== true || data.generationExternalTaskId !== taskId || data.generationSourceNodeId !== step.targetId) unverified('storyboard-submission-not-verified');
  const quote = model.pricing?.quote({ resolution: size });
  return receipt(
    step,
    read!.version,
    {
      targetId: placeholder,
      relatedTargetIds: [step.targetId],
      submitted: true,
      providerTaskId: taskId,
      providerId: model.providerId,
      sourceNodeId: step.targetId,
      gridRows: rows,
      gridCols: cols,
      requestAspectRatio: draft!.requestAspectRatio,
      requestCount: 1,
      ...(quote ? { quotedCost: quote.amount, quotedCostCurrency: quote.currency, costBasis: 'registered-estimate' } : {}),
    },
    'external-submission',
  );
};
