// The settings window: a category list and the chosen category. Preferences are
// staged and written together by Save; keys, provider settings, theme and
// language take effect at once. Loaded on first use and kept mounted.
import { FlaskConical, HardDrive, Info, KeyRound, Palette, Settings2, Tag } from 'lucide-react';
import { useEffect, useRef, useState, type ComponentType } from 'react';
import { useTranslation } from 'react-i18next';

import { openUrl } from '../shell/host';
import type { SettingsCategory } from '../shell/app/settingsRequest';
import { changeAppLanguage, normalizeLanguage } from '../shell/i18n';
import { useThemeStore } from '../shell/theme/themeStore';
import { UiInput, UiModal, UiSelect, cx } from '../shell/ui';
import { StorageLocationSection } from '../storage';
import { communityGroups, platformLinks, productLinks } from './links';
import { ProvidersCategory } from './ProvidersCategory';
import { CategoryHeading, Group, SaveFooter, SwitchRow } from './settingsRows';
import { useSettingsStore, type EdgeRoutingMode, type SettingsState, type UiRadiusPreset } from './store';

export interface SettingsDialogProps {
  isOpen: boolean;
  onClose: () => void;
  initialCategory?: SettingsCategory;
  onCheckUpdate?: () => Promise<'has-update' | 'failed' | 'up-to-date'>;
}

const categories: { id: SettingsCategory; labelKey: string; icon: ComponentType<{ size?: number }> }[] = [
  { id: 'general', labelKey: 'settings.general', icon: Settings2 },
  { id: 'storage', labelKey: 'settings.storage', icon: HardDrive },
  { id: 'providers', labelKey: 'settings.providers', icon: KeyRound },
  { id: 'appearance', labelKey: 'settings.appearance', icon: Palette },
  { id: 'experimental', labelKey: 'settings.experimental', icon: FlaskConical },
  { id: 'version', labelKey: 'settings.version', icon: Tag },
  { id: 'about', labelKey: 'settings.about', icon: Info },
];

const stagedFields = [
  'useUploadFilenameAsNodeTitle',
  'storyboardGenAutoInferEmptyFrame',
  'storyboardGenKeepStyleConsistent',
  'storyboardGenDisableTextInImage',
  'ignoreAtTagWhenCopyingAndGenerating',
  'uiRadiusPreset',
  'zezazeEdgeRoutingMode',
  'showConsumptionOverlay',
  'snapNodesToGridOnDragEnd',
  'showExperimentalAgentLibraries',
  'agentAutoApprovePaidGeneration',
  'agentMaxSingleGenerationCost',
  'agentMaxCumulativeGenerationCost',
  'nodeSelectionColor',
  'accentColor',
  'autoCheckAppUpdateOnLaunch',
  'enableUpdateDialog',
] as const;
type StagedField = (typeof stagedFields)[number];
type Staged = Pick<SettingsState, StagedField>;

function stagedFromStore(): Staged {
  const s = useSettingsStore.getState();
  return Object.fromEntries(stagedFields.map((f) => [f, s[f]])) as Staged;
}

function saveStaged(staged: Staged): void {
  const s = useSettingsStore.getState() as unknown as Record<string, (value: unknown) => void>;
  for (const field of stagedFields) s[`set${field.charAt(0).toUpperCase()}${field.slice(1)}`]!(staged[field]);
}

export const colorSwatches: readonly { value: string; labelKey: string }[] = [
  { value: '#8B5CF6', labelKey: 'settings.colorViolet' },
  { value: '#6366F1', labelKey: 'settings.colorIndigo' },
  { value: '#3B82F6', labelKey: 'settings.colorSky' },
  { value: '#14B8A6', labelKey: 'settings.colorTeal' },
  { value: '#22C55E', labelKey: 'settings.colorGreen' },
  { value: '#FFD700', labelKey: 'settings.colorGold' },
  { value: '#F59E0B', labelKey: 'settings.colorAmber' },
  { value: '#F97316', labelKey: 'settings.colorCoral' },
  { value: '#DE2910', labelKey: 'settings.colorChinaRed' },
  { value: '#EC4899', labelKey: 'settings.colorRose' },
];

