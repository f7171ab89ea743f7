// One turn's live-stream process: the events the model client publishes for
// the running turn, reduced into one state document (stored as JSON text).
import type { LiveModelDelta } from '../runtime/model/liveDeltas';

export type LiveStreamEvent = LiveModelDelta;

export type LiveStreamEndedReason = 'cancelled' | 'failed' | 'interrupted';

export type LiveStreamProcessItem =
  | { kind: 'thinking'; text: string }
  | { kind: 'text'; text: string }
  | { kind: 'tool'; toolCallId: string; name: string; summary: string; attemptSeq: number; argumentsJson?: string }
  | { kind: 'ended'; reason: LiveStreamEndedReason };

export interface LiveStreamReceived {
  thinking: number;
  reasoning: number;
  text: number;
  tool: number;
  ended: number;
}

export interface LiveStreamTurnState {
  turnId: string;
  /** The answer text of the current attempt. */
  text: string;
  thinking: boolean;
  toolCallName: string | null;
  attemptEnded: boolean;
  /** Null also after a normal end. */
  endedReason: LiveStreamEndedReason | null;
  process: LiveStreamProcessItem[];
  currentAttemptSeq: number;
  received: LiveStreamReceived;
}

export function createLiveStreamTurnState(turnId: string): LiveStreamTurnState {
  return {
    turnId,
    text: '',
    thinking: true,
    toolCallName: null,
    attemptEnded: false,
    endedReason: null,
    process: [],
    currentAttemptSeq: -1,
    received: { thinking: 0, reasoning: 0, text: 0, tool: 0, ended: 0 },
  };
}

const receivedKind = {
  thinking: 'thinking',
  'reasoning-delta': 'reasoning',
  'text-delta': 'text',
  'tool-call-started': 'tool',
  'tool-call-finalized': 'tool',
  'stream-ended': 'ended',
} as const satisfies Record<LiveStreamEvent['kind'], keyof LiveStreamReceived>;

/** The process with `text` added to its last item when that is of `kind`, else as a new item. */
function growLast(process: LiveStreamProcessItem[], kind: 'thinking' | 'text', text: string): LiveStreamProcessItem[] {
  const last = process[process.length - 1];
  if (last && last.kind === kind) return [...process.slice(0, -1), { kind, text: last.text + text }];
  return [...process, { kind, text }];
}

const newAttempt = { toolCallName: null, attemptEnded: false, endedReason: null } as const;

export function reduceLiveStreamTurn(state: LiveStreamTurnState, event: LiveStreamEvent): LiveStreamTurnState {
  const counted = receivedKind[event.kind];
  const base: LiveStreamTurnState = {
    ...state,
    currentAttemptSeq: event.attemptSeq,
    received: { ...state.received, [counted]: state.received[counted] + 1 },
  };
  switch (event.kind) {
    case 'thinking': {
      if (base.attemptEnded) return { ...base, ...newAttempt, text: '', thinking: true, process: [...base.process, { kind: 'thinking', text: '' }] };
      const last = base.process[base.process.length - 1];
      return { ...base, thinking: true, process: last?.kind === 'thinking' ? base.process : [...base.process, { kind: 'thinking', text: '' }] };
    }
    case 'reasoning-delta':
      return { ...base, thinking: true, process: growLast(base.process, 'thinking', event.text) };
    case 'text-delta':
      if (base.attemptEnded) {
        return { ...base, ...newAttempt, text: event.text, thinking: false, process: [...base.process, { kind: 'text', text: event.text }] };
      }
      return { ...base, text: base.text + event.text, thinking: false, process: growLast(base.process, 'text', event.text) };
    case 'tool-call-started':
      return {
        ...base,
        toolCallName: event.name,
        thinking: false,
        process: [...base.process, { kind: 'tool', toolCallId: event.toolCallId, name: event.name, summary: event.summary, attemptSeq: event.attemptSeq }],
      };
    case 'tool-call-finalized': {
      // The latest call of that id: a later answer of the turn may reuse an id ("call_0").
      let at = base.process.length - 1;
      while (at >= 0 && !(base.process[at]!.kind === 'tool' && (base.process[at] as { toolCallId: string }).toolCallId === event.toolCallId)) at--;
      const item = base.process[at];
      if (item?.kind !== 'tool') return base;
      const process = [...base.process];
      process[at] = { ...item, name: event.name || item.name, argumentsJson: event.argumentsJson };
      return { ...base, process };
    }
    case 'stream-ended': {
      const reason: LiveStreamEndedReason | null =
        event.reason === 'completed' || event.reason === 'superseded'
          ? null
          : event.reason === 'cancelled' || event.reason === 'failed'
            ? event.reason
            : 'interrupted';
      return {
        ...base,
        thinking: false,
        toolCallName: null,
        attemptEnded: true,
        endedReason: reason,
        process: reason ? [...base.process, { kind: 'ended', reason }] : base.process,
      };
    }
  }
}

/** A stored state whose attempt never ended: the page went away mid-stream. */
export function markInterrupted(state: LiveStreamTurnState): LiveStreamTurnState {
  if (state.attemptEnded) return state;
  return {
    ...state,
    thinking: false,
    toolCallName: null,
    attemptEnded: true,
    endedReason: 'interrupted',
    process: [...state.process, { kind: 'ended', reason: 'interrupted' }],
  };
}
