// A turn's stream process inside the timeline: what the model thought, wrote
// and called while it streamed. Only process: the turn's conclusion is shown
// from its events.
import { ChevronDown, ChevronRight, Loader2 } from 'lucide-react';
import { useState, useSyncExternalStore, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { escapeInvisibleControls } from '../runtime/loop/modelText';
import type { LiveStreamProcessItem, LiveStreamTurnState } from './liveStreamState';
import { liveStreamStore, type LiveStreamStore } from './liveStreamStore';

const textKey = 'zezazeAgent.v2.timeline.vnextTimeline';

const endedTextKey = {
  cancelled: `${textKey}.streamCancelled`,
  interrupted: `${textKey}.streamInterrupted`,
  failed: `${textKey}.streamFailed`,
} as const;

/**
 * Arguments re-indented with two spaces; a text that is not JSON as it is. Either way their
 * controls show as escapes: an override would turn the rest of the line around.
 */
export function formatToolArguments(argumentsJson: string): string {
  try {
    return escapeInvisibleControls(JSON.stringify(JSON.parse(argumentsJson), null, 2));
  } catch {
    // not JSON: shown as sent
    return escapeInvisibleControls(argumentsJson);
  }
}

/**
 * The positions of the calls of the model's last answer: the tool items at the end of the process (an ended
 * item after them aside). When the run refused that answer, none of them ran.
 */
export function lastAnswerCalls(process: readonly LiveStreamProcessItem[]): ReadonlySet<number> {
  const calls = new Set<number>();
  let at = process.length - 1;
  while (at >= 0 && process[at]!.kind === 'ended') at--;
  for (; at >= 0 && process[at]!.kind === 'tool'; at--) calls.add(at);
  return calls;
}

const Spinning = ({ children }: { children: ReactNode }) => (
  <div className="flex items-center gap-1.5 text-xs text-[var(--text-secondary)]" data-testid="stream-status">
    <Loader2 size={12} className="animate-spin" />
    <span>{children}</span>
  </div>
);

const kTextBlockLength = 1_024;
/** Blocks of this many lengths are cut even inside a line: a text without line breaks stays cheap to lay out. */
const kLongestBlockLengths = 16;

/**
 * Streamed text cut after line breaks into blocks of about a kilobyte, so that a
 * growing answer changes only its last block and layout does not redo the rest.
 * A line longer than sixteen blocks is cut where that length ends.
 */
export function textBlocks(text: string, blockLength = kTextBlockLength): string[] {
  const blocks: string[] = [];
  const longest = blockLength * kLongestBlockLengths;
  let start = 0;
  while (text.length - start > blockLength) {
    const feed = text.indexOf('\n', start + blockLength - 1);
    const end = feed >= 0 && feed < start + longest ? feed + 1 : text.length - start > longest ? start + longest : -1;
    if (end < 0) break;
    blocks.push(text.slice(start, end));
    start = end;
  }
  blocks.push(text.slice(start));
  return blocks;
}

const ScrollingText = ({ text, answer = false }: { text: string; answer?: boolean }) => (
  <div className="max-h-48 overflow-y-auto whitespace-pre-wrap break-words text-xs" data-stream-text={answer ? 'answer' : undefined}>
    {textBlocks(text).map((block, i) => (
      <div key={i}>{block}</div>
    ))}
  </div>
);

interface RowProps {
  label: ReactNode;
  open: boolean;
  onToggle: () => void;
  busy?: boolean;
  children: ReactNode;
}

const CollapsibleRow = ({ label, open, onToggle, busy, children }: RowProps) => (
  <div>
    <button type="button" className="flex items-center gap-1 text-xs text-[var(--text-secondary)]" onClick={onToggle}>
      {open ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
      {busy ? <Loader2 size={12} className="animate-spin" /> : null}
      <span>{label}</span>
    </button>
    {open ? <div className="ml-4 mt-1">{children}</div> : null}
  </div>
);

function ProcessItem({
  item,
  index,
  state,
  open,
  toggle,
  failedText,
  notRun,
}: {
  item: LiveStreamProcessItem;
  index: number;
  state: LiveStreamTurnState;
  open: boolean;
  toggle: () => void;
  failedText?: string;
  notRun: boolean;
}) {
  const { t } = useTranslation();
  switch (item.kind) {
    case 'thinking': {
      const isLast = index === state.process.length - 1;
      if (isLast && state.thinking) return <Spinning>{t(`${textKey}.streamThinking`)}</Spinning>;
      if (!item.text) return null;
      return (
        <CollapsibleRow label={t(`${textKey}.streamThinkingProcess`)} open={open} onToggle={toggle}>
          <ScrollingText text={item.text} />
        </CollapsibleRow>
      );
    }
    case 'tool': {
      const inProgress = item.attemptSeq === state.currentAttemptSeq && !state.attemptEnded;
      const label = t(`${textKey}.${inProgress ? 'streamCallingTool' : notRun ? 'streamToolNotRun' : 'streamCalledTool'}`, { name: item.name });
      return (
        <CollapsibleRow label={label} open={open} onToggle={toggle} busy={inProgress}>
          <pre className="max-h-48 overflow-auto whitespace-pre-wrap break-words text-xs">
            {item.argumentsJson !== undefined ? formatToolArguments(item.argumentsJson) : escapeInvisibleControls(item.summary)}
          </pre>
        </CollapsibleRow>
      );
    }
    case 'text':
      return <ScrollingText text={item.text} answer />;
    case 'ended':
      return (
        <div className="text-xs text-[var(--text-secondary)]" data-testid="stream-ended">
          {item.reason === 'failed' && failedText ? failedText : t(endedTextKey[item.reason])}
        </div>
      );
  }
}

export interface StreamProcessProps {
  state: LiveStreamTurnState;
  /** The turn's duration summary, from the timeline. */
  summary: ReactNode;
  hasFinalAnswer: boolean;
  /** What a failed stream says when the turn knows why it failed (the service could not be reached). */
  failedText?: string;
  /** The run stopped at the model's last answer without running the calls it asked for. */
  lastCallsRefused?: boolean;
}

/** The process of one turn's live state. */
export function StreamProcess({ state, summary, hasFinalAnswer, failedText, lastCallsRefused = false }: StreamProcessProps) {
  const { t } = useTranslation();
  // Open while the turn has no final answer, closed once it arrives; the user's choice holds until then.
  const [choice, setChoice] = useState<{ expanded: boolean; madeWithFinal: boolean } | null>(null);
  const [openItems, setOpenItems] = useState<ReadonlySet<number>>(new Set());
  const expanded = choice && choice.madeWithFinal === hasFinalAnswer ? choice.expanded : !hasFinalAnswer;
  const notRun = lastCallsRefused ? lastAnswerCalls(state.process) : new Set<number>();
  const toggleItem = (index: number) =>
    setOpenItems((open) => {
      const next = new Set(open);
      if (!next.delete(index)) next.add(index);
      return next;
    });
  return (
    <div className="flex flex-col gap-1" data-stream-process={expanded ? 'expanded' : 'collapsed'}>
      <button type="button" className="flex items-center gap-1 text-xs" onClick={() => setChoice({ expanded: !expanded, madeWithFinal: hasFinalAnswer })}>
        {expanded ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
        <span>{summary}</span>
      </button>
      {expanded ? (
        <div className="ml-4 flex flex-col gap-1">
          {state.process.length === 0 ? <Spinning>{t(`${textKey}.streamThinking`)}</Spinning> : null}
          {state.process.map((item, index) => (
            <ProcessItem
              key={index}
              item={item}
              index={index}
              state={state}
              open={openItems.has(index)}
              toggle={() => toggleItem(index)}
              notRun={notRun.has(index)}
              {...(failedText ? { failedText } : {})}
            />
          ))}
        </div>
      ) : null}
    </div>
  );
}

export interface StreamProcessViewProps extends Omit<StreamProcessProps, 'state'> {
  projectId: string;
  turnId: string;
  store?: LiveStreamStore;
}

/** The process of a turn as the live-stream store holds it; nothing while the store has no state for it. */
export function StreamProcessView({ projectId, turnId, store = liveStreamStore, ...rest }: StreamProcessViewProps) {
  const state = useSyncExternalStore(store.subscribe, () => store.getSnapshot().projects[projectId]?.[turnId]);
  return state ? <StreamProcess state={state} {...rest} /> : null;
}
