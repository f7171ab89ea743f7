// The music node's choices by model family, its result title, where its
// lyrics and style come from, and its submission: one result node, one job
// through the music runner, waited for at most 130 s (a later job id still
// lands in the result node).
import { translate } from '../../shell/i18n';
import { getMusicModel, isMusic25Model } from '../../catalogue';
import type { Option } from '../../catalogue';
import type { MusicPayload } from '../jobRequests';
import { generationRunners } from '../runners';
import { collectGenerationReferences } from '../submission/references';
import { cutTitle, extraParamsOf, hasAccess, refuseSubmission, settleSubmission, submissionRequest, type NodeOutcome } from '../submission/flow';
import { collectPromptSlots, useZezazeStore } from '../../zezaze';
import { providerAccess } from '../settingsAccess';

export const musicSubmitTimeoutMs = 130_000;
export const musicTimeoutMessage = 'Submitting the music generation task timed out. Check the network and try again.';
const resultExpectedMs = 80_000;
const titleLength = 30;

const options = (pairs: [string, string][]): Option[] => pairs.map(([value, label]) => ({ value, label }));
export const musicFamilies = {
  music25: {
    sampleRates: options([['16000', '16kHz'], ['24000', '24kHz'], ['32000', '32kHz'], ['44100', '44.1kHz']]),
    bitrates: options([['32000', '32kbps'], ['64000', '64kbps'], ['128000', '128kbps'], ['256000', '256kbps']]),
    fallback: { sampleRate: '44100', bitrate: '256000' },
  },
  other: {
    sampleRates: options([['44100', '44.1kHz'], ['48000', '48kHz']]),
    bitrates: options([['128000', '128kbps'], ['192000', '192kbps'], ['256000', '256kbps']]),
    fallback: { sampleRate: '44100', bitrate: '192000' },
  },
} as const;

export const familyOf = (modelId: string) => (isMusic25Model(modelId) ? musicFamilies.music25 : musicFamilies.other);

/** The stored sample rate and bit rate the family offers, else its fallbacks; undefined when nothing changes. */
export function normalizeMusicRates(data: Record<string, unknown>): Record<string, unknown> | undefined {
  const model = getMusicModel(typeof data.model === 'string' ? data.model : '');
  const family = familyOf(model.id);
  const patch: Record<string, unknown> = {};
  if (data.model !== model.id) patch.model = model.id;
  const extra = extraParamsOf(data);
  if (!family.sampleRates.some((o) => o.value === data.sampleRate)) patch.sampleRate = family.fallback.sampleRate;
  if (!family.bitrates.some((o) => o.value === data.bitrate)) patch.bitrate = family.fallback.bitrate;
  if ('sampleRate' in patch || 'bitrate' in patch) {
    patch.extraParams = { ...extra, sample_rate: patch.sampleRate ?? data.sampleRate, bitrate: patch.bitrate ?? data.bitrate };
  }
  return Object.keys(patch).length ? patch : undefined;
}

const firstLine = (text: string) => text.trim().split('\n')[0]!.trim();

export function musicResultTitle(mode: string, prompt: string, style: string): string {
  const base = mode === 'instrumental' && style.trim() ? firstLine(style) : prompt.trim() ? firstLine(prompt) : style.trim();
  return base ? cutTitle(base, titleLength) : translate('node.musicGen.resultTitle');
}

/**
 * Transmitting slots first: a lyrics slot gives the lyrics and the main prompt
 * is then the style; otherwise the main prompt is the lyrics and the sub
 * prompts the style. Without slots the node's own fields. Instrumental sends no lyrics.
 */
export function resolveMusicTexts(byKind: Partial<Record<string, string[]>>, fields: { prompt: string; style: string }, mode: string): { prompt: string; style: string } | null {
  const join = (kind: string) => (byKind[kind] ?? []).join(' ').trim();
  const instrumental = mode === 'instrumental';
  if (join('lyrics') || join('main-prompt') || join('sub-prompt')) {
    const lyrics = join('lyrics');
    const prompt = lyrics || join('main-prompt');
    const style = lyrics ? [join('main-prompt'), join('sub-prompt')].filter(Boolean).join(' ') : join('sub-prompt');
    return { prompt: instrumental ? '' : prompt, style };
  }
  if (fields.prompt.trim() || fields.style.trim()) {
    console.warn('[music-gen] fallback to local prompt/style fields; will be removed after 2026-08-19');
    return { prompt: instrumental ? '' : fields.prompt.trim(), style: fields.style.trim() };
  }
  return null;
}

export async function submitMusicGeneration(nodeId: string): Promise<NodeOutcome> {
  const store = useZezazeStore.getState();
  const node = store.nodes.find((n) => n.id === nodeId);
  if (!node) return refuseSubmission(translate('ai.error'));
  const data = node.data;
  const model = getMusicModel(typeof data.model === 'string' ? data.model : '');
  const mode = data.mode === 'instrumental' ? 'instrumental' : 'song';
  const text = (v: unknown) => (typeof v === 'string' ? v : '');
  const slots = collectPromptSlots(nodeId, store.nodes, store.edges);
  const texts = resolveMusicTexts(slots.transmitByKind, { prompt: text(data.prompt), style: text(data.style) }, mode);
  if (!texts || (!texts.prompt && !texts.style)) return refuseSubmission(translate('node.musicGen.promptOrStyleRequired'));
  const access = providerAccess(model.providerId);
  if (!hasAccess(access)) return refuseSubmission(translate('node.musicGen.apiKeyRequired'));

  const { references, referenceNodeIds } = collectGenerationReferences(nodeId, store.nodes, store.edges);
  const startedAt = Date.now();
  const sampleRate = text(data.sampleRate) || familyOf(model.id).fallback.sampleRate;
  const bitrate = text(data.bitrate) || familyOf(model.id).fallback.bitrate;
  const resultId = store.addConnectedNode(nodeId, 'exportMusicNode', undefined, {
    isGenerating: true,
    generationStartedAt: startedAt,
    generationDurationMs: resultExpectedMs,
    displayName: musicResultTitle(mode, texts.prompt, texts.style),
    generationModelId: model.id,
    generationPrompt: texts.prompt,
    mode,
    sampleRate,
    bitrate,
    agentGenerationMedia: 'music',
    generationSourceNodeId: nodeId,
    agentProductionReferences: references,
    agentReferenceNodeIds: referenceNodeIds,
    assetProvenance: { origin: 'provider-generated', license: { status: 'provider-terms' } },
  }, undefined, { inView: true });
  if (!resultId) return refuseSubmission(translate('ai.error'));

  const extraParams = extraParamsOf(data);
  const submission = generationRunners.get('music').submit(
    submissionRequest(model, access, model.expectedDurationMs, { prompt: texts.prompt, style: texts.style, model: model.id, mode, sampleRate, bitrate, extraParams }),
    'node',
  );
  return settleSubmission({
    nodeId,
    resultId,
    startedAt,
    submission,
    deadline: { ms: musicSubmitTimeoutMs, message: musicTimeoutMessage },
    modelDisplayName: model.displayName,
  });
}
