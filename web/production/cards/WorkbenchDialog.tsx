// The workbench dialog: its header (impact, script check, close), the revision
// history with the restore of an older one and the grid draft button, the
// script update check, the shot picker, the shot list beside the chosen shot,
// approval in the footer, the error lines and the removal confirmation.
import { X } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { ConfirmDialog, UiButton, UiChipButton, UiIconButton } from '../../shell/ui';
import { nodeTitle, useZezazeStore } from '../../zezaze';
import type { ProductionRevision, ProductionTable } from '../../documents';
import { ImpactReportPanel, buildImpactReport } from '../neighbours/impactReport';
import type { GenerationFailure } from '../workbench';
import { locateOnCanvas } from './canvasFocus';
import { Layer } from './DialogLayer';
import { ScriptUpdatePanel } from './ScriptUpdatePanel';
import type { ScriptUpdateCheckState } from './useScriptUpdateCheck';
import type { ShotPicker } from './useShotPicker';
import type { WorkbenchDialogState } from './useWorkbenchDialog';
import type { WorkbenchEdits } from './useWorkbenchEdits';
import type { WorkbenchReview } from './useWorkbenchReview';
import { WorkbenchShotDetail } from './WorkbenchShotDetail';
import { WorkbenchShotList } from './WorkbenchShotList';
import { WorkbenchShotPicker } from './WorkbenchShotPicker';

export interface WorkbenchDialogProps {
  id: string;
  title: string;
  table: ProductionTable;
  revision: ProductionRevision;
  failures: GenerationFailure[];
  view: WorkbenchDialogState;
  edits: WorkbenchEdits;
  review: WorkbenchReview;
  update: ScriptUpdateCheckState;
  picker: ShotPicker;
}

export function WorkbenchDialog(props: WorkbenchDialogProps) {
  const { t } = useTranslation();
  const { id, table, revision, view, edits, review, update, picker } = props;
  const { editable, formal, rows, row } = view;
  return (
    <Layer onClose={() => view.setOpen(false)} testId="workbench-dialog" className="production-dialog--workbench">
      <DialogHead {...props} />
      {update.none ? <div className="production-box">{t('node.productionTable.noScriptUpdate')}</div> : null}
      {update.check ? (
        <ScriptUpdatePanel
          check={update.check}
          rows={view.active?.rows ?? []}
          newer={update.newer()}
          choices={update.choices}
          onChoose={update.choose}
          onApply={(structure) => void update.apply(structure)}
          onKeep={update.keep}
        />
      ) : null}
      {review.updatedDraft && editable && !formal ? (
        <div className="production-box" data-testid="updated-draft-ready">
          <b>{t('node.productionTable.scriptUpdateDraftReady.title')}</b> {t('node.productionTable.scriptUpdateDraftReady.description')}
        </div>
      ) : null}
      <WorkbenchShotPicker id={id} rows={rows} picker={picker} onMade={(made) => edits.setError('grid', made ? '' : t('node.productionTable.storyboardDraftEmptyShots'))} />
      <div className="production-workbench">
        <WorkbenchShotList table={table} view={view} edits={edits} />
        {row ? <WorkbenchShotDetail id={id} table={table} row={row} failures={props.failures} view={view} edits={edits} review={review} picker={picker} /> : null}
      </div>
      <footer className="production-dialog__footer">
        {editable ? (
          <UiButton size="sm" onClick={edits.addShot} data-testid="workbench-add-shot">
            {t('node.productionTable.addShot')}
          </UiButton>
        ) : null}
        <UiButton size="sm" variant="primary" disabled={!editable || revision.status === 'approved' || review.busy.approve} onClick={() => void review.approve()} data-testid="approve-workbench">
          {review.busy.approve ? t('project.confirmation.saving') : review.updatedDraft ? t('node.productionTable.confirmUpdatedPlan') : t('project.confirmation.confirm')}
        </UiButton>
      </footer>
      {edits.errorLines.map((line) => (
        <div key={line} className="production-box is-error" data-testid="workbench-error">{line}</div>
      ))}
      <ConfirmDialog
        isOpen={edits.deleting !== null}
        onClose={() => edits.setDeleting(null)}
        onConfirm={edits.removeDeleting}
        title={t('node.productionTable.removeShot')}
        message={t('node.productionTable.removeShotConfirm', { shot: edits.deleting?.shotNumber ?? '' })}
        confirmText={t('common.delete')}
        cancelText={t('common.cancel')}
      />
    </Layer>
  );
}

/** The header, the impact report it opens and the revision history under it. */
function DialogHead({ id, title, table, revision, view, edits, update, picker }: WorkbenchDialogProps) {
  const { t } = useTranslation();
  const { impact, setImpact } = edits;
  const close = () => view.setOpen(false);
  return (
    <>
      <header className="production-dialog__header">
        <div>
          <h2>{title}</h2>
          <span className="production-muted">
            {[t('node.productionTable.defaultTitle'), t(`node.production.status.${revision.status}`), t('node.productionTable.scriptSourceCount', { count: revision.scriptSourceBindings?.length ?? 0 })].join(' · ')}
          </span>
        </div>
        <UiButton
          size="sm"
          onClick={() => {
            const { nodes, edges } = useZezazeStore.getState();
            setImpact(impact ? null : buildImpactReport({ nodeId: id, revisionId: revision.id }, nodes, edges, (n) => nodeTitle(n.type ?? '', n.data)));
          }}
          data-testid="inspect-impact"
        >
          {t('zezazeAgent.v2.impact.inspect')}
        </UiButton>
        <UiButton size="sm" onClick={update.checkUpdates} data-testid="check-script-update">{t('node.productionTable.checkScriptUpdate')}</UiButton>
        <UiIconButton className="!h-8 !w-8" onClick={close} aria-label={t('common.close')} data-tooltip={t('common.close')} data-testid="workbench-close">
          <X size={16} />
        </UiIconButton>
      </header>
      {impact ? (
        <ImpactReportPanel
          report={impact}
          onLocate={(nodeId) => {
            locateOnCanvas(nodeId);
            close();
          }}
          onBack={() => setImpact(null)}
        />
      ) : null}
      <section className="production-dialog__revisions">
        <h3>{t('node.productionTable.revisionHistory')}</h3>
        {[...table.revisions].reverse().map((r) => (
          <UiChipButton
            key={r.id}
            active={r.id === revision.id}
            className="!h-8 text-[length:var(--text-sm)]"
            onClick={() => {
              view.setViewId(r.id);
              setImpact(null);
            }}
            data-testid="workbench-revision"
          >
            {t('node.productionTable.revision', { number: table.revisions.indexOf(r) + 1, status: t(`node.production.status.${r.status}`) })}
          </UiChipButton>
        ))}
        {!view.editable ? (
          <>
            <span className="production-muted">{t('node.productionTable.viewOnlyRevision')}</span>
            <UiButton size="sm" onClick={() => edits.restore(revision.id)}>
              {t('node.productionTable.restoreAsDraft')}
            </UiButton>
          </>
        ) : null}
        <UiButton size="sm" className="ml-auto" disabled={!view.editable} onClick={picker.request} data-testid="open-grid-picker">
          {t('node.productionTable.createStoryboardDraft')}
        </UiButton>
      </section>
    </>
  );
}
