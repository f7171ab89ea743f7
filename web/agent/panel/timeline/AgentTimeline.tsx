// One turn in the agent's timeline, top to bottom: the user's message, how long
// the turn took (with its live stream process), the answer, then what the turn
// did on the canvas and outside it, and why it stopped when it did not finish.
import { memo, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import type { TurnSummary } from '../../runtime/thread/turnSummaries';
import type { LiveStreamTurnState } from '../liveStreamState';
import { StreamProcess } from '../StreamProcessView';
import { AnswerMarkdown } from './AnswerMarkdown';
import { NodeChoiceCard, type NodeChoiceCandidate, type NodeChoiceRequest } from './NodeChoiceCard';
import { useNodeLookup } from './nodeLookup';
import { ConnectionLine, ExecutionRecord, ExportFailures, FailureDiagnostics, InterruptionLine, MediaTasks, ToolFailures, TurnResults } from './TurnOutcomes';
import { attachmentKind, elapsedOf, firstCharacters, paragraphAnswer, turnDuration, turnSummaryKind, typedLength, typingPlan } from './turnText';

export const timelineTextKey = 'zezazeAgent.v2.timeline.vnextTimeline';
const k = timelineTextKey;

export interface AgentTimelineProps {
  projection: TurnSummary;
  busy: boolean;
  onNodeChoice?: (request: NodeChoiceRequest, candidate: NodeChoiceCandidate) => unknown;
  /** The turn's live-stream state, when the store holds one. */
  liveStream?: LiveStreamTurnState;
}

const kClockTickMs = 1_000;

/** Now, ticking once a second while `running`. */
function useClock(running: boolean): number {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    if (!running) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), kClockTickMs);
    return () => clearInterval(timer);
  }, [running]);
  return now;
}

function UserBubble({ text, attachmentRefs }: { text: string; attachmentRefs?: string[] }) {
  const { t } = useTranslation();
  const attachments = attachmentRefs ?? [];
  if (text.trim() === '' && attachments.length === 0) return null;
  return (
    <div className="ml-auto flex max-w-[85%] flex-col gap-1.5 rounded-lg bg-[var(--bg-secondary)] px-3 py-2 text-sm" data-testid="agent-user-message">
      {text.trim() !== '' ? <div className="whitespace-pre-wrap break-words">{text}</div> : null}
      {attachments.length > 0 ? (
        <div className="flex flex-wrap gap-1.5">
          {attachments.map((ref, i) => {
            const kind = attachmentKind(ref);
            return kind === 'image' ? (
              <img key={i} src={ref} alt="" className="h-16 w-16 rounded object-cover" data-testid="agent-attachment-thumbnail" />
            ) : (
              <span key={i} className="rounded border border-[var(--border)] px-1.5 py-0.5 text-xs" data-testid="agent-attachment-label">
                {t(`chat.attachment.type.${kind}`)}
              </span>
            );
          })}
        </div>
      ) : null}
    </div>
  );
}

function useReducedMotion(): boolean {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

/** A running turn's answer, typed out when it arrived just now. */
function TypedAnswer({ text, occurredAt }: { text: string; occurredAt?: number }) {
  const reducedMotion = useReducedMotion();
  const [plan] = useState(() => typingPlan(text, occurredAt, Date.now(), reducedMotion));
  const [steps, setSteps] = useState(0);
  useEffect(() => {
    if (!plan) return;
    let interval: ReturnType<typeof setInterval> | undefined;
    const start = setTimeout(() => {
      interval = setInterval(() => {
        setSteps((s) => {
          const next = s + 1;
          if (typedLength(plan, next) >= plan.length && interval !== undefined) clearInterval(interval);
          return next;
        });
      }, plan.stepMs);
    }, plan.delayMs);
    return () => {
      clearTimeout(start);
      if (interval !== undefined) clearInterval(interval);
    };
  }, [plan]);
  const shown = plan ? firstCharacters(text, typedLength(plan, steps)) : text;
  return (
    <div className="whitespace-pre-wrap break-words text-sm leading-relaxed" data-testid="agent-typed-answer">
      {shown}
    </div>
  );
}

function AgentTimelineEntry({ projection, busy, onNodeChoice, liveStream }: AgentTimelineProps) {
  const { t } = useTranslation();
  const nodes = useNodeLookup();
  const now = useClock(projection.active);
  const duration = turnDuration(elapsedOf(projection, now));
  const durationText =
    duration.kind === 'unknown'
      ? t(`${k}.unknownDuration`)
      : duration.kind === 'seconds'
        ? t(`${k}.seconds`, { seconds: duration.seconds })
        : t(`${k}.minutes`, { minutes: duration.minutes, seconds: duration.seconds });
  const summary = t(`${k}.${turnSummaryKind(projection)}`, { duration: durationText });
  const finalText = projection.final?.text;
  const hasFinal = finalText !== undefined && finalText.trim() !== '';
  const choice = projection.nodeChoiceRequest as NodeChoiceRequest | undefined;
  // A stream that failed because the service could not be reached says so, not only that the display failed.
  const unreachable = projection.failureDiagnostics.some((d) => d.cause === 'service-unreachable');
  // A turn stopped by its budget of calls or model turns ran none of the calls of the model's last answer.
  const lastCallsRefused = projection.failureDiagnostics.some((d) => d.category === 'model-turn-limit');

  return (
    // A finished turn out of view is skipped by layout and paint, so a long thread costs nothing while the newest turn streams.
    <article
      className={`flex flex-col gap-2 ${projection.active ? '' : '[contain-intrinsic-size:auto_240px] [content-visibility:auto]'}`}
      data-testid="agent-turn"
      data-turn-id={projection.turnId}
      data-turn-state={projection.active ? 'active' : projection.interrupted ? 'interrupted' : 'complete'}
    >
      <UserBubble text={projection.userMessage.text} attachmentRefs={projection.userMessage.attachmentRefs} />
      {projection.startedAt !== undefined ? (
        liveStream ? (
          <StreamProcess
            state={liveStream}
            summary={summary}
            hasFinalAnswer={hasFinal}
            lastCallsRefused={lastCallsRefused}
            {...(unreachable ? { failedText: t(`${k}.streamUnreachable`) } : {})}
          />
        ) : (
          <div className="text-xs text-[var(--text-secondary)]" data-testid="agent-turn-summary">
            {summary}
          </div>
        )
      ) : null}
      {hasFinal ? (
        <div data-testid="agent-final-answer">
          {projection.active ? (
            <TypedAnswer key={finalText} text={paragraphAnswer(finalText)} occurredAt={projection.final?.textOccurredAt} />
          ) : (
            <AnswerMarkdown text={paragraphAnswer(finalText)} />
          )}
        </div>
      ) : null}
      <MediaTasks tasks={projection.mediaTasks} nodes={nodes} />
      {choice && onNodeChoice && Array.isArray(choice.candidates) ? <NodeChoiceCard request={choice} busy={busy} onChoose={onNodeChoice} /> : null}
      {projection.interruptedByRestart ? <InterruptionLine /> : null}
      <ExecutionRecord executions={projection.executions} nodes={nodes} />
      <TurnResults artifacts={projection.artifacts} nodes={nodes} />
      <ToolFailures failures={projection.toolFailures} />
      <ExportFailures failures={projection.localExportFailures} nodes={nodes} />
      {projection.connectionUnavailable ? <ConnectionLine /> : null}
      <FailureDiagnostics diagnostics={projection.failureDiagnostics} />
    </article>
  );
}

/** A finished turn keeps its projection and live state objects, so a long thread re-renders only the turn that changes. */
export const AgentTimeline = memo(AgentTimelineEntry);
