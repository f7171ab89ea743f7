// What every generation node's submission shares: where its prompt comes
// from, the provider access it submits with, the writes that accept or fail a
// result node, the run receipt on the generation node, the error dialog, and
// the submission deadline that still lands a late job.
//
// A result node: created generating -> accepted (job id set; the poll hook
// settles it) | failed (generationError). Past the deadline the node shows
// the failure, but an answer that still arrives makes it generating again
// with that job id, since the platform may run and bill the job anyway.
import { collectPromptSlots, useZezazeStore, type ZezazeEdge, type ZezazeNode } from '../../zezaze';
import { openErrorDialog, toUserFacingError } from '../../shell/errors';
import { translate } from '../../shell/i18n';
import { takeCodePoints, codePointLength } from '../../shell/text/codePoints';
import type { SubmissionReceipt, SubmissionRequest } from '../runners';

export const isObjectValue = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;

/** A node's extra parameters as it stores them, else none. */
export const extraParamsOf = (data: Record<string, unknown>): Record<string, unknown> => (isObjectValue(data.extraParams) ? data.extraParams : {});

export type PromptTag = 'image-gen' | 'video-gen' | 'tts-gen';

/** The transmitting slot texts when there are any, else the node's own field (logged, as that path is going away). */
export function resolvePromptSource(nodeId: string, nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[], ownPrompt: string, tag: PromptTag): string {
  const slots = collectPromptSlots(nodeId, nodes, edges);
  if (slots.orderedTransmitPrompts.trim()) return slots.orderedTransmitPrompts;
  if (ownPrompt.trim()) console.warn(`[${tag}] fallback to local prompt field; will be removed after 2026-08-19`);
  return ownPrompt;
}

/** The first `limit` code points and "..." when the text is longer. */
export function cutTitle(text: string, limit: number, ellipsis = '...'): string {
  return codePointLength(text) > limit ? takeCodePoints(text, limit) + ellipsis : text;
}

export interface ProviderAccessEntry {
  apiKey?: string;
  credentialId?: string;
  settings?: Record<string, unknown>;
}

export const hasAccess = (access: ProviderAccessEntry) => !!(access.apiKey?.trim() || access.credentialId?.trim());

/** A runner request for the model with the provider access from the settings. */
export function submissionRequest<P>(model: { providerId: string; displayName: string }, access: ProviderAccessEntry, expectedDurationMs: number, payload: P): SubmissionRequest<P> {
  return {
    providerId: model.providerId,
    providerApiKey: access.apiKey,
    providerCredentialId: access.credentialId,
    providerSettings: access.settings,
    modelDisplayName: model.displayName,
    expectedDurationMs,
    payload,
  };
}

// Generation bookkeeping makes no undo entry and does not count as a graph change.
const quiet = { history: 'skip', graph: 'skip' } as const;

function update(nodeId: string, patch: Record<string, unknown>, options: { history: 'skip'; graph: 'skip'; generation?: 'touch' } = quiet) {
  const store = useZezazeStore.getState();
  if (!store.nodes.some((n) => n.id === nodeId)) return false;
  store.updateNodeData(nodeId, patch, options);
  return true;
}

export interface RunReceipt {
  status: 'running' | 'failed' | 'succeeded';
  taskId?: string;
  resultNodeId: string;
  startedAt: number;
  completedAt?: number;
  error?: string;
}

export function writeRunReceipt(generationNodeId: string, receipt: RunReceipt): void {
  update(generationNodeId, { generationRunReceipt: receipt });
}

/** The accepted job goes into the result node; the write wakes the poll hook. */
export function acceptResultNode(resultNodeId: string, receipt: SubmissionReceipt, extra: Record<string, unknown> = {}): boolean {
  return update(
    resultNodeId,
    {
      isGenerating: true,
      generationJobId: receipt.taskId,
      generationExternalTaskId: receipt.taskId,
      generationProviderId: receipt.providerId,
      generationModelDisplayName: receipt.modelDisplayName,
      ...extra,
    },
    { ...quiet, generation: 'touch' },
  );
}

export function failResultNode(resultNodeId: string, message: string, details?: string, extra: Record<string, unknown> = {}): void {
  update(resultNodeId, {
    isGenerating: false,
    generationStartedAt: null,
    generationJobId: null,
    generationProviderId: null,
    generationError: message,
    generationErrorDetails: details ?? null,
    ...extra,
  });
}

