// The generation commands, one typed function each: the key handed to the host,
// the four media jobs' submissions and polls, and the platform's model records.
// Each refuses at once outside the desktop host; the platform's answers are JSON
// text, parsed here. A job's snapshot is checked per poll, so one odd job fails alone.
import type { CommandName } from './answers';
import { invoke, invokeFromWorker, isInsideHost, type InvokeArgs } from './channel';

export const outsideHostMessage = '当前页面未在桌面应用中运行，无法调用生成服务；请用 ./dev.sh run 启动桌面应用。';

type Extra = Record<string, unknown>;

/** The request documents of the media jobs, in the host's snake case; an absent member reads as not given. */
export interface ImageJobRequest {
  prompt: string;
  model: string;
  size: string;
  aspect_ratio: string;
  reference_images?: string[];
  extra_params?: Extra;
}

export interface VideoJobRequest extends ImageJobRequest {
  duration?: string;
}

export interface MusicJobRequest {
  prompt: string;
  style: string;
  model: string;
  mode: string;
  sample_rate: string;
  bitrate: string;
  extra_params?: Extra;
}

export interface TtsJobRequest {
  prompt: string;
  model: string;
  mode?: string;
  voice_id: string;
  voice2_id?: string;
  speed?: string;
  extra_params?: Extra;
}

/** What the host answers for a job at every poll. */
export interface GenerationJobSnapshot {
  job_id?: string;
  status: string;
  result?: string | null;
  error?: string | null;
  cost?: number | null;
  channel_group?: string | null;
  duration_seconds?: number | null;
  refunded?: boolean | null;
  refunded_amount?: number | null;
}

export type GenerationJobKind = 'image' | 'video' | 'music' | 'tts';

function call<C extends CommandName>(cmd: C, args: InvokeArgs = {}) {
  if (!isInsideHost()) throw new Error(outsideHostMessage);
  return invoke(cmd, args);
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isSnapshot = (v: unknown): v is GenerationJobSnapshot => isObject(v) && typeof v.status === 'string';

async function submitted(cmd: CommandName, request: object): Promise<string> {
  const answer = await call(cmd, { request });
  if (typeof answer !== 'string' || !answer.trim()) throw new Error(`${cmd} returned invalid job id`);
  return answer.trim();
}

export const submitGenerateImageJob = (request: ImageJobRequest) => submitted('submit_generate_image_job', request);
export const submitGenerateVideoJob = (request: VideoJobRequest) => submitted('submit_generate_video_job', request);
export const submitGenerateMusicJob = (request: MusicJobRequest) => submitted('submit_generate_music_job', request);
export const submitGenerateTtsJob = (request: TtsJobRequest) => submitted('submit_generate_tts_job', request);

/** Each kind's own poll command, named in its failures. */
const pollCommands: Record<GenerationJobKind, CommandName> = {
  image: 'get_generate_image_job',
  video: 'get_generate_video_job',
  music: 'get_generate_music_job',
  tts: 'get_generate_tts_job',
};

interface QueuedPoll {
  kind: GenerationJobKind;
  jobId: string;
  resolve: (snapshot: GenerationJobSnapshot) => void;
  reject: (reason: unknown) => void;
}

let queuedPolls: QueuedPoll[] = [];

// Every poll asked for in one task of the page goes to the host as one
// request (the poll loops wake together), sent from a worker thread: each
// request costs the page a few tasks of the browser's own, whatever it carries.
async function sendQueuedPolls(): Promise<void> {
  const round = queuedPolls;
  queuedPolls = [];
  let answers: readonly { jobId: string; snapshot?: unknown; error?: string }[];
  try {
    answers = await invokeFromWorker('get_generation_jobs', { polls: round.map((p) => ({ kind: p.kind, jobId: p.jobId })) });
  } catch (error) {
    for (const poll of round) poll.reject(error);
    return;
  }
  round.forEach((poll, i) => {
    const answer = answers[i];
    if (answer?.error !== undefined) return poll.reject(answer.error);
    const snapshot = answer?.snapshot;
    if (answer?.jobId !== poll.jobId || !isSnapshot(snapshot)) return poll.reject(new Error(`${pollCommands[poll.kind]} returned invalid payload`));
    poll.resolve(snapshot);
  });
}

/** A job's snapshot as its kind's poll command answers it, or that command's error. */
export function getGenerationJob(kind: GenerationJobKind, jobId: string): Promise<GenerationJobSnapshot> {
  if (!isInsideHost()) return Promise.reject(new Error(outsideHostMessage));
  return new Promise((resolve, reject) => {
    if (queuedPolls.length === 0) setTimeout(() => void sendQueuedPolls(), 0);
    queuedPolls.push({ kind, jobId, resolve, reject });
  });
}

interface SentKey {
  apiKey: string;
  sent: Promise<void>;
}

// The host keeps the key it was last given per provider, so each poll round and
// submission sends a key only when it changed. Keyed by the page's host object,
// which lives as long as the host that holds the keys.
const sentKeys = new WeakMap<object, Map<string, SentKey>>();

const hostObject = (): unknown => (window as { __VZ_HOST__?: unknown }).__VZ_HOST__;

/** Hands the host a provider's key, unless it holds that key already. */
export function setApiKey(provider: string, apiKey: string): Promise<void> {
  if (!isInsideHost()) return Promise.reject(new Error(outsideHostMessage));
  const host = hostObject();
  const send = () => call('set_api_key', { provider, apiKey }).then(() => undefined);
  if (typeof host !== 'object' || host === null) return send();
  let keys = sentKeys.get(host);
  if (!keys) sentKeys.set(host, (keys = new Map()));
  const known = keys.get(provider);
  if (known?.apiKey === apiKey) return known.sent;
  // After the previous key has landed, so the host ends with the newest.
  const previous = (known?.sent ?? Promise.resolve()).catch(() => {
    // the previous key reports its own failure
  });
  const entry: SentKey = { apiKey, sent: previous.then(send) };
  keys.set(provider, entry);
  entry.sent.catch(() => {
    if (keys.get(provider) === entry) keys.delete(provider);
  });
  return entry.sent;
}

const parsed = async (answer: Promise<unknown>): Promise<unknown> => {
  const text = await answer;
  return typeof text === 'string' ? (JSON.parse(text) as unknown) : text;
};

/** The platform's model list, of one media type when named. */
export const listPlatformModels = (apiKey: string, modelType?: string) => parsed(call('list_platform_models', modelType === undefined ? { apiKey } : { apiKey, modelType }));
export const getPlatformModel = (apiKey: string, modelName: string) => parsed(call('get_platform_model', { apiKey, modelName }));
export const fetchModelPricing = (apiKey: string, model: string, activeOnly = false) => parsed(call('fetch_model_pricing', { apiKey, model, activeOnly }));
