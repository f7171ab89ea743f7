// The agent asks which canvas node it meant: one choose and one locate button
// per candidate; every choice waits while the panel is busy or a choice runs.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { UiButton } from '../../../shell/ui';
import { locateNode } from './nodeLookup';
import { ignore } from '../../../shell/errors';

export interface NodeChoiceCandidate {
  choiceId: string;
  nodeId: string;
  nodeVersion: string;
  displayName: string;
}

export interface NodeChoiceRequest {
  requestId?: string;
  projectId: string;
  threadId: string;
  question: string;
  candidates: NodeChoiceCandidate[];
}

const k = 'zezazeAgent.v2.timeline.vnextNodeChoice';

export function NodeChoiceCard({
  request,
  busy,
  onChoose,
}: {
  request: NodeChoiceRequest;
  busy: boolean;
  onChoose: (request: NodeChoiceRequest, candidate: NodeChoiceCandidate) => unknown;
}) {
  const { t } = useTranslation();
  const [running, setRunning] = useState<string | null>(null);
  const choose = async (candidate: NodeChoiceCandidate) => {
    setRunning(candidate.choiceId);
    try {
      await onChoose(request, candidate);
    } finally {
      setRunning(null);
    }
  };
  return (
    <section className="flex flex-col gap-2 rounded border border-[var(--border)] p-3 text-sm" data-testid="agent-node-choice">
      <h4 className="font-medium">{t(`${k}.title`)}</h4>
      {request.question ? <p>{request.question}</p> : null}
      {request.candidates.map((candidate) => {
        const name = candidate.displayName || candidate.nodeId;
        return (
          <div key={candidate.choiceId} className="flex items-center gap-2">
            <UiButton size="sm" disabled={busy || running !== null} onClick={() => void choose(candidate).catch(ignore('the turn shows its own failure'))}>
              {running === candidate.choiceId ? t(`${k}.choosing`) : t(`${k}.choose`, { name })}
            </UiButton>
            <UiButton size="sm" variant="ghost" onClick={() => locateNode(candidate.nodeId)}>
              {t(`${k}.locate`)}
            </UiButton>
          </div>
        );
      })}
    </section>
  );
}
