// What a speech node stands for under its model (voices, speed, mode), its
// result title, and its submission: the checks, one result node, one job
// through the speech runner, waited for at most 60 s (a later job id still lands).
import { runtimeSessionId } from '../../shell/errors';
import { translate } from '../../shell/i18n';
import { getTtsModel } from '../../catalogue';
import type { TtsModelDefinition } from '../../catalogue';
import type { TtsPayload } from '../jobRequests';
import { generationRunners } from '../runners';
import { collectGenerationReferences } from '../submission/references';
import { cutTitle, extraParamsOf, refuseSubmission, resolvePromptSource, settleSubmission, type NodeOutcome } from '../submission/flow';
import { defaultSpeedOf, secondVoiceFor, validateSpeechRequest, voiceListOf } from './speechRules';
import { useZezazeStore } from '../../zezaze';
import { providerAccess } from '../settingsAccess';

export const speechSubmitTimeoutMs = 60_000;
export const speechTimeoutMessage = 'Submitting the TTS generation task timed out. Check the network and try again.';
const resultExpectedMs = 30_000;
const titleLength = 30;

const text = (v: unknown) => (typeof v === 'string' ? v : '');

export interface SpeechState {
  model: TtsModelDefinition;
  mode: 'single' | 'dual';
  voiceId: string;
  voice2Id: string;
  speed: string;
}

/** A first voice from the model's list, a speed it offers, dual mode only where the model has it, and a second voice that fits. */
export function resolveSpeechState(data: Record<string, unknown>): SpeechState {
  const model = getTtsModel(text(data.model));
  const list = voiceListOf(model.id);
  const mode = data.mode === 'dual' && model.supportsDualMode !== false ? 'dual' : 'single';
  const voiceId = list.ids.includes(text(data.voiceId)) ? text(data.voiceId) : list.first;
  const speed = model.supportedSpeeds.some((s) => s.value === data.speed) ? text(data.speed) : defaultSpeedOf(model);
  return { model, mode, voiceId, voice2Id: secondVoiceFor(mode, model.id, voiceId, text(data.voice2Id)), speed };
}

/** The stored keys that differ from what the node stands for, written together; undefined when none does. */
export function speechWriteBack(data: Record<string, unknown>, state: SpeechState): Record<string, unknown> | undefined {
  const wanted: Record<string, unknown> = { model: state.model.id, mode: state.mode, voiceId: state.voiceId, voice2Id: state.voice2Id, speed: state.speed };
  const patch = Object.fromEntries(Object.entries(wanted).filter(([key, value]) => data[key] !== value));
  return Object.keys(patch).length ? patch : undefined;
}

export function speechResultTitle(spoken: string): string {
  const line = spoken.trim().split('\n')[0]!.trim();
  return line ? cutTitle(line, titleLength) : translate('node.ttsGen.resultTitle');
}

export async function submitSpeechGeneration(nodeId: string): Promise<NodeOutcome> {
  const store = useZezazeStore.getState();
  const node = store.nodes.find((n) => n.id === nodeId);
  if (!node) return refuseSubmission(translate('ai.error'));
  const { model, mode, voiceId, voice2Id, speed } = resolveSpeechState(node.data);
  const prompt = resolvePromptSource(nodeId, store.nodes, store.edges, text(node.data.prompt), 'tts-gen').trim();
  const invalid = validateSpeechRequest(model, { text: prompt, mode, voiceId, voice2Id, speed });
  if (invalid) return refuseSubmission(translate(invalid));
  // The speech runner reaches the platform only with the user's key.
  const access = providerAccess(model.providerId);
  if (!access.apiKey?.trim()) return refuseSubmission(translate('node.ttsGen.apiKeyRequired'));

  const { references, referenceNodeIds } = collectGenerationReferences(nodeId, store.nodes, store.edges);
  const startedAt = Date.now();
  const resultId = store.addConnectedNode(nodeId, 'exportTtsNode', undefined, {
    isGenerating: true,
    generationStartedAt: startedAt,
    generationDurationMs: resultExpectedMs,
    displayName: speechResultTitle(prompt),
    generationModelId: model.id,
    generationPrompt: prompt,
    mode,
    speed,
    generationClientSessionId: runtimeSessionId,
    agentGenerationMedia: 'tts',
    generationSourceNodeId: nodeId,
    agentProductionReferences: references,
    agentReferenceNodeIds: referenceNodeIds,
    assetProvenance: { origin: 'provider-generated', license: { status: 'provider-terms' } },
  }, undefined, { inView: true });
  if (!resultId) return refuseSubmission(translate('ai.error'));

  const payload: TtsPayload = { prompt, model: model.id, mode, voiceId, ...(mode === 'dual' ? { voice2Id } : {}), speed, extraParams: extraParamsOf(node.data) };
  const submission = generationRunners
    .get('tts')
    .submit({ providerId: model.providerId, providerApiKey: access.apiKey, modelDisplayName: model.displayName, expectedDurationMs: model.expectedDurationMs, payload }, 'node');
  return settleSubmission({
    nodeId,
    resultId,
    startedAt,
    submission,
    deadline: { ms: speechSubmitTimeoutMs, message: speechTimeoutMessage },
    modelDisplayName: model.displayName,
  });
}