export interface ShownFailure {
  message: string;
  details?: string;
}

/** A refusal as people read it; the node's own checks keep their message. */
export const normalizeSubmissionError = (error: unknown): ShownFailure => toUserFacingError(error, translate('ai.error'));

export function showGenerationFailure(failure: ShownFailure, copyText?: string): void {
  openErrorDialog(failure.message, translate('common.error'), failure.details, copyText);
}

export class SubmissionTimeoutError extends Error {}

/**
 * Rejects with the message once `ms` pass without an answer, but keeps
 * listening: a job id that arrives later is handed to `onLate`; a late
 * refusal changes nothing.
 */
export function submitWithinDeadline(submission: Promise<SubmissionReceipt>, ms: number, message: string, onLate: (receipt: SubmissionReceipt) => void): Promise<SubmissionReceipt> {
  return new Promise((resolve, reject) => {
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      reject(new SubmissionTimeoutError(message));
    }, ms);
    submission.then(
      (receipt) => {
        if (!timedOut) {
          clearTimeout(timer);
          resolve(receipt);
        } else if (receipt.taskId) onLate(receipt);
      },
      (error: unknown) => {
        if (timedOut) return;
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

/** A late job id lands in its result node when that still exists: generating again, polled from now on. */
export function landLateJob(resultNodeId: string, generationNodeId: string, receipt: SubmissionReceipt, extra: Record<string, unknown> = {}): boolean {
  const accepted = acceptResultNode(resultNodeId, receipt, { ...extra, generationStartedAt: receipt.submittedAt, generationError: null, generationErrorDetails: null });
  if (accepted) writeRunReceipt(generationNodeId, { status: 'running', taskId: receipt.taskId, resultNodeId, startedAt: receipt.submittedAt });
  return !!accepted;
}

/** A check of the node's own that failed: its message is shown as it is, without details. */
export class NodeCheckError extends Error {}

export type NodeOutcome = { ok: true; taskId: string } | { ok: false; failure: ShownFailure };

/** A refusal before anything was created: shown in the error dialog and handed back for the node. */
export function refuseSubmission(message: string): NodeOutcome {
  showGenerationFailure({ message });
  return { ok: false, failure: { message } };
}

export const failureOf = (error: unknown): ShownFailure =>
  error instanceof SubmissionTimeoutError || error instanceof NodeCheckError ? { message: error.message || translate('ai.error') } : normalizeSubmissionError(error);

/** The failure of a single-result submission: the result node and the run receipt fail, the dialog shows it. */
export function failSubmission(nodeId: string, resultId: string, startedAt: number, failure: ShownFailure): NodeOutcome {
  failResultNode(resultId, failure.message, failure.details);
  writeRunReceipt(nodeId, { status: 'failed', resultNodeId: resultId, startedAt, completedAt: Date.now(), error: failure.message });
  showGenerationFailure(failure);
  return { ok: false, failure };
}

export interface TimedSubmission {
  nodeId: string;
  resultId: string;
  startedAt: number;
  submission: Promise<SubmissionReceipt>;
  deadline: { ms: number; message: string };
  /** The model's own name, for a runner that answers none. */
  modelDisplayName: string;
  acceptExtra?: Record<string, unknown>;
  /** Called once a job id that came after the deadline has landed in the result node. */
  onLateJob?: () => void;
}

/**
 * A single-result submission (music, video, speech) waited for up to its
 * deadline: accepted, refused, or timed out while still listening for a late job id.
 */
export async function settleSubmission(s: TimedSubmission): Promise<NodeOutcome> {
  try {
    const receipt = await submitWithinDeadline(s.submission, s.deadline.ms, s.deadline.message, (late) => {
      if (landLateJob(s.resultId, s.nodeId, late, s.acceptExtra)) s.onLateJob?.();
    });
    acceptResultNode(s.resultId, { ...receipt, modelDisplayName: receipt.modelDisplayName || s.modelDisplayName }, s.acceptExtra);
    writeRunReceipt(s.nodeId, { status: 'running', taskId: receipt.taskId, resultNodeId: s.resultId, startedAt: s.startedAt });
    return { ok: true, taskId: receipt.taskId };
  } catch (error) {
    return failSubmission(s.nodeId, s.resultId, s.startedAt, failureOf(error));
  }
}
