// The shot list of the workbench dialog: shots needing review first, a search,
// and each shot's line with its status and lock, moved up or down or removed
// (the only shot stays).
import { ChevronDown, ChevronUp, Lock, Trash2 } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { UiIconButton, UiInput } from '../../shell/ui';
import { countReviewCandidates, getRowProduction, type ProductionTable } from '../../documents';
import type { WorkbenchDialogState } from './useWorkbenchDialog';
import type { WorkbenchEdits } from './useWorkbenchEdits';

/** The small square buttons of a shot row. */
const rowAction = '!h-7 !w-7 shrink-0';

export function WorkbenchShotList({ table, view, edits }: { table: ProductionTable; view: WorkbenchDialogState; edits: WorkbenchEdits }) {
  const { t } = useTranslation();
  const { rows, listed, row, editable } = view;
  const reviews = countReviewCandidates(table, view.inView);
  return (
    <aside className="production-workbench__list">
      {reviews.shotCount > 0 ? <div className="production-muted">{t('node.productionTable.reviewPriorityHint', { count: reviews.shotCount })}</div> : null}
      <UiInput className="!h-9 shrink-0" placeholder={t('node.productionTable.searchShots')} value={view.query} onChange={(e) => view.setQuery(e.target.value)} data-testid="search-shots" />
      {listed.length === 0 ? (
        <div className="production-muted" data-testid="shot-list-empty">{t(rows.length === 0 ? 'node.productionTable.empty' : 'node.productionTable.noMatchingShots')}</div>
      ) : null}
      {listed.map((r) => {
        const index = rows.findIndex((x) => x.id === r.id);
        const locked = Object.values(r.fieldMetadata ?? {}).some((m) => m?.isUserProtected);
        const only = rows.length <= 1;
        return (
          <div key={r.id} className={`production-workbench__row${r.id === row?.id ? ' is-current' : ''}`} data-testid="shot-row" onClick={() => view.setSelectedRowId(r.id)}>
            <div className="production-workbench__row-text">
              <b>{r.shotNumber || '—'}</b> {r.visualDescription || t('node.productionTable.emptyShot')}
              <div className="production-muted">
                {r.durationSeconds}s · {t(`node.production.shotStatus.${getRowProduction(table, r).status}`)}
                {locked ? <Lock size={12} className="is-locked" data-testid="shot-lock" /> : null}
              </div>
            </div>
            <UiIconButton className={rowAction} disabled={!editable || index === 0} onClick={() => edits.move(r, -1)} aria-label={t('node.productionTable.moveShotUp')} data-tooltip={t('node.productionTable.moveShotUp')} data-testid="move-up">
              <ChevronUp size={14} />
            </UiIconButton>
            <UiIconButton className={rowAction} disabled={!editable || index === rows.length - 1} onClick={() => edits.move(r, 1)} aria-label={t('node.productionTable.moveShotDown')} data-tooltip={t('node.productionTable.moveShotDown')} data-testid="move-down">
              <ChevronDown size={14} />
            </UiIconButton>
            {/* A disabled button takes no pointer: the hint why it is off sits on its holder. */}
            <span data-tooltip={only ? t('node.productionTable.cannotRemoveOnlyShot') : undefined}>
              <UiIconButton
                className={rowAction}
                disabled={!editable || only}
                onClick={() => edits.setDeleting(r)}
                aria-label={only ? t('node.productionTable.cannotRemoveOnlyShot') : t('node.productionTable.removeShot')}
                data-tooltip={only ? undefined : t('node.productionTable.removeShot')}
                data-testid="delete-shot"
              >
                <Trash2 size={14} />
              </UiIconButton>
            </span>
          </div>
        );
      })}
    </aside>
  );
}