/** What a typed colour becomes: "#" and up to six hex digits, filled with "0"; null when it is no colour. */
export function typedColor(text: string): string | null {
  const match = /^#?([0-9a-fA-F]{1,6})$/.exec(text.trim());
  if (!match) return null;
  return `#${match[1]!.padEnd(6, '0').toUpperCase()}`;
}

/** What a typed cost limit sets: null when cleared, the number when finite and at least 0; undefined leaves it. */
export function typedCostLimit(text: string): number | null | undefined {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const value = Number(trimmed);
  return Number.isFinite(value) && value >= 0 ? value : undefined;
}

const release = {
  version: '2.0.0',
  date: '2026-08-26',
  items: [
    { type: 'added', text: '无限画布上的智能体，可读取和修改画布' },
    { type: 'added', text: '官方服务密钥保存在系统钥匙串中并可检测连接' },
    { type: 'changed', text: '分镜工作台支持分阶段制作和候选结果' },
    { type: 'changed', text: '生成历史和素材库加载更快' },
    { type: 'changed', text: '存储清理先审核再执行' },
  ],
} as const;
const releaseTypeLabel = {
  added: ['settings.releaseItemAdded', 'text-emerald-500'],
  changed: ['settings.releaseItemChanged', 'text-sky-500'],
  fixed: ['settings.releaseItemFixed', 'text-rose-500'],
} as const;

type UpdateStatus = '' | 'checking' | 'has-update' | 'up-to-date' | 'failed';

function ColorControl({
  titleKey,
  descKey,
  value,
  defaultValue,
  onChange,
  testId,
}: {
  titleKey: string;
  descKey: string;
  value: string;
  defaultValue: string;
  onChange: (color: string) => void;
  testId: string;
}) {
  const { t } = useTranslation();
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  return (
    <div className="flex flex-col gap-1.5 py-1">
      <div>
        <div className="text-[length:var(--text-sm)] font-medium">{t(titleKey)}</div>
        <div className="text-[length:var(--text-xs)] text-[var(--text-secondary)]">{t(descKey)}</div>
      </div>
      <div className="flex flex-wrap items-center gap-1.5">
        {colorSwatches.map((swatch) => (
          <button
            key={swatch.value}
            type="button"
            aria-label={t(swatch.labelKey)}
            data-tooltip={t(swatch.labelKey)}
            className={cx('h-5 w-5 rounded-full', swatch.value === value.toUpperCase() ? 'scale-125 ring-2 ring-[var(--text)] ring-offset-1' : '')}
            style={{ background: swatch.value }}
            onClick={() => onChange(swatch.value)}
          />
        ))}
        <input type="color" className="h-6 w-8" value={value.toLowerCase()} onChange={(e) => onChange(e.target.value.toUpperCase())} />
        <div className="w-24">
          <UiInput
            className="h-7 text-[length:var(--text-sm)]"
            maxLength={7}
            value={text}
            data-testid={testId}
            onChange={(e) => {
              setText(e.target.value);
              const color = typedColor(e.target.value);
              if (color) onChange(color);
            }}
          />
        </div>
        <button
          type="button"
          className="text-[length:var(--text-xs)] text-[var(--accent-primary)] disabled:opacity-40"
          disabled={value.toUpperCase() === defaultValue}
          onClick={() => onChange(defaultValue)}
        >
          {t('settings.resetToDefault')}
        </button>
      </div>
    </div>
  );
}

