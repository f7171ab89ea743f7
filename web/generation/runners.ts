// The runners: one per media kind behind one page-wide registry. Every
// generation (a node's or the agent's) checks availability, hands the key to
// the host, submits and polls through these: each runner builds its kind's
// request document and calls the host's command for it.
import {
  getGenerationJob,
  setApiKey,
  submitGenerateImageJob,
  submitGenerateMusicJob,
  submitGenerateTtsJob,
  submitGenerateVideoJob,
  type GenerationJobKind,
  type GenerationJobSnapshot,
} from '../shell/host';
import {
  imageJobRequest,
  isOfficialProvider,
  musicJobRequest,
  officialMusicJobRequest,
  ttsJobRequest,
  videoJobRequest,
  type ImagePayload,
  type MusicPayload,
  type ProviderAccess,
  type TtsPayload,
  type VideoPayload,
} from './jobRequests';

/** Each runner's payload, by its id (the kind of job it submits). */
interface PayloadOf {
  image: ImagePayload;
  video: VideoPayload;
  music: MusicPayload;
  tts: TtsPayload;
}

export type RunnerId = GenerationJobKind;
type AnyPayload = PayloadOf[RunnerId];

export interface SubmissionRequest<P = AnyPayload> {
  providerId: string;
  providerApiKey?: string;
  providerCredentialId?: string;
  providerSettings?: Record<string, unknown>;
  modelDisplayName: string;
  payload: P;
  expectedDurationMs?: number;
}

export interface SubmissionReceipt {
  taskId: string;
  runnerId: string;
  providerId: string;
  modelDisplayName: string;
  submittedAt: number;
}

export interface PollResult {
  taskId: string;
  status: string;
  output?: { resultUrl: string; cost: unknown };
  error: unknown;
  cost: unknown;
  raw: GenerationJobSnapshot;
}

export type Availability = { available: true } | { available: false; code: string; message: string };

/** What sets one kind's runner apart: how its payload is checked and how its job is submitted. */
interface RunnerKind<P> {
  submitJob: (payload: P, access: ProviderAccess) => Promise<string>;
  validatePayload: (payload: P) => Availability;
}

const isNonBlank = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';

const promptRule = (payload: { prompt?: unknown }): Availability =>
  isNonBlank(payload.prompt) ? { available: true } : { available: false, code: 'prompt_required', message: 'Prompt is required.' };

const promptOrStyleRule = (payload: { prompt?: unknown; style?: unknown }): Availability =>
  isNonBlank(payload.prompt) || isNonBlank(payload.style)
    ? { available: true }
    : { available: false, code: 'prompt_or_style_required', message: 'Prompt or style is required.' };

/** One kind's runner; its methods take the payload of that kind. */
export interface GenerationRunner<P = AnyPayload> {
  readonly id: RunnerId;
  checkAvailability(request: SubmissionRequest<P>): Availability;
  submit(request: SubmissionRequest<P>, requestedBy?: 'node' | 'agent'): Promise<SubmissionReceipt>;
  poll(jobId: string): Promise<PollResult>;
}

class KindRunner<P> implements GenerationRunner<P> {
  constructor(
    readonly id: RunnerId,
    private readonly kind: RunnerKind<P>,
  ) {}

  checkAvailability(request: SubmissionRequest<P>): Availability {
    if (!isNonBlank(request.providerId)) return { available: false, code: 'provider_required', message: 'Provider is required.' };
    if (!isNonBlank(request.providerApiKey) && !isNonBlank(request.providerCredentialId)) {
      return { available: false, code: 'api_key_required', message: 'API key is required.' };
    }
    return this.kind.validatePayload(request.payload);
  }

  async submit(request: SubmissionRequest<P>, _requestedBy?: 'node' | 'agent'): Promise<SubmissionReceipt> {
    const availability = this.checkAvailability(request);
    if (!availability.available) throw new Error(availability.message || availability.code || 'Generation is unavailable.');
    if (isNonBlank(request.providerApiKey)) await setApiKey(request.providerId, request.providerApiKey);
    const taskId = await this.kind.submitJob(request.payload, {
      providerId: request.providerId,
      apiKey: request.providerApiKey,
      credentialId: request.providerCredentialId,
      settings: request.providerSettings,
    });
    return { taskId: taskId.trim(), runnerId: this.id, providerId: request.providerId, modelDisplayName: request.modelDisplayName, submittedAt: Date.now() };
  }

  async poll(jobId: string): Promise<PollResult> {
    const raw = await getGenerationJob(this.id, jobId);
    return {
      taskId: jobId,
      status: raw.status,
      ...(raw.status === 'succeeded' && isNonBlank(raw.result) ? { output: { resultUrl: raw.result, cost: raw.cost } } : {}),
      error: raw.error,
      cost: raw.cost,
      raw,
    };
  }
}

type Runners = { [K in RunnerId]: GenerationRunner<PayloadOf[K]> };

export class GenerationRunnerRegistry {
  constructor(private readonly runners: Runners) {}

  get<K extends RunnerId>(id: K): Runners[K];
  get(id: string): GenerationRunner;
  get(id: string): GenerationRunner {
    if (!isRunnerId(id, this.runners)) throw new Error(`Generation runner "${id}" is not registered.`);
    return this.runners[id];
  }

  list(): RunnerId[] {
    return [...runnerIds];
  }
}

/** In the order the registry lists them. */
const runnerIds: RunnerId[] = ['image', 'video', 'music', 'tts'];
const isRunnerId = (id: string, runners: Runners): id is RunnerId => Object.hasOwn(runners, id);

export function createGenerationRunners(): GenerationRunnerRegistry {
  return new GenerationRunnerRegistry({
    image: new KindRunner<ImagePayload>('image', { submitJob: async (p, a) => submitGenerateImageJob(await imageJobRequest(p, a)), validatePayload: promptRule }),
    video: new KindRunner<VideoPayload>('video', {
      submitJob: async (p, a) => {
        const request = await videoJobRequest(p, a);
        return isOfficialProvider(a.providerId) ? submitGenerateImageJob(request) : submitGenerateVideoJob(request);
      },
      validatePayload: promptRule,
    }),
    music: new KindRunner<MusicPayload>('music', {
      submitJob: async (p, a) => (isOfficialProvider(a.providerId) ? submitGenerateImageJob(officialMusicJobRequest(p, a)) : submitGenerateMusicJob(musicJobRequest(p))),
      validatePayload: promptOrStyleRule,
    }),
    tts: new KindRunner<TtsPayload>('tts', { submitJob: async (p) => submitGenerateTtsJob(ttsJobRequest(p)), validatePayload: promptRule }),
  });
}

/** The page-wide registry. */
export const generationRunners = createGenerationRunners();
