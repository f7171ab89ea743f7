// The design tab of one shot: the guide to a first storyboard grid, the note
// that its results are outdated, the request to the agent to revise it, its
// fields (each with its protection lock) and the script excerpt it comes from.
import { Lock, LockOpen } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { UiButton, UiIconButton, UiInput, UiTextAreaField } from '../../shell/ui';
import { getRowStage, getStaleStages, type ProductionRow, type ProductionTable } from '../../documents';
import { workbenchFieldEditors } from '../workbench';
import type { ShotPicker } from './useShotPicker';
import type { WorkbenchDialogState } from './useWorkbenchDialog';
import type { WorkbenchEdits } from './useWorkbenchEdits';
import type { WorkbenchReview } from './useWorkbenchReview';
import { stageList } from './WorkbenchCardFace';

/** The fields edited on one line; the others take several. */
const singleLineFields = new Set<string>(['durationSeconds', 'shotSize', 'camera', 'scene']);
const text = (v: unknown) => (typeof v === 'string' ? v : '');

interface ShotDesignProps {
  table: ProductionTable;
  row: ProductionRow;
  view: WorkbenchDialogState;
  edits: WorkbenchEdits;
  review: WorkbenchReview;
  picker: ShotPicker;
}

export function WorkbenchShotDesign({ table, row, view, edits, review, picker }: ShotDesignProps) {
  const { t } = useTranslation();
  const { editable, formal, rows } = view;
  const anyStoryboardCandidates = rows.some((r) => getRowStage(table, r, 'storyboard').candidateRefs.length > 0);
  const rowStale = getStaleStages(table, row);
  const { revising } = review;
  const excerpt = text(row.scriptSourceAnchors?.[0]?.excerpt);
  return (
    <div className="production-editor">
      {formal && !anyStoryboardCandidates ? (
        <div className="production-box" data-testid="guide-storyboard">
          <b>{t('node.productionTable.workflowGuide.storyboard.title')}</b>
          <div>{t('node.productionTable.workflowGuide.storyboard.description')}</div>
          <div>{t('node.productionTable.workflowGuide.storyboard.note')}</div>
          <UiButton size="sm" disabled={!editable} onClick={() => picker.show([row.id])}>{t('node.productionTable.workflowGuide.storyboard.action')}</UiButton>
        </div>
      ) : null}
      {rowStale.length > 0 ? (
        <div className="production-box" data-testid="outdated-shot">
          <b>{t('node.productionTable.outdatedShot.title')}</b>
          <div>{t('node.productionTable.outdatedShot.description', { stages: stageList(rowStale, t) })}</div>
          <UiButton size="sm" onClick={() => view.setTab('production')}>{t('node.productionTable.outdatedShot.action')}</UiButton>
        </div>
      ) : null}
      {revising !== null ? (
        <div className="production-box" data-testid="agent-revision">
          <div>{t('node.productionTable.agentRevision.scope', { shot: row.shotNumber || '—' })}</div>
          <UiTextAreaField rows={2} value={revising} placeholder={t('node.productionTable.agentRevision.placeholder')} onChange={(e) => review.setRevising(e.target.value)} />
          <div className="production-muted">{t('node.productionTable.agentRevision.hint')}</div>
          <UiButton size="sm" variant="primary" disabled={!editable || !revising.trim()} onClick={review.sendRevision} data-testid="agent-revision-send">
            {t('node.productionTable.agentRevision.send')}
          </UiButton>
        </div>
      ) : null}
      <ShotFields kind={table.creativeProjectKind} row={row} editable={editable} edits={edits} />
      {excerpt ? (
        <div className="production-box" data-testid="script-basis">
          <b>{t('node.productionTable.scriptBasis')}</b> {excerpt}
        </div>
      ) : null}
    </div>
  );
}

function ShotFields({ kind, row, editable, edits }: { kind: unknown; row: ProductionRow; editable: boolean; edits: WorkbenchEdits }) {
  const { t } = useTranslation();
  return (
    <div className="production-fields">
      {workbenchFieldEditors(kind).map(({ field, labelKey }) => {
        const locked = row.fieldMetadata?.[field]?.isUserProtected === true;
        const lockLabel = t(locked ? 'node.productionTable.unprotectField' : 'node.productionTable.protectField');
        const line = singleLineFields.has(field);
        // A text field keeps what is typed until it loses focus; a new revision of the shot starts it afresh.
        const textKey = `${row.id}-${row.shotRevisionId}-${field}`;
        const textField = {
          disabled: !editable,
          defaultValue: text(row[field]),
          onBlur: (e: { target: { value: string } }) => edits.edit(row, { [field]: e.target.value }),
          'aria-label': t(labelKey),
          'data-testid': `field-${field}`,
        };
        return (
          <div key={field} className={`production-field${line ? '' : ' is-wide'}`}>
            <span className="production-field__head">
              <span>{t(labelKey)}</span>
              <UiIconButton
                className={`!h-6 !w-6${locked ? ' production-lock-on' : ''}`}
                disabled={!editable}
                aria-label={lockLabel}
                data-tooltip={lockLabel}
                onClick={() => edits.protect(row, field, !locked)}
                data-testid={`protect-${field}`}
              >
                {locked ? <Lock size={12} /> : <LockOpen size={12} />}
              </UiIconButton>
            </span>
            {field === 'durationSeconds' ? (
              <UiInput
                className="!h-9"
                type="number"
                min={0}
                disabled={!editable}
                value={row.durationSeconds === 0 ? '' : row.durationSeconds}
                onChange={(e) => edits.edit(row, { durationSeconds: Math.max(0, Number(e.target.value) || 0) })}
                aria-label={t(labelKey)}
                data-testid="field-durationSeconds"
              />
            ) : line ? (
              <UiInput key={textKey} className="!h-9" {...textField} />
            ) : (
              <UiTextAreaField key={textKey} rows={3} {...textField} />
            )}
          </div>
        );
      })}
    </div>
  );
}
