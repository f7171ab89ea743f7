// What the generation commands answer: provider jobs, their polls and the platform's models and prices.
import * as v from 'valibot';

import { integer, text } from './answerParts';

/**
 * One job's answer in a round of polls: its snapshot, or the error its own poll
 * command fails with. The poller checks each snapshot as it checked that
 * command's answer, so one odd job fails alone.
 */
export const generationJobPollAnswer = v.object({ jobId: text, snapshot: v.optional(v.unknown()), error: v.optional(text) });

/** The records whose field lists the host writes too (answerFields.json), by the host's record name. */
export const generationRecords = {
  GenerationJobPollAnswer: generationJobPollAnswer,
} as const;

export const generationAnswers = {
  cleanup_old_generation_jobs: integer,
  fetch_account_balance: text,
  // The generation wrappers check these answers themselves, with their own texts.
  set_api_key: v.unknown(),
  submit_generate_image_job: v.unknown(),
  get_generate_image_job: v.unknown(),
  submit_generate_video_job: v.unknown(),
  get_generate_video_job: v.unknown(),
  get_generation_jobs: v.array(generationJobPollAnswer),
  submit_generate_music_job: v.unknown(),
  get_generate_music_job: v.unknown(),
  submit_generate_tts_job: v.unknown(),
  get_generate_tts_job: v.unknown(),
  fetch_model_pricing: text,
  list_platform_models: text,
  get_platform_model: text,
} as const;
