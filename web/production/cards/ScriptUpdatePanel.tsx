// The check of a newer script in the workbench dialog: what each shot would
// take, the shot-list changes, a choice for every protected field, and the two
// ways to go on (an updated draft, or keeping the plan for this revision).
import { useTranslation } from 'react-i18next';

import { UiButton, UiChipButton } from '../../shell/ui';

import type { CreativeRevision, ProductionRow } from '../../documents';
import { hasEveryChoice, type ScriptUpdateCheck, type ScriptUpdateChoices, type StructuralChange } from '../scriptUpdates';

/** The shot a structural change is about and the line under it. */
export function structuralChangeLabel(change: StructuralChange, rows: readonly ProductionRow[], newer: CreativeRevision | undefined) {
  const shot = change.shotId ? newer?.shots?.find((s) => s.shotId === change.shotId) : undefined;
  const row = change.rowId ? rows.find((r) => r.id === change.rowId) : undefined;
  const position = (change.kind === 'added' ? change.toIndex : change.fromIndex) ?? 0;
  return {
    shot: shot?.displayNumber.trim() || row?.shotNumber || String(position + 1),
    detail: shot?.visualIntent.trim() || shot?.action.trim() || row?.visualDescription || '',
  };
}

export function ScriptUpdatePanel({
  check,
  rows,
  newer,
  choices,
  onChoose,
  onApply,
  onKeep,
}: {
  check: ScriptUpdateCheck;
  rows: readonly ProductionRow[];
  newer: CreativeRevision | undefined;
  choices: ScriptUpdateChoices;
  onChoose: (choices: ScriptUpdateChoices) => void;
  onApply: (structure: boolean) => void;
  onKeep: () => void;
}) {
  const { t } = useTranslation();
  const complete = hasEveryChoice(check, choices);
  const safe = check.items.filter((i) => i.disposition === 'safe-update');
  const conflicts = check.items.filter((i) => i.disposition === 'needs-review');
  return (
    <section className="production-box production-update" data-testid="script-update">
      <b>{t('node.productionTable.scriptUpdateTitle')}</b>
      <div>{t('node.productionTable.scriptUpdateSummary', { safe: check.safeUpdateCount, conflicts: check.needsReviewCount, unchanged: check.unchangedCount })}</div>
      <div>{t('node.productionTable.scriptUpdateHowItWorks')}</div>
      {safe.length > 0 ? (
        <div data-testid="script-update-safe">
          <b>{t('node.productionTable.scriptUpdateSafeTitle')}</b>
          <div>{t('node.productionTable.scriptUpdateSafeDescription')}</div>
          {safe.map((item) => (
            <div key={item.rowId} data-testid="script-update-safe-row">
              {t('node.productionTable.updateShot', { shot: item.shotNumber })} {item.nextExcerpt}
            </div>
          ))}
        </div>
      ) : null}
      {check.structuralChanges.length > 0 ? (
        <div data-testid="script-update-structure">
          <b>{t('node.productionTable.scriptStructuralReview.title')}</b>
          <div>{t('node.productionTable.scriptStructuralReview.description')}</div>
          {check.structuralChanges.map((change, i) => {
            const { shot, detail } = structuralChangeLabel(change, rows, newer);
            return (
              <div key={`${change.kind}-${change.shotId ?? change.rowId ?? i}`} data-testid="script-update-change">
                {t(`node.productionTable.scriptStructuralReview.${change.kind}`, { shot, from: (change.fromIndex ?? 0) + 1, to: (change.toIndex ?? 0) + 1 })}
                {detail ? <div>{detail}</div> : null}
              </div>
            );
          })}
        </div>
      ) : null}
      {conflicts.length > 0 ? <div>{t('node.productionTable.scriptUpdateConflict')}</div> : null}
      {conflicts.map((item) => (
        <div key={item.rowId}>
          {t('node.productionTable.conflictShot', { shot: item.shotNumber })}
          <div>{t('node.productionTable.scriptUpdateSuggestion', { excerpt: item.nextExcerpt })}</div>
          {item.protectedFields.map((field) => (
            <span key={field}>
              {' '}
              {t(`node.productionTable.generatedField.${field}`)}
              {(['keep-mine', 'use-script'] as const).map((choice) => (
                <UiChipButton
                  key={choice}
                  active={choices[item.rowId]?.[field] === choice}
                  className="!h-8 text-[length:var(--text-sm)]"
                  onClick={() => onChoose({ ...choices, [item.rowId]: { ...choices[item.rowId], [field]: choice } })}
                  data-testid={`choice-${choice}`}
                >
                  {t(choice === 'keep-mine' ? 'node.productionTable.keepMine' : 'node.productionTable.useScript')}
                </UiChipButton>
              ))}
            </span>
          ))}
        </div>
      ))}
      <UiButton size="sm" variant="primary" disabled={!complete || check.safeUpdateCount + check.needsReviewCount === 0} onClick={() => onApply(false)} data-testid="apply-script-update">
        {t('node.productionTable.applyScriptUpdate')}
      </UiButton>
      <UiButton size="sm" onClick={onKeep} data-testid="keep-current-plan">{t('node.productionTable.keepCurrentScriptUpdate')}</UiButton>
      <div>{t('node.productionTable.scriptUpdateDraftNote')}</div>
      {check.structuralChanges.length > 0 ? (
        <UiButton size="sm" variant="primary" disabled={!complete} onClick={() => onApply(true)} data-testid="apply-script-structure">
          {t('node.productionTable.applyScriptStructureUpdate')}
        </UiButton>
      ) : null}
    </section>
  );
}
