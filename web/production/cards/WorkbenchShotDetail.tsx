// The chosen shot in the workbench dialog: its heading with the agent's
// revision request, and its design and production tabs.
import { useTranslation } from 'react-i18next';

import { UiButton, UiChipButton } from '../../shell/ui';
import { useZezazeStore } from '../../zezaze';
import { updateRowProduction, type ProductionRow, type ProductionTable } from '../../documents';
import type { GenerationFailure } from '../workbench';
import { locateOnCanvas } from './canvasFocus';
import type { ShotPicker } from './useShotPicker';
import type { WorkbenchDialogState } from './useWorkbenchDialog';
import type { WorkbenchEdits } from './useWorkbenchEdits';
import type { WorkbenchReview } from './useWorkbenchReview';
import { WorkbenchProduction } from './WorkbenchProduction';
import { WorkbenchShotDesign } from './WorkbenchShotDesign';

interface ShotDetailProps {
  id: string;
  table: ProductionTable;
  row: ProductionRow;
  failures: GenerationFailure[];
  view: WorkbenchDialogState;
  edits: WorkbenchEdits;
  review: WorkbenchReview;
  picker: ShotPicker;
}

export function WorkbenchShotDetail({ id, table, row, failures, view, edits, review, picker }: ShotDetailProps) {
  const { t } = useTranslation();
  const { tab, editable } = view;
  return (
    <section className="production-workbench__detail">
      <div className="production-editor__row">
        <h3>{t('node.productionTable.shotDetail', { shot: row.shotNumber || '—' })}</h3>
        <UiButton size="sm" className="ml-auto" disabled={!editable} onClick={() => review.setRevising(review.revising === null ? '' : null)} data-testid="agent-revision-open">
          {t('node.productionTable.agentRevision.open')}
        </UiButton>
      </div>
      <div className="production-editor__row">
        <UiChipButton active={tab === 'design'} className="!h-8 text-[length:var(--text-sm)]" onClick={() => view.setTab('design')} data-testid="design-tab">
          {t('node.productionTable.designTab')}
        </UiChipButton>
        <UiChipButton active={tab === 'production'} className="!h-8 text-[length:var(--text-sm)]" onClick={() => view.setTab('production')} data-testid="production-tab">
          {t('node.productionTable.productionTab')}
        </UiChipButton>
      </div>
      {tab === 'design' ? (
        <WorkbenchShotDesign table={table} row={row} view={view} edits={edits} review={review} picker={picker} />
      ) : (
        <WorkbenchProduction
          table={table}
          row={row}
          editable={editable}
          failures={failures.filter((f) => f.rowIds.includes(row.id))}
          busy={review.busy}
          notice={review.notice}
          onDismissNotice={review.dismissNotice}
          onAccept={(stage, candidateId) => void review.accept(stage, candidateId)}
          onCreateKeyframeDraft={review.createKeyframe}
          onCreateVideoDraft={review.createVideo}
          onLocate={(nodeId) => {
            locateOnCanvas(nodeId);
            view.setOpen(false);
          }}
          onStatus={(status) => useZezazeStore.getState().updateNodeData(id, updateRowProduction(table, row, { status }))}
        />
      )}
    </section>
  );
}
