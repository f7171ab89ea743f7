// Effects that leave the canvas: the image submission (one confirmation for n
// independent tasks, each its own nested execution) and the export of an
// approved hand-off package to the folder the user picked.
import { listImageModels } from '../../../generation';
import { activeOf, type CreativeDocument } from '../../../production';
import { local_export_effect_outcome } from '../../runtime/externalEffects';
import type { FactPacket } from '../../runtime/turnInput';
import { isSingleEntry, nonBlank, type Data } from '../validators/shared';
import { checkAbort, fail, hasPort, inputOf, liveNode, receipt, receiptKindsAre, scopeOf, type ActionReceiptFact, type Branch, type ExecutionResult, type Step } from './steps';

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
      fail('image-result-connection-not-verified');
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
  if (data.isGenerating !== true || data.generationExternalTaskId !== taskId || !placed) fail('image-submission-not-verified');
  return receipt(
    step,
    read!.version,
    { targetId: carrier, ...(placeholder ? { relatedTargetIds: [step.targetId] } : {}), submitted: true, providerTaskId: taskId, providerId: model.providerId },
    'external-submission',
  );
};

function generationRecord(step: Step, providerTaskId: string, providerId: string, modelId: string, text: string): Data {
  return {
    actionId: step.actionId,
    threadId: step.context.threadId,
    originTurnId: step.context.turnId,
    providerTaskId,
    providerId,
    submissionTargetVersions: [{ targetId: step.targetId, version: step.targetVersion }],
    submissionContent: { mediaKind: 'image', modelId, text },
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
  if (activeOf((read ?? {}) as never)?.id !== step.targetVersion || !fields.every((f) => stored[f] === (record as Data)[f])) fail('handoff-export-readback-not-verified');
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
