// The agent's own road to a paid generation: admitted media actions submit
// through the same runners a node uses, marked as the agent's, with the
// provider access resolved from the settings at the moment of submitting.
import { generationRunners, type SubmissionRequest } from '../../../generation';
import { resolveProviderCredential, useSettingsStore } from '../../../settingsStore';
import type { Data } from '../../../shell/records';

export interface ProviderAccessResolution {
  configured: boolean;
  apiKey?: string;
  credentialId?: string;
  settings?: Record<string, unknown>;
}

export interface AgentGenerationRunner {
  submit(request: SubmissionRequest<never>, requestedBy: 'agent'): Promise<{ taskId: string }>;
}

export interface AgentGenerationTask {
  runnerId: string;
  providerId: string;
  payload: Data;
  modelDisplayName?: string;
  expectedDurationMs?: number;
}

export interface AgentSubmitOptions {
  resolveAccess?: (providerId: string) => ProviderAccessResolution;
  runner?: AgentGenerationRunner;
}

const nonBlank = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';

function settingsAccess(providerId: string): ProviderAccessResolution {
  const { apiKeys, activeApiKeyId } = useSettingsStore.getState();
  return resolveProviderCredential(providerId, apiKeys, activeApiKeyId) as ProviderAccessResolution;
}

export async function submit_agent_generation_task(task: AgentGenerationTask, options: AgentSubmitOptions = {}): Promise<string> {
  const access = (options.resolveAccess ?? settingsAccess)(task.providerId);
  if (!access.configured || (!nonBlank(access.apiKey) && !nonBlank(access.credentialId))) {
    throw new Error(`provider-access-not-configured:${task.providerId}`);
  }
  const runner: AgentGenerationRunner = options.runner ?? generationRunners.get(task.runnerId);
  const request = {
    providerId: task.providerId,
    providerApiKey: access.apiKey,
    providerCredentialId: access.credentialId,
    providerSettings: access.settings,
    payload: task.payload,
    modelDisplayName: task.modelDisplayName ?? '',
    expectedDurationMs: task.expectedDurationMs,
  } as SubmissionRequest<never>;
  const { taskId } = await runner.submit(request, 'agent');
  if (!nonBlank(taskId)) throw new Error('invalid-provider-job-id');
  return taskId;
}

// ---- request documents (generation field names) to runner payloads

const doc = (request: unknown): Data => (request !== null && typeof request === 'object' ? (request as Data) : {});
const extraOf = (d: Data): Data | undefined => (d.extra_params !== null && typeof d.extra_params === 'object' ? (d.extra_params as Data) : undefined);

/** Drops the fields a document leaves out, so a payload never carries an explicit undefined. */
const defined = (payload: Data): Data => Object.fromEntries(Object.entries(payload).filter(([, value]) => value !== undefined));

export const imagePayload = (d: Data): Data =>
  defined({ prompt: d.prompt, model: d.model, size: d.size, aspectRatio: d.aspect_ratio, referenceImages: d.reference_images, extraParams: extraOf(d) });

export function videoPayload(d: Data): Data {
  const extra = extraOf(d);
  const duration = d.duration === undefined || d.duration === null || d.duration === '' ? undefined : Number(d.duration);
  return defined({
    prompt: d.prompt,
    model: d.model,
    duration,
    aspectRatio: d.aspect_ratio,
    referenceImages: d.reference_images,
    extraParams: d.size === undefined ? extra : { ...(extra ?? {}), size: d.size },
  });
}

export const musicPayload = (d: Data): Data =>
  defined({ prompt: d.prompt, style: d.style, model: d.model, mode: d.mode, sampleRate: d.sample_rate, bitrate: d.bitrate, extraParams: extraOf(d) });

export const ttsPayload = (d: Data): Data =>
  defined({ prompt: d.prompt, model: d.model, mode: d.mode, voiceId: d.voice_id, voice2Id: d.voice2_id, speed: d.speed, extraParams: extraOf(d) });

const task = (runnerId: string, providerId: string, payload: Data): AgentGenerationTask => ({ runnerId, providerId, payload });

export class AgentImageSubmitPort {
  constructor(private readonly options: AgentSubmitOptions = {}) {}
  submit(request: unknown, providerId: string): Promise<string> {
    return submit_agent_generation_task(task('image', providerId, imagePayload(doc(request))), this.options);
  }
}

export class AgentMediaSubmitPort {
  constructor(private readonly options: AgentSubmitOptions = {}) {}
  submitVideo(request: unknown, providerId: string): Promise<string> {
    return submit_agent_generation_task(task('video', providerId, videoPayload(doc(request))), this.options);
  }
  submitMusic(request: unknown, providerId: string): Promise<string> {
    return submit_agent_generation_task(task('music', providerId, musicPayload(doc(request))), this.options);
  }
  submitTts(request: unknown, providerId: string): Promise<string> {
    return submit_agent_generation_task(task('tts', providerId, ttsPayload(doc(request))), this.options);
  }
}
