// The production tab of one shot: failed drafts, what to review or make next,
// the three stages with their candidates, the row's status and figures, and
// acceptance and remakes (each remake asks first).
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { ConfirmDialog, UiButton, UiChipButton, UiSelect } from '../../shell/ui';
import { nodeTitle, useMediaUrl, useZezazeStore } from '../../zezaze';
import { getRowProduction, getRowStage, productionStages, type ProductionReference, type ProductionRow, type ProductionStage, type ProductionTable } from '../../documents';
import { keyframeDraftPrompt, nextProductionStep, productionStatusChoices, type GenerationFailure } from '../workbench';

export interface DraftNotice {
  nodeId: string;
  kind: 'keyframe' | 'video';
  rowId: string;
  shotNumber: string;
}

export interface WorkbenchProductionProps {
  table: ProductionTable;
  row: ProductionRow;
  editable: boolean;
  failures: GenerationFailure[];
  busy: Partial<Record<ProductionStage, boolean>>;
  notice?: DraftNotice;
  onDismissNotice: () => void;
  onAccept: (stage: ProductionStage, candidateId: string) => void;
  onCreateKeyframeDraft: (row: ProductionRow, remakeFrom?: string) => void;
  onCreateVideoDraft: (row: ProductionRow, remake: boolean) => void;
  onLocate: (nodeId: string) => void;
  onStatus: (status: string) => void;
}

const candidateWord: Record<ProductionStage, string> = { storyboard: 'storyboard', keyframe: 'keyframe', video: 'video' };
const hasStillDetail = (row: ProductionRow) => !!keyframeDraftPrompt(row).prompt;

