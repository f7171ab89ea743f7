// The appearance category of the settings: the theme (at once), the colours, the
// corner radius, the edge routing and the consumption overlay (staged).
import { useTranslation } from 'react-i18next';

import { useThemeStore } from '../shell/theme/themeStore';
import { UiSelect, cx } from '../shell/ui';
import { ColorControl } from './settingsControls';
import { CategoryHeading, Group, SaveFooter } from './settingsRows';
import type { EdgeRoutingMode, UiRadiusPreset } from '../settingsStore';
import { StagedSwitch, type StagedCategoryProps } from './stagedSettings';

interface Choice<T extends string> {
  value: T;
  labelKey: string;
}

const radiusOptions: readonly Choice<UiRadiusPreset>[] = [
  { value: 'none', labelKey: 'settings.radiusNone' },
  { value: 'default', labelKey: 'settings.radiusDefault' },
  { value: 'large', labelKey: 'settings.radiusLarge' },
];
const edgeRoutingOptions: readonly Choice<EdgeRoutingMode>[] = [
  { value: 'straight', labelKey: 'settings.edgeRoutingStraight' },
  { value: 'spline', labelKey: 'settings.edgeRoutingSpline' },
  { value: 'orthogonal', labelKey: 'settings.edgeRoutingOrthogonal' },
  { value: 'smartOrthogonal', labelKey: 'settings.edgeRoutingSmartOrthogonal' },
];

/** The choice a select answered with, given on only when it is one of the list's. */
function pick<T extends string>(choices: readonly Choice<T>[], value: string, take: (value: T) => void) {
  const chosen = choices.find((c) => c.value === value);
  if (chosen) take(chosen.value);
}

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
        <UiSelect value={staged.uiRadiusPreset} onChange={(e) => pick(radiusOptions, e.target.value, (v) => stage('uiRadiusPreset', v))}>
          {radiusOptions.map((o) => (
            <option key={o.value} value={o.value}>
              {t(o.labelKey)}
            </option>
          ))}
        </UiSelect>
      </Group>
      <Group titleKey="settings.edgeRoutingMode" descKey="settings.edgeRoutingModeDesc">
        <UiSelect value={staged.zezazeEdgeRoutingMode} onChange={(e) => pick(edgeRoutingOptions, e.target.value, (v) => stage('zezazeEdgeRoutingMode', v))}>
          {edgeRoutingOptions.map((o) => (
            <option key={o.value} value={o.value}>
              {t(o.labelKey)}
            </option>
          ))}
        </UiSelect>
      </Group>
      <StagedSwitch field="showConsumptionOverlay" staged={staged} stage={stage} />
      <SaveFooter onSave={save} saved={saved} />
    </>
  );
}
