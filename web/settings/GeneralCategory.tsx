// The general category of the settings: canvas and copying options, the
// language, the agent's paid-generation limits and the storyboard options.
import { useTranslation } from 'react-i18next';

import { changeAppLanguage, normalizeLanguage } from '../shell/i18n';
import { cx } from '../shell/ui';
import { CostField } from './settingsControls';
import { CategoryHeading, Group, SaveFooter } from './settingsRows';
import { StagedSwitch, type StagedCategoryProps } from './stagedSettings';

export function GeneralCategory({ staged, stage, save, saved }: StagedCategoryProps) {
  const { t, i18n } = useTranslation();
  const language = normalizeLanguage(i18n.language);
  return (
    <>
      <CategoryHeading titleKey="settings.general" descKey="settings.generalDesc" />
      <Group titleKey="settings.generalOptions">
        <StagedSwitch field="ignoreAtTagWhenCopyingAndGenerating" staged={staged} stage={stage} />
        <StagedSwitch field="useUploadFilenameAsNodeTitle" staged={staged} stage={stage} />
        <StagedSwitch field="snapNodesToGridOnDragEnd" staged={staged} stage={stage} />
        <label className="flex items-center gap-3 px-2 py-1">
          <span className="flex-1 text-[length:var(--text-sm)] font-medium">{t('settings.language')}</span>
          <span className="flex gap-1" role="radiogroup" aria-label={t('settings.language')}>
            {(['zh', 'en'] as const).map((code) => (
              <button
                key={code}
                type="button"
                role="radio"
                aria-checked={language === code}
                data-testid={`settings-language-${code}`}
                className={cx(
                  'rounded-[var(--ui-radius-md)] border px-3 py-1 text-[length:var(--text-sm)]',
                  language === code ? 'border-transparent bg-[var(--accent-primary)] text-white' : 'border-[var(--border-medium)]',
                )}
                onClick={() => void changeAppLanguage(code)}
              >
                {code === 'zh' ? t('titleBar.switchToChinese') : 'English'}
              </button>
            ))}
          </span>
        </label>
      </Group>
      <Group titleKey="settings.agentGenerationAuthorization" descKey="settings.agentGenerationAuthorizationDesc">
        <StagedSwitch field="agentAutoApprovePaidGeneration" staged={staged} stage={stage} />
        <CostField
          labelKey="settings.agentMaxSingleGenerationCost"
          descKey="settings.agentMaxSingleGenerationCostDesc"
          placeholderKey="settings.agentMaxSingleGenerationCostUnlimited"
          value={staged.agentMaxSingleGenerationCost}
          onChange={(v) => stage('agentMaxSingleGenerationCost', v)}
        />
        <CostField
          labelKey="settings.agentMaxCumulativeGenerationCost"
          descKey="settings.agentMaxCumulativeGenerationCostDesc"
          placeholderKey="settings.agentMaxCumulativeGenerationCostRequired"
          value={staged.agentMaxCumulativeGenerationCost}
          onChange={(v) => stage('agentMaxCumulativeGenerationCost', v)}
        />
      </Group>
      <Group titleKey="settings.storyboardNode" descKey="settings.storyboardNodeDesc">
        <StagedSwitch field="storyboardGenAutoInferEmptyFrame" staged={staged} stage={stage} />
        <StagedSwitch field="storyboardGenKeepStyleConsistent" staged={staged} stage={stage} />
        <StagedSwitch field="storyboardGenDisableTextInImage" staged={staged} stage={stage} />
      </Group>
      <SaveFooter onSave={save} saved={saved} />
    </>
  );
}
