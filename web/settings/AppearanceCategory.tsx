// The appearance category of the settings: the theme (at once), the colours, the
// corner radius, the edge routing and the consumption overlay (staged).
import { useTranslation } from 'react-i18next';

import { useThemeStore } from '../shell/theme/themeStore';
import { UiSelect, cx } from '../shell/ui';
import { ColorControl } from './settingsControls';
import { CategoryHeading, Group, SaveFooter } from './settingsRows';
import type { EdgeRoutingMode, UiRadiusPreset } from './settingsStore';
import { StagedSwitch, type StagedCategoryProps } from './stagedSettings';

export function AppearanceCategory({ staged, stage, save, saved }: StagedCategoryProps) {
  const { t } = useTranslation();
  const theme = useThemeStore((s) => s.theme);
  return (
    <>
      <CategoryHeading titleKey="settings.appearance" descKey="settings.appearanceDesc" />
      <Group titleKey="settings.themeMode" descKey="settings.themeModeDesc">
        <div className="flex gap-2">
          {(['light', 'dark'] as const).map((mode) => (
            <button
              key={mode}
              type="button"
              data-testid={`settings-theme-${mode}`}
              aria-pressed={theme === mode}
              className={cx(
                'rounded-[var(--ui-radius-lg)] border px-4 py-1.5 text-[length:var(--text-sm)]',
                theme === mode ? 'border-transparent bg-[var(--accent-primary)] text-white' : 'border-[var(--border-medium)]',
              )}
              onClick={() => useThemeStore.getState().setTheme(mode)}
            >
              {t(mode === 'light' ? 'settings.themeLight' : 'settings.themeDark')}
            </button>
          ))}
        </div>
      </Group>
      <Group titleKey="settings.colorTheme" descKey="settings.colorThemeDesc" collapsible>
        <ColorControl
          titleKey="settings.globalAccentColor"
          descKey="settings.globalAccentColorDesc"
          value={staged.accentColor}
          defaultValue="#8B5CF6"
          onChange={(c) => stage('accentColor', c)}
          testId="settings-accent-color"
        />
        <ColorControl
          titleKey="settings.nodeSelectionColor"
          descKey="settings.nodeSelectionColorDesc"
          value={staged.nodeSelectionColor}
          defaultValue="#3B82F6"
          onChange={(c) => stage('nodeSelectionColor', c)}
          testId="settings-selection-color"
        />
      </Group>
      <Group titleKey="settings.radiusPreset" descKey="settings.radiusPresetDesc">
        <UiSelect value={staged.uiRadiusPreset} onChange={(e) => stage('uiRadiusPreset', e.target.value as UiRadiusPreset)}>
          <option value="none">{t('settings.radiusNone')}</option>
          <option value="default">{t('settings.radiusDefault')}</option>
          <option value="large">{t('settings.radiusLarge')}</option>
        </UiSelect>
      </Group>
      <Group titleKey="settings.edgeRoutingMode" descKey="settings.edgeRoutingModeDesc">
        <UiSelect value={staged.zezazeEdgeRoutingMode} onChange={(e) => stage('zezazeEdgeRoutingMode', e.target.value as EdgeRoutingMode)}>
          <option value="straight">{t('settings.edgeRoutingStraight')}</option>
          <option value="spline">{t('settings.edgeRoutingSpline')}</option>
          <option value="orthogonal">{t('settings.edgeRoutingOrthogonal')}</option>
          <option value="smartOrthogonal">{t('settings.edgeRoutingSmartOrthogonal')}</option>
        </UiSelect>
      </Group>
      <StagedSwitch field="showConsumptionOverlay" staged={staged} stage={stage} />
      <SaveFooter onSave={save} saved={saved} />
    </>
  );
}