function CostField({ labelKey, descKey, placeholderKey, value, onChange }: { labelKey: string; descKey: string; placeholderKey: string; value: number | null; onChange: (v: number | null) => void }) {
  const { t } = useTranslation();
  const [text, setText] = useState(value === null ? '' : String(value));
  useEffect(() => setText(value === null ? '' : String(value)), [value]);
  return (
    <label className="flex items-center gap-3 px-2 py-1">
      <span className="min-w-0 flex-1">
        <span className="block text-[length:var(--text-sm)] font-medium">{t(labelKey)}</span>
        <span className="block text-[length:var(--text-xs)] text-[var(--text-secondary)]">{t(descKey)}</span>
      </span>
      <div className="w-32 shrink-0">
        <UiInput
          type="number"
          min={0}
          step={0.01}
          inputMode="decimal"
          className="h-8 text-[length:var(--text-sm)]"
          placeholder={t(placeholderKey)}
          value={text}
          onChange={(e) => {
            setText(e.target.value);
            const next = typedCostLimit(e.target.value);
            if (next !== undefined) onChange(next);
          }}
        />
      </div>
    </label>
  );
}

export default function SettingsDialog({ isOpen, onClose, initialCategory = 'general', onCheckUpdate }: SettingsDialogProps) {
  const { t, i18n } = useTranslation();
  const isHydrated = useSettingsStore((s) => s.isHydrated);
  const theme = useThemeStore((s) => s.theme);
  const [category, setCategory] = useState<SettingsCategory>(initialCategory);
  const [staged, setStaged] = useState<Staged>(stagedFromStore);
  const [updateStatus, setUpdateStatus] = useState<UpdateStatus>('');
  const [saved, setSaved] = useState(false);
  const [copied, setCopied] = useState<string | null>(null);
  const savedTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  useEffect(() => {
    if (isOpen) setCategory(initialCategory);
  }, [isOpen, initialCategory]);
  // Each opening shows the stored values again: unsaved changes of an earlier opening are gone.
  useEffect(() => {
    if (!isOpen || !isHydrated) return;
    setStaged(stagedFromStore());
    setUpdateStatus('');
  }, [isOpen, isHydrated]);
  useEffect(() => () => clearTimeout(savedTimer.current), []);

  const stage = <K extends StagedField>(field: K, value: Staged[K]) => setStaged((s) => ({ ...s, [field]: value }));
  const save = () => {
    saveStaged(staged);
    setStaged(stagedFromStore());
    setSaved(true);
    clearTimeout(savedTimer.current);
    savedTimer.current = setTimeout(() => setSaved(false), 2000);
  };
  const language = normalizeLanguage(i18n.language);

  const checkUpdate = async () => {
    if (!onCheckUpdate) return;
    setUpdateStatus('checking');
    setUpdateStatus(await onCheckUpdate().catch(() => 'failed' as const));
  };
  const copyGroup = async (group: string) => {
    try {
      await navigator.clipboard.writeText(group);
      setCopied(group);
      setTimeout(() => setCopied((c) => (c === group ? null : c)), 2000);
    } catch {
      // A failed copy shows nothing.
    }
  };

  const switchRow = (field: StagedField & keyof typeof switchKeys) => (
    <SwitchRow
      key={field}
      titleKey={switchKeys[field][0]}
      descKey={switchKeys[field][1]}
      checked={staged[field] as boolean}
      onChange={(v) => stage(field, v as never)}
      testId={`settings-switch-${field}`}
    />
  );

  let content;
  switch (category) {
    case 'general':
      content = (
        <>
          <CategoryHeading titleKey="settings.general" descKey="settings.generalDesc" />
          <Group titleKey="settings.generalOptions">
            {switchRow('ignoreAtTagWhenCopyingAndGenerating')}
            {switchRow('useUploadFilenameAsNodeTitle')}
            {switchRow('snapNodesToGridOnDragEnd')}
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
            {switchRow('agentAutoApprovePaidGeneration')}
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
            {switchRow('storyboardGenAutoInferEmptyFrame')}
            {switchRow('storyboardGenKeepStyleConsistent')}
            {switchRow('storyboardGenDisableTextInImage')}
          </Group>
          <SaveFooter onSave={save} saved={saved} />
        </>
      );
      break;
    case 'storage':
      content = (
        <>
          <CategoryHeading titleKey="settings.storage" descKey="settings.storageDesc" />
          <StorageLocationSection />
        </>
      );
      break;
    case 'providers':
      content = <ProvidersCategory onSave={save} saved={saved} />;
      break;
    case 'appearance':
      content = (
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
          {switchRow('showConsumptionOverlay')}
          <SaveFooter onSave={save} saved={saved} />
        </>
      );
      break;
    case 'experimental':
      content = (
        <>
          <CategoryHeading titleKey="settings.experimental" descKey="settings.experimentalDesc" />
          {switchRow('showExperimentalAgentLibraries')}
          <SaveFooter onSave={save} saved={saved} />
        </>
      );
      break;
    case 'version':
      content = (
        <>
          <CategoryHeading titleKey="settings.version" descKey="settings.versionDesc" />
          <Group titleKey="settings.currentVersionTitle">
            <div className="flex items-center gap-2 text-[length:var(--text-sm)]">
              <span className="rounded-full bg-[rgb(var(--accent-rgb)/0.15)] px-2 text-[var(--accent-primary)]">v{release.version}</span>
              <span className="text-[var(--text-secondary)]">{t('settings.latestReleaseDate', { date: release.date })}</span>
            </div>
          </Group>
          <Group titleKey="settings.latestReleaseTitle" descKey="settings.latestReleaseDesc">
            {(release.items as readonly unknown[]).length === 0 ? <div>{t('settings.latestReleaseEmpty')}</div> : null}
            {release.items.slice(0, 5).map((item) => (
              <div key={item.text} className="flex gap-2 text-[length:var(--text-sm)]">
                <span className={cx('shrink-0 font-medium', releaseTypeLabel[item.type][1])}>{t(releaseTypeLabel[item.type][0])}</span>
                <span>{item.text}</span>
              </div>
            ))}
          </Group>
          <Group titleKey="settings.updateSettings" descKey="settings.updateSettingsDesc">
            {switchRow('autoCheckAppUpdateOnLaunch')}
            {switchRow('enableUpdateDialog')}
            <button
              type="button"
              className="self-start rounded-[var(--ui-radius-lg)] border border-[var(--border-medium)] px-3 py-1 text-[length:var(--text-sm)] disabled:opacity-50"
              disabled={updateStatus === 'checking'}
              onClick={() => void checkUpdate()}
            >
              {updateStatus === 'checking' ? t('settings.checkingUpdate') : t('settings.checkUpdateNow')}
            </button>
            {updateStatus ? (
              <div className="text-[length:var(--text-sm)] text-[var(--text-secondary)]">
                {t(
                  {
                    checking: 'settings.checkingUpdate',
                    'has-update': 'settings.checkUpdateHasUpdate',
                    'up-to-date': 'settings.checkUpdateUpToDate',
                    failed: 'settings.checkUpdateFailed',
                  }[updateStatus],
                )}
              </div>
            ) : null}
          </Group>
        </>
      );
      break;
    case 'about':
      content = (
        <>
          <CategoryHeading titleKey="settings.about" descKey="settings.aboutDesc" />
          <div className="mb-3 flex items-center gap-3">
            <img src="/app-icon.png" alt="" className="h-12 w-12 rounded-xl" />
            <div>
              <button type="button" className="text-lg font-semibold" onClick={() => void openUrl(productLinks.website)}>
                {t('settings.aboutAppName')}
              </button>
              <p className="text-[length:var(--text-sm)] text-[var(--text-secondary)]">{t('settings.aboutIntro')}</p>
            </div>
          </div>
          <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-2 text-[length:var(--text-sm)]">
            <dt>{t('settings.aboutOfficialSiteLabel')}</dt>
            <dd>
              <button type="button" className="text-[var(--accent-primary)]" onClick={() => void openUrl(productLinks.website)}>
                {t('settings.aboutOfficialSite')}
              </button>
            </dd>
            <dt>{t('settings.aboutQuorinAiLabel')}</dt>
            <dd>
              <button type="button" className="text-[var(--accent-primary)]" onClick={() => void openUrl(platformLinks.keys)}>
                {t('settings.aboutQuorinAi')}
              </button>
            </dd>
            <dt>{t('settings.aboutAuthorLabel')}</dt>
            <dd>
              <button type="button" className="text-[var(--accent-primary)]" onClick={() => void openUrl(productLinks.developer)}>
                {t('settings.aboutAuthor')}
              </button>
            </dd>
            <dt>{t('settings.aboutQqGroupLabel')}</dt>
            <dd className="flex flex-wrap gap-2">
              {communityGroups.map((group) => (
                <span key={group} className="flex items-center gap-1">
                  <button type="button" className="text-[var(--accent-primary)]" onClick={() => void copyGroup(group)}>
                    {group}
                  </button>
                  {copied === group ? <span className="text-emerald-500">{t('settings.aboutQqGroupCopySuccess')}</span> : null}
                </span>
              ))}
            </dd>
          </dl>
          <p className="mt-4 text-[length:var(--text-xs)] text-[var(--text-muted)]">{t('settings.aboutFfmpegLicense')}</p>
        </>
      );
      break;
    default:
      content = null;
  }

  return (
    <UiModal isOpen={isOpen} onClose={onClose} widthClassName="w-[min(96vw,720px)]" containerClassName="p-0">
      {/* The window is min(90vh, 540px) high with the card's 20 px padding inside it. */}
      <div className="flex h-[calc(min(90vh,540px)-40px)]" data-testid="settings-dialog" data-category={category}>
        <nav className="flex w-[130px] shrink-0 flex-col gap-0.5 border-r border-[var(--border-soft)] pr-2">
          <div className="mb-2 px-2 font-semibold">{t('settings.title')}</div>
          {categories.map(({ id, labelKey, icon: Icon }) => (
            <button
              key={id}
              type="button"
              data-testid={`settings-category-${id}`}
              aria-current={category === id}
              className={cx(
                'flex items-center gap-2 rounded-[var(--ui-radius-md)] px-2 py-1.5 text-left text-[length:var(--text-sm)]',
                category === id ? 'bg-[var(--bg-secondary)] font-medium' : 'text-[var(--text-secondary)]',
              )}
              onClick={() => setCategory(id)}
            >
              <Icon size={14} />
              <span className="flex-1">{t(labelKey)}</span>
              {category === id ? <span className="h-1.5 w-1.5 rounded-full bg-[var(--accent-primary)]" /> : null}
            </button>
          ))}
        </nav>
        <div className="min-w-0 flex-1 overflow-y-auto pl-4">{content}</div>
      </div>
    </UiModal>
  );
}

