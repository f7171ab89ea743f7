// Live deltas of a streaming model turn and the bus that hands them to the
// agent panel. A failing handler never disturbs the stream or the others.

export type StreamEndReason = 'completed' | 'interrupted' | 'superseded' | 'cancelled' | 'failed';

interface DeltaBase {
  turnId: string;
  attemptSeq: number;
}

export type LiveModelDelta = DeltaBase &
  (
    | { kind: 'thinking' }
    | { kind: 'text-delta'; text: string }
    | { kind: 'reasoning-delta'; text: string }
    | { kind: 'tool-call-started'; toolCallId: string; name: string; summary: string }
    | { kind: 'tool-call-finalized'; toolCallId: string; name: string; argumentsJson: string }
    | { kind: 'stream-ended'; reason: StreamEndReason }
  );

export type LiveDeltaHandler = (delta: LiveModelDelta) => void;

export class LiveDeltaBus {
  private readonly handlers = new Set<LiveDeltaHandler>();

  subscribe(handler: LiveDeltaHandler): () => void {
    this.handlers.add(handler);
    return () => {
      this.handlers.delete(handler);
    };
  }

  publish(delta: LiveModelDelta): void {
    for (const handler of [...this.handlers]) {
      try {
        handler(delta);
      } catch {
        // The panel's trouble is not the stream's.
      }
    }
  }
}

/** The page's one bus. */
export const liveDeltaBus = new LiveDeltaBus();
