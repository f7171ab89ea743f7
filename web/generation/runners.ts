// The runners: one per media kind behind one page-wide registry. Every
// generation (a node's or the agent's) checks availability, hands the key to
// the host, submits and polls through these, never through the wrappers.
import type { GenerationJobSnapshot } from './gatewayCommands';
import {
  generationGateway,
  type GenerationGateway,
  type ImagePayload,
  type MusicPayload,
  type ProviderAccess,
  type TtsPayload,
  type VideoPayload,
} from './generationGateway';

export type RunnerId = 'image' | 'video' | 'music' | 'tts';
type AnyPayload = ImagePayload | VideoPayload | MusicPayload | TtsPayload;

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

export interface RunnerConfig<P> {
  id: string;
  gateway: GenerationGateway;
  submitJob: (gateway: GenerationGateway, payload: P, access: ProviderAccess) => Promise<string>;
  pollJob: (gateway: GenerationGateway, jobId: string) => Promise<GenerationJobSnapshot>;
  validatePayload: (payload: P) => Availability;
}

const isNonBlank = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';

const promptRule = (payload: { prompt?: unknown }): Availability =>
  isNonBlank(payload.prompt) ? { available: true } : { available: false, code: 'prompt_required', message: 'Prompt is required.' };

const promptOrStyleRule = (payload: { prompt?: unknown; style?: unknown }): Availability =>
  isNonBlank(payload.prompt) || isNonBlank(payload.style)
    ? { available: true }
    : { available: false, code: 'prompt_or_style_required', message: 'Prompt or style is required.' };

export class GenerationRunner<P = AnyPayload> {
  readonly id: string;
  constructor(private readonly config: RunnerConfig<P>) {
    this.id = config.id;
  }

  checkAvailability(request: SubmissionRequest<P>): Availability {
    if (!isNonBlank(request.providerId)) return { available: false, code: 'provider_required', message: 'Provider is required.' };
    if (!isNonBlank(request.providerApiKey) && !isNonBlank(request.providerCredentialId)) {
      return { available: false, code: 'api_key_required', message: 'API key is required.' };
    }
    return this.config.validatePayload(request.payload);
  }

  async submit(request: SubmissionRequest<P>, _requestedBy?: 'node' | 'agent'): Promise<SubmissionReceipt> {
    const availability = this.checkAvailability(request);
    if (!availability.available) throw new Error(availability.message || availability.code || 'Generation is unavailable.');
    if (isNonBlank(request.providerApiKey)) await this.config.gateway.setApiKey(request.providerId, request.providerApiKey);
    const taskId = await this.config.submitJob(this.config.gateway, request.payload, {
      providerId: request.providerId,
      apiKey: request.providerApiKey,
      credentialId: request.providerCredentialId,
      settings: request.providerSettings,
    });
    return { taskId: taskId.trim(), runnerId: this.id, providerId: request.providerId, modelDisplayName: request.modelDisplayName, submittedAt: Date.now() };
  }

  async poll(jobId: string): Promise<PollResult> {
    const raw = await this.config.pollJob(this.config.gateway, jobId);
    const succeeded = raw.status === 'succeeded' && isNonBlank(raw.result);
    return {
      taskId: jobId,
      status: raw.status,
      ...(succeeded ? { output: { resultUrl: raw.result as string, cost: raw.cost } } : {}),
      error: raw.error,
      cost: raw.cost,
      raw,
    };
  }
}

export class GenerationRunnerRegistry {
  private readonly runners = new Map<string, GenerationRunner<never>>();

  register<P>(runner: GenerationRunner<P>): void {
    this.runners.delete(runner.id);
    this.runners.set(runner.id, runner as unknown as GenerationRunner<never>);
  }

  get<P = AnyPayload>(id: string): GenerationRunner<P> {
    const runner = this.runners.get(id);
    if (!runner) throw new Error(`Generation runner "${id}" is not registered.`);
    return runner as unknown as GenerationRunner<P>;
  }

  list(): string[] {
    return [...this.runners.keys()];
  }
}

export function createGenerationRunners(gateway: GenerationGateway): GenerationRunnerRegistry {
  const registry = new GenerationRunnerRegistry();
  registry.register(
    new GenerationRunner<ImagePayload>({ id: 'image', gateway, submitJob: (g, p, a) => g.submitGenerateImageJob(p, a), pollJob: (g, id) => g.getGenerateImageJob(id), validatePayload: promptRule }),
  );
  registry.register(
    new GenerationRunner<VideoPayload>({ id: 'video', gateway, submitJob: (g, p, a) => g.submitGenerateVideoJob(p, a), pollJob: (g, id) => g.getGenerateVideoJob(id), validatePayload: promptRule }),
  );
  registry.register(
    new GenerationRunner<MusicPayload>({ id: 'music', gateway, submitJob: (g, p, a) => g.submitGenerateMusicJob(p, a), pollJob: (g, id) => g.getGenerateMusicJob(id), validatePayload: promptOrStyleRule }),
  );
  registry.register(
    new GenerationRunner<TtsPayload>({ id: 'tts', gateway, submitJob: (g, p) => g.submitGenerateTTSJob(p), pollJob: (g, id) => g.getGenerateTTSJob(id), validatePayload: promptRule }),
  );
  return registry;
}

/** The page-wide registry over the one gateway. */
export const generationRunners = createGenerationRunners(generationGateway);