const switchKeys = {
  ignoreAtTagWhenCopyingAndGenerating: ['settings.ignoreAtTagWhenCopyingAndGenerating', 'settings.ignoreAtTagWhenCopyingAndGeneratingDesc'],
  useUploadFilenameAsNodeTitle: ['settings.useUploadFilenameAsNodeTitle', 'settings.useUploadFilenameAsNodeTitleDesc'],
  snapNodesToGridOnDragEnd: ['settings.snapNodesToGridOnDragEnd', 'settings.snapNodesToGridOnDragEndDesc'],
  agentAutoApprovePaidGeneration: ['settings.agentAutoApprovePaidGeneration', 'settings.agentAutoApprovePaidGenerationDesc'],
  storyboardGenAutoInferEmptyFrame: ['settings.storyboardGenAutoInferEmptyFrame', 'settings.storyboardGenAutoInferEmptyFrameDesc'],
  storyboardGenKeepStyleConsistent: ['settings.storyboardGenKeepStyleConsistent', 'settings.storyboardGenKeepStyleConsistentDesc'],
  storyboardGenDisableTextInImage: ['settings.storyboardGenDisableTextInImage', 'settings.storyboardGenDisableTextInImageDesc'],
  showConsumptionOverlay: ['settings.showConsumptionOverlay', 'settings.showConsumptionOverlayDesc'],
  showExperimentalAgentLibraries: ['settings.showExperimentalAgentLibraries', 'settings.showExperimentalAgentLibrariesDesc'],
  autoCheckAppUpdateOnLaunch: ['settings.autoCheckUpdateOnLaunch', 'settings.autoCheckUpdateOnLaunchDesc'],
  enableUpdateDialog: ['settings.enableUpdateDialog', 'settings.enableUpdateDialogDesc'],
} as const;

