// What the workbench card shows on the canvas: the counts, the version, the
// primary script source with its mode, the queues that need attention (each
// opens the dialog where it is dealt with), the video progress and the first
// shots with their stage.
import type { TFunction } from 'i18next';
import { useTranslation } from 'react-i18next';

import { UiCutText } from '../../shell/ui';
import { findNodeOfType, nodeTitle, useZezazeStore } from '../../zezaze';
import { activeOf, countProductionProgress, countReviewCandidates, countStaleRows, getRowCurrentStage, productionStages, type ProductionRevision, type ProductionStage, type ProductionTable } from '../../documents';
import { scriptSourceStatus } from '../scriptUpdates';
import { summarizeFailures, type GenerationFailure } from '../workbench';
import { locateOnCanvas } from './canvasFocus';
import type { WorkbenchDialogState } from './useWorkbenchDialog';

export const stageList = (stages: readonly ProductionStage[], t: TFunction) => stages.map((s) => t(`node.productionTable.stage.${s}`)).join(' / ');

interface Queue {
  key: string;
  title: string;
  description: string;
  action: string;
  open: () => void;
}

/** The queues shown on the card, most pressing first. */
function attentionQueues(
  t: TFunction,
  table: ProductionTable,
  inView: ProductionRevision | undefined,
  failures: GenerationFailure[],
  sourceOutdated: boolean,
  open: { dialog: WorkbenchDialogState['openDialog']; scriptCheck: () => void },
): Queue[] {
  const reviews = countReviewCandidates(table, inView);
  const stale = countStaleRows(table, inView);
  const failureSummary = summarizeFailures(failures);
  const staleStages = productionStages.filter((s) => stale.stageCounts[s] > 0);
  return [
    reviews.shotCount > 0 && {
      key: 'review',
      title: t('node.productionTable.reviewQueue.title'),
      description: t('node.productionTable.reviewQueue.description', { shots: reviews.shotCount, candidates: reviews.candidateCount }),
      action: t('node.productionTable.reviewQueue.action'),
      open: () => open.dialog('production'),
    },
    stale.shotCount > 0 && {
      key: 'outdated',
      title: t('node.productionTable.outdatedProductionQueue.title'),
      description: t('node.productionTable.outdatedProductionQueue.description', { results: stale.stageCount, shots: stale.shotCount, stages: stageList(staleStages, t) }),
      action: t('node.productionTable.outdatedProductionQueue.action'),
      open: () => open.dialog('production', stale.rowIds[0]),
    },
    failures.length > 0 && {
      key: 'failure',
      title: t('node.productionTable.generationFailureQueue.title'),
      description: t('node.productionTable.generationFailureQueue.description', { stages: stageList(failureSummary.stages, t), shots: failureSummary.shotCount }),
      action: t('node.productionTable.generationFailureQueue.action'),
      open: () => open.dialog('production', failures[0]!.rowIds[0]),
    },
    sourceOutdated && {
      key: 'source',
      title: t('node.productionTable.sourceUpdateNotice.title'),
      description: t('node.productionTable.sourceUpdateNotice.description'),
      action: t('node.productionTable.sourceUpdateNotice.action'),
      open: () => {
        open.dialog('design');
        open.scriptCheck();
      },
    },
  ].filter((q): q is Queue => !!q);
}

export function WorkbenchCardFace({ table, view, failures, onCheckUpdates }: { table: ProductionTable; view: WorkbenchDialogState; failures: GenerationFailure[]; onCheckUpdates: () => void }) {
  const { t } = useTranslation();
  const { inView, rows, formal } = view;
  const progress = countProductionProgress(table, inView);
  const reviews = countReviewCandidates(table, inView);
  const binding = inView?.scriptSourceBindings?.[0];
  const source = useZezazeStore((s) => (binding ? findNodeOfType(s.nodes, binding.sourceNodeId, 'creativeScriptNode') : undefined));
  const sourceDoc = source?.data;
  const sourceMode = binding && sourceDoc ? scriptSourceStatus(binding, sourceDoc, table.sourceReviewDecisions ?? []) : undefined;
  const sourceTitle = source ? (sourceDoc && activeOf(sourceDoc)?.title) || nodeTitle('creativeScriptNode', source.data) : '';
  const queues = attentionQueues(t, table, inView, failures, sourceMode === 'outdated', { dialog: view.openDialog, scriptCheck: onCheckUpdates });
  const totalDuration = rows.reduce((sum, r) => sum + (Number.isFinite(r.durationSeconds) ? r.durationSeconds : 0), 0);

  return (
    <div className="production-card__body">
      <div className="production-card__meta">
        <span>{t('node.productionTable.shots')}: {rows.length}</span>
        <span>{t('node.productionTable.duration')}: {totalDuration}s</span>
        <span>{t('node.productionTable.accepted')}: {progress.acceptedShotCount}</span>
      </div>
      <div className="production-card__meta">
        <span className={formal ? 'is-approved' : 'is-draft'} data-testid="workbench-version">
          {t(formal ? 'node.productionTable.formalVersion' : 'node.productionTable.draftVersion')}
        </span>
        <span>{t('node.productionTable.scriptSourceCount', { count: inView?.scriptSourceBindings?.length ?? 0 })}</span>
      </div>
      {source && sourceMode ? (
        <div className="production-card__meta">
          <button
            type="button"
            className="nodrag"
            data-tooltip={t('node.productionTable.viewSource', { title: sourceTitle })}
            onClick={(e) => {
              e.stopPropagation();
              locateOnCanvas(source.id);
            }}
            data-testid="workbench-source"
          >
            {t('node.productionTable.primaryScriptSource', { title: sourceTitle })}
          </button>
          <span className={sourceMode === 'formal' ? 'is-approved' : 'is-draft'} data-testid="workbench-source-mode">
            {t(`node.productionTable.scriptSourceMode.${sourceMode}`)}
          </span>
        </div>
      ) : null}
      {queues.slice(0, 4).map((q) => (
        <button
          type="button"
          key={q.key}
          className="production-card__queue nodrag"
          onClick={(e) => {
            e.stopPropagation();
            q.open();
          }}
          data-testid={`workbench-queue-${q.key}`}
        >
          <b>{q.title}</b> <span>{q.description}</span> <u>{q.action}</u>
        </button>
      ))}
      {progress.videoCandidateCount > 0 ? (
        <div className={reviews.shotCount > 0 ? 'is-draft' : ''}>
          {t('node.productionTable.videoProgressSummary', { accepted: progress.acceptedShotCount, review: progress.reviewShotCount, candidates: progress.videoCandidateCount })}
        </div>
      ) : null}
      <ul className="production-card__list">
        {rows.length === 0 ? <li>{t('node.productionTable.empty')}</li> : null}
        {rows.slice(0, 4).map((r) => {
          const focus = getRowCurrentStage(table, r);
          return (
            <li key={r.id} className="production-card__row" data-testid="workbench-card-row">
              <b>{r.shotNumber || '—'}</b>
              <UiCutText text={r.visualDescription || t('node.productionTable.emptyShot')} className="flex-1" data-testid="workbench-card-row-description" />
              <i className={`is-status-${focus.status}`} data-testid="workbench-card-row-status">{`${t(`node.productionTable.stage.${focus.stage}`)} · ${t(`node.production.shotStatus.${focus.status}`)}`}</i>
            </li>
          );
        })}
      </ul>
      <div className="production-card__hint">{t('node.productionTable.openHint')}</div>
    </div>
  );
}
