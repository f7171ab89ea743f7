// A thread's turns in order, each with its live-stream state. Only this list
// follows the live-stream store, so a streamed frame re-renders the list and
// the one turn that changed, never the panel around it. A turn that fails to
// draw fails alone: its texts stand in its place as written.
import { useEffect, useRef, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';

import { RenderBoundary, UiButton, type RenderFailure } from '../../../shell/ui';

import type { TurnSummary } from '../../runtime/thread/turnSummaries';
import { liveStreamStore, type LiveStreamStore } from '../liveStreamStore';
import { AgentTimeline, timelineTextKey, type AgentTimelineProps } from './AgentTimeline';

export interface AgentTimelineListProps {
  projectId: string;
  projections: readonly TurnSummary[];
  busy: boolean;
  onNodeChoice?: AgentTimelineProps['onNodeChoice'];
  store?: LiveStreamStore;
}

export function AgentTimelineList({ projectId, projections, busy, onNodeChoice, store = liveStreamStore }: AgentTimelineListProps) {
  const live = useSyncExternalStore(store.subscribe, () => store.getSnapshot().projects[projectId]);
  return projections.map((projection) => (
    <RenderBoundary key={projection.turnId} name="AgentTimelineEntry" fallback={(failure) => <TurnRenderFailed projection={projection} failure={failure} />}>
      <AgentTimeline projection={projection} busy={busy} liveStream={live?.[projection.turnId]} {...(onNodeChoice ? { onNodeChoice } : {})} />
    </RenderBoundary>
  ));
}

function TurnRenderFailed({ projection, failure }: { projection: TurnSummary; failure: RenderFailure }) {
  const { t } = useTranslation();
  // A turn that changes (it goes on, or is summed up again) may draw again.
  const drawnWith = useRef(projection);
  useEffect(() => {
    if (projection !== drawnWith.current) failure.retry();
  }, [projection, failure]);
  const texts = [projection.userMessage.text, projection.final?.text ?? ''].filter((text) => text.trim() !== '');
  return (
    <article className="flex flex-col gap-2 rounded-lg border border-[var(--border-soft)] p-3 text-sm" data-testid="agent-turn" data-turn-id={projection.turnId} data-turn-state="failed">
      <div className="font-semibold">{t(`${timelineTextKey}.entryFailed`)}</div>
      <div className="break-words text-xs text-[var(--text-muted)]">{failure.error.message}</div>
      {texts.map((text, i) => (
        <div key={i} className="max-h-80 overflow-auto whitespace-pre-wrap break-words [overflow-wrap:anywhere]" data-testid="agent-turn-failed-text">
          {text}
        </div>
      ))}
      <UiButton size="sm" className="self-start" onClick={failure.retry}>
        {t('common.retry')}
      </UiButton>
    </article>
  );
}
