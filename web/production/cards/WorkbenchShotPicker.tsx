// The shots chosen for a storyboard grid draft, and the button that makes it.
import { useTranslation } from 'react-i18next';

import { UiButton, UiCheckbox } from '../../shell/ui';
import type { ProductionRow } from '../../documents';
import { createStoryboardDraft } from '../workbenchActions';
import type { ShotPicker } from './useShotPicker';

export function WorkbenchShotPicker({ id, rows, picker, onMade }: { id: string; rows: ProductionRow[]; picker: ShotPicker; onMade: (made: boolean) => void }) {
  const { t } = useTranslation();
  const { picked } = picker;
  if (!picked) return null;
  return (
    <section className="production-box" data-testid="grid-picker">
      <b>{t('node.productionTable.storyboardDraftTitle')}</b>
      <div>{t('node.productionTable.storyboardDraftHint')}</div>
      {rows.map((r) => (
        <label key={r.id} className="production-editor__row">
          <UiCheckbox checked={picked.includes(r.id)} onCheckedChange={() => picker.toggle(r.id)} data-testid="grid-pick" />
          {t('node.productionTable.shotDetail', { shot: r.shotNumber || '—' })} {r.visualDescription || t('node.productionTable.emptyShot')}
        </label>
      ))}
      <div>{t('node.productionTable.storyboardDraftCount', { count: picked.length })}</div>
      <UiButton size="sm" onClick={picker.close}>{t('common.cancel')}</UiButton>
      <UiButton
        size="sm"
        variant="primary"
        disabled={picked.length === 0}
        onClick={() => {
          onMade(!!createStoryboardDraft(id, picked));
          picker.close();
        }}
        data-testid="make-grid"
      >
        {t('node.productionTable.createStoryboardDraft')}
      </UiButton>
    </section>
  );
}