export function WorkbenchProduction(props: WorkbenchProductionProps) {
  const { t } = useTranslation();
  const { table, row, editable } = props;
  const [chosen, setChosen] = useState<Record<string, string>>({});
  const [remake, setRemake] = useState<{ kind: 'keyframe' | 'video'; candidateId?: string } | null>(null);
  const record = getRowProduction(table, row);
  const shot = row.shotNumber || '—';
  const candidatesOf = (stage: ProductionStage): ProductionReference[] => (stage === 'video' ? (record.resultRefs ?? []) : getRowStage(table, row, stage).candidateRefs);
  const chosenOf = (stage: ProductionStage) => {
    const list = candidatesOf(stage);
    const picked = chosen[`${row.id}:${stage}`];
    return list.find((c) => c.nodeId === picked)?.nodeId ?? (list.length === 1 ? list[0]!.nodeId : undefined);
  };
  const reviewStage = productionStages.find((s) => getRowStage(table, row, s).status === 'review');
  const notice = props.notice?.rowId === row.id ? props.notice : undefined;
  const next = !reviewStage && !notice ? nextProductionStep(table, row) : undefined;

  return (
    <div className="production-stages" data-testid="production-progress">
      {props.failures.map((f) => (
        <div key={f.nodeId} className="production-box is-error" data-testid="generation-failure">
          <b>{t('node.productionTable.generationFailure.title', { stage: t(`node.productionTable.stage.${f.stage}`) })}</b>
          <div>{t('node.productionTable.generationFailure.description')}</div>
          <div>{t('node.productionTable.generationFailure.reason', { message: f.message })}</div>
          <UiButton size="sm" onClick={() => props.onLocate(f.nodeId)}>{t('node.productionTable.generationFailure.action')}</UiButton>
        </div>
      ))}
      {reviewStage ? (
        <div className="production-box" data-testid="review-guide">
          <b>{t(`node.productionTable.workflowGuide.review.${reviewStage}.title`)}</b>
          <div>{t(`node.productionTable.workflowGuide.review.${reviewStage}.description`)}</div>
        </div>
      ) : null}
      {notice ? (
        <div className="production-box is-ok" data-testid="draft-notice">
          <b>{t(`node.productionTable.draftCreated.${notice.kind}.title`, { shot: notice.shotNumber || '—' })}</b>
          <div>{t(`node.productionTable.draftCreated.${notice.kind}.description`)}</div>
          <UiButton size="sm" variant="primary" onClick={() => props.onLocate(notice.nodeId)} data-testid="open-new-draft">{t('node.productionTable.draftCreated.open')}</UiButton>
          <UiButton size="sm" onClick={props.onDismissNotice} data-testid="stay-in-workbench">{t('node.productionTable.draftCreated.stay')}</UiButton>
        </div>
      ) : null}
      {next ? (
        <div className="production-box" data-testid={`next-${next}`}>
          <b>{t(`node.productionTable.workflowGuide.${next}.title`)}</b>
          <div>{t(`node.productionTable.workflowGuide.${next}.description`)}</div>
          <UiButton
            size="sm"
            variant="primary"
            disabled={!editable || (next === 'keyframe' && !hasStillDetail(row))}
            data-tooltip={next === 'keyframe' && !hasStillDetail(row) ? t('node.productionTable.keyframeDraftNeedsVisual') : undefined}
            onClick={() => (next === 'keyframe' ? props.onCreateKeyframeDraft(row) : props.onCreateVideoDraft(row, false))}
            data-testid={`make-${next}`}
          >
            {t(`node.productionTable.workflowGuide.${next}.action`)}
          </UiButton>
        </div>
      ) : null}
      <div className="production-editor__row">
        {productionStages.map((stage) => {
          const state = getRowStage(table, row, stage);
          return (
            <div key={stage} className={`production-stage is-${state.status}`} data-testid={`stage-${stage}`}>
              <b>{t(`node.productionTable.stage.${stage}`)}</b> {t(`node.production.shotStatus.${state.status}`)} ·{' '}
              {t('node.productionTable.stageCandidateCount', { count: candidatesOf(stage).length })}
            </div>
          );
        })}
      </div>
      <div className="production-editor__row">
        <span>{t('node.productionTable.columns.status')}</span>
        <UiSelect compact value={record.status} disabled={!editable} onChange={(e) => props.onStatus(e.target.value)} aria-label={t('node.productionTable.columns.status')} data-testid="row-status">
          {productionStatusChoices(record.status).map((s) => (
            <option key={s} value={s}>{t(`node.production.shotStatus.${s}`)}</option>
          ))}
        </UiSelect>
        <span>{t('node.productionTable.resultCount')}: {(record.resultRefs ?? []).length}</span>
        <span>{t('node.productionTable.actualCost')}: {typeof record.actualCost === 'number' ? record.actualCost : '—'}</span>
        {(record.taskIds ?? []).length > 0 ? <span>{t('node.productionTable.taskIds')}: {record.taskIds.join(', ')}</span> : null}
      </div>
      {productionStages.map((stage) => {
        const list = candidatesOf(stage);
        if (list.length === 0) return null;
        const state = getRowStage(table, row, stage);
        const picked = chosenOf(stage);
        const word = candidateWord[stage];
        return (
          <section key={stage} className="production-box" data-testid={`candidates-${stage}`}>
            <b>{t(`node.productionTable.${word}Candidates`)}</b>
            <div className="production-editor__row">
              {list.map((c, i) => (
                <CandidateButton
                  key={c.nodeId}
                  reference={c}
                  number={i + 1}
                  stage={stage}
                  selected={picked === c.nodeId}
                  accepted={state.acceptedRef?.nodeId === c.nodeId}
                  onPick={() => setChosen({ ...chosen, [`${row.id}:${stage}`]: c.nodeId })}
                />
              ))}
            </div>
            {picked ? <CandidatePreview nodeId={picked} stage={stage} onLocate={() => props.onLocate(picked)} /> : null}
            {state.status === 'review' ? (
              <div className="production-editor__row">
                <span>{t(`node.productionTable.accept${stage[0]!.toUpperCase()}${stage.slice(1)}ResultHint`)}</span>
                {stage === 'keyframe' ? (
                  <UiButton size="sm" disabled={!editable || !picked} onClick={() => setRemake({ kind: 'keyframe', candidateId: picked })} data-testid="remake-keyframe">
                    {t('node.productionTable.reworkKeyframeDraft')}
                  </UiButton>
                ) : null}
                {stage === 'video' ? (
                  <UiButton size="sm" disabled={!editable} onClick={() => setRemake({ kind: 'video' })} data-testid="remake-video">
                    {t('node.productionTable.reworkVideoDraft')}
                  </UiButton>
                ) : null}
                <UiButton size="sm" variant="primary" disabled={!editable || !picked || props.busy[stage]} onClick={() => picked && props.onAccept(stage, picked)} data-testid={`accept-${stage}`}>
                  {t(`node.productionTable.accept${stage[0]!.toUpperCase()}${stage.slice(1)}Result`)}
                </UiButton>
              </div>
            ) : null}
          </section>
        );
      })}
      <ConfirmDialog
        isOpen={remake !== null}
        onClose={() => setRemake(null)}
        onConfirm={() => {
          if (remake?.kind === 'keyframe') props.onCreateKeyframeDraft(row, remake.candidateId);
          else if (remake) props.onCreateVideoDraft(row, true);
          setRemake(null);
        }}
        title={t(`node.productionTable.reworkConfirmation.${remake?.kind ?? 'keyframe'}Title`, { shot })}
        message={[
          t(`node.productionTable.reworkConfirmation.${remake?.kind ?? 'keyframe'}Uses`),
          t('node.productionTable.reworkConfirmation.scope', { shot }),
          t('node.productionTable.reworkConfirmation.safe'),
        ].join('\n')}
        confirmText={t('node.productionTable.reworkConfirmation.confirm')}
        cancelText={t('common.cancel')}
      />
    </div>
  );
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const mediaOf = (data: Record<string, unknown> | undefined, stage: ProductionStage) =>
  stage === 'video'
    ? { video: text(data?.videoUrl) || text(data?.previewVideoUrl), poster: text(data?.thumbnailUrl) }
    : { image: text(data?.imageUrl) || text(data?.previewImageUrl) };

function CandidateButton(props: {
  reference: ProductionReference;
  number: number;
  stage: ProductionStage;
  selected: boolean;
  accepted: boolean;
  onPick: () => void;
}) {
  const { t } = useTranslation();
  const { reference, stage } = props;
  const node = useZezazeStore((s) => s.nodes.find((n) => n.id === reference.nodeId));
  const media = mediaOf(node?.data, stage);
  const thumb = useMediaUrl('image' in media ? media.image : media.poster);
  const word = candidateWord[stage];
  const title = (node ? nodeTitle(node.type ?? '', node.data) : '') || reference.label;
  const tag = props.selected ? 'candidateSelected' : props.accepted ? 'candidateAccepted' : 'candidateClickToView';
  return (
    <UiChipButton active={props.selected} className="!h-auto min-h-8 py-1 text-left text-[length:var(--text-sm)]" onClick={props.onPick} data-testid={`candidate-${stage}`}>
      {thumb ? <img src={thumb} alt="" className="production-candidate__thumb" /> : null}
      {title ? t(`node.productionTable.${word}CandidateWithTitle`, { number: props.number, title }) : t(`node.productionTable.${word}Candidate`, { number: props.number })}
      <i> {props.accepted && props.selected ? `${t('node.productionTable.candidateSelected')} · ${t('node.productionTable.candidateAccepted')}` : t(`node.productionTable.${tag}`)}</i>
    </UiChipButton>
  );
}

function CandidatePreview({ nodeId, stage, onLocate }: { nodeId: string; stage: ProductionStage; onLocate: () => void }) {
  const { t } = useTranslation();
  const node = useZezazeStore((s) => s.nodes.find((n) => n.id === nodeId));
  const media = mediaOf(node?.data, stage);
  const url = useMediaUrl('image' in media ? media.image : media.video);
  const poster = useMediaUrl('poster' in media ? media.poster : '');
  return (
    <div className="production-candidate" data-testid="candidate-preview">
      {stage === 'video' ? (
        url ? <video src={url} poster={poster || undefined} controls className="production-candidate__media" /> : <div>{t('node.productionTable.videoPreviewUnavailable')}</div>
      ) : url ? (
        <img src={url} alt="" className="production-candidate__media" />
      ) : (
        <div>{t('node.productionTable.storyboardPreviewUnavailable')}</div>
      )}
      <UiButton size="sm" onClick={onLocate}>{t('node.productionTable.locateCandidate')}</UiButton>
    </div>
  );
}
