// The host answers a round of generation polls by polling each job as that
// job's own command does; the test hosts answer it from those commands'
// handlers, so a test names the per-job commands whichever way the page asks.
const pollCommands: Record<string, string> = {
  image: 'get_generate_image_job',
  video: 'get_generate_video_job',
  music: 'get_generate_music_job',
  tts: 'get_generate_tts_job',
};

export const pollRoundCommand = 'get_generation_jobs';

/** Each poll of the round through `answerOne` (which records and answers one command). */
export function answerPollRound(args: Record<string, unknown>, answerOne: (cmd: string, args: Record<string, unknown>) => Promise<unknown>): Promise<unknown[]> {
  const polls = (args.polls ?? []) as { kind: string; jobId: string }[];
  return Promise.all(
    polls.map(async ({ kind, jobId }) => {
      try {
        return { jobId, snapshot: (await answerOne(pollCommands[kind] ?? kind, { jobId })) ?? null };
      } catch (error) {
        return { jobId, error: error instanceof Error ? error.message : String(error) };
      }
    }),
  );
}
