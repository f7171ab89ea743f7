// The generation commands' wrappers: each checks that the page runs inside the
// desktop host, calls one command and checks the shape of its answer with the
// command's own error text. Account answers are JSON text, parsed here.
import { invoke, invokeFromWorker, isInsideHost, type InvokeArgs } from '../shell/host';
import type { CommandName } from '../shell/host/answers';
import { ignore } from '../shell/errors';

export const outsideHostMessage = '当前页面未在桌面应用中运行，无法调用生成服务；请用 ./dev.sh run 启动桌面应用。';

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

export interface ImageHostStatus {
  r2Configured: boolean;
  canUploadImages: boolean;
}

function call<C extends CommandName>(cmd: C, args: InvokeArgs = {}) {
  if (!isInsideHost()) throw new Error(outsideHostMessage);
  return invoke(cmd, args);
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

async function submitted(cmd: CommandName, request: unknown): Promise<string> {
  const answer = await call(cmd, { request });
  if (typeof answer !== 'string' || !answer.trim()) throw new Error(`${cmd} returned invalid job id`);
  return answer.trim();
}

type PollCommand = 'get_generate_image_job' | 'get_generate_video_job' | 'get_generate_music_job' | 'get_generate_tts_job';

const pollKinds: Record<PollCommand, string> = {
  get_generate_image_job: 'image',
  get_generate_video_job: 'video',
  get_generate_music_job: 'music',
  get_generate_tts_job: 'tts',
};

interface QueuedPoll {
  cmd: PollCommand;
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
    answers = await invokeFromWorker('get_generation_jobs', { polls: round.map((p) => ({ kind: pollKinds[p.cmd], jobId: p.jobId })) });
  } catch (error) {
    for (const poll of round) poll.reject(error);
    return;
  }
  round.forEach((poll, i) => {
    const answer = answers[i];
    if (answer?.error !== undefined) return poll.reject(answer.error);
    const snapshot = answer?.snapshot;
    if (answer?.jobId !== poll.jobId || !isObject(snapshot) || typeof snapshot.status !== 'string') return poll.reject(new Error(`${poll.cmd} returned invalid payload`));
    poll.resolve(snapshot as unknown as GenerationJobSnapshot);
  });
}

/** A job's snapshot as its own poll command answers it, or that command's error. */
function snapshot(cmd: PollCommand, jobId: string): Promise<GenerationJobSnapshot> {
  if (!isInsideHost()) return Promise.reject(new Error(outsideHostMessage));
  return new Promise((resolve, reject) => {
    if (queuedPolls.length === 0) setTimeout(() => void sendQueuedPolls(), 0);
    queuedPolls.push({ cmd, jobId, resolve, reject });
  });
}

const parsed = async (answer: Promise<unknown>): Promise<unknown> => {
  const text = await answer;
  return typeof text === 'string' ? (JSON.parse(text) as unknown) : text;
};

interface SentKey {
  apiKey: string;
  sent: Promise<void>;
}

// The host keeps the key it was last given per provider, so each poll round and
// submission sends a key only when it changed. Keyed by the page's host object,
// which lives as long as the host that holds the keys.
const sentKeys = new WeakMap<object, Map<string, SentKey>>();

function sendApiKey(provider: string, apiKey: string): Promise<void> {
  const hostObject = (window as unknown as { __VZ_HOST__?: unknown }).__VZ_HOST__;
  const send = () => call('set_api_key', { provider, apiKey }).then(() => undefined);
  if (typeof hostObject !== 'object' || hostObject === null) return send();
  let keys = sentKeys.get(hostObject);
  if (!keys) sentKeys.set(hostObject, (keys = new Map()));
  const known = keys.get(provider);
  if (known?.apiKey === apiKey) return known.sent;
  // After the previous key has landed, so the host ends with the newest.
  const entry: SentKey = { apiKey, sent: (known?.sent ?? Promise.resolve()).catch(ignore('the previous key reports its own failure')).then(send) };
  keys.set(provider, entry);
  entry.sent.catch(() => {
    if (keys.get(provider) === entry) keys.delete(provider);
  });
  return entry.sent;
}

export const generationCommands = {
  setApiKey: async (provider: string, apiKey: string): Promise<void> => {
    if (!isInsideHost()) throw new Error(outsideHostMessage);
    await sendApiKey(provider, apiKey);
  },
  getImageHostStatus: async (): Promise<ImageHostStatus> => {
    const answer = await call('get_image_host_status');
    if (!isObject(answer)) throw new Error('get_image_host_status returned invalid payload');
    return { r2Configured: answer.r2_configured === true, canUploadImages: answer.can_upload_images === true };
  },
  submitImageJob: (request: unknown) => submitted('submit_generate_image_job', request),
  getImageJob: (jobId: string) => snapshot('get_generate_image_job', jobId),
  submitVideoJob: (request: unknown) => submitted('submit_generate_video_job', request),
  getVideoJob: (jobId: string) => snapshot('get_generate_video_job', jobId),
  submitMusicJob: (request: unknown) => submitted('submit_generate_music_job', request),
  getMusicJob: (jobId: string) => snapshot('get_generate_music_job', jobId),
  submitTtsJob: (request: unknown) => submitted('submit_generate_tts_job', request),
  getTtsJob: (jobId: string) => snapshot('get_generate_tts_job', jobId),
  fetchModelPricing: (apiKey: string, model: string, activeOnly = false) => parsed(call('fetch_model_pricing', { apiKey, model, activeOnly })),
  fetchAccountBalance: (apiKey: string) => parsed(call('fetch_account_balance', { apiKey })),
  listPlatformModels: (apiKey: string, modelType?: string) => parsed(call('list_platform_models', modelType === undefined ? { apiKey } : { apiKey, modelType })),
  getPlatformModel: (apiKey: string, modelName: string) => parsed(call('get_platform_model', { apiKey, modelName })),
  fetchRemoteChatModelPolicy: () => parsed(call('fetch_remote_chat_model_policy')),
};
