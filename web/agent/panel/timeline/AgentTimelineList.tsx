// A thread's turns in order, each with its live-stream state. Only this list
// follows the live-stream store, so a streamed frame re-renders the list and
// the one turn that changed, never the panel around it.
import { useSyncExternalStore } from 'react';

import type { TurnSummary } from '../../runtime/thread/turnSummaries';
import { liveStreamStore, type LiveStreamStore } from '../liveStreamStore';
import { AgentTimeline, type AgentTimelineProps } from './AgentTimeline';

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
    <AgentTimeline key={projection.turnId} projection={projection} busy={busy} liveStream={live?.[projection.turnId]} {...(onNodeChoice ? { onNodeChoice } : {})} />
  ));
}
