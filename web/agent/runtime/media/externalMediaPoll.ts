// The agent panel's poll of a thread's external media: at once and then every
// 3 s, finished provider tasks become receipts and undelivered receipts reach
// the conversation. A run never overlaps the previous one and waits while a
// turn runs; failures wait for the next tick.
import type { TurnEventOptions } from '../brain/mainBrain';

export const kExternalMediaPollMs = 3_000;

export interface ExternalMediaSync {
  synchronizeExternalMediaAndDeliverReceipts(
    scope: { projectId: string; threadId: string; modelId?: string },
    options?: TurnEventOptions,
  ): Promise<{ reconciliation: unknown; delivered: number }>;
}

export interface ExternalMediaPollOptions {
  sync: ExternalMediaSync;
  scope: { projectId: string; threadId: string; modelId?: string };
  /** True while a turn of the panel runs. */
  isBusy: () => boolean;
  /** Called when a run delivered receipts (the panel reloads its timeline). */
  onDelivered: (count: number) => void;
  eventOptions?: TurnEventOptions;
  intervalMs?: number;
}

/** Starts the poll; the answer stops it. */
export function startExternalMediaPoll(options: ExternalMediaPollOptions): () => void {
  let running = false;
  let stopped = false;
  const tick = async () => {
    if (stopped || running || options.isBusy()) return;
    running = true;
    try {
      const { delivered } = await options.sync.synchronizeExternalMediaAndDeliverReceipts(options.scope, options.eventOptions);
      if (!stopped && delivered > 0) options.onDelivered(delivered);
    } catch {
      // The next tick tries again.
    } finally {
      running = false;
    }
  };
  void tick();
  const timer = setInterval(() => void tick(), options.intervalMs ?? kExternalMediaPollMs);
  return () => {
    stopped = true;
    clearInterval(timer);
  };
}
