// The settings window: a category list and the chosen category. Preferences are
// staged and written together by Save; keys, provider settings, theme and
// language take effect at once. Loaded on first use and kept mounted.
import { FlaskConical, HardDrive, Info, KeyRound, Palette, Settings2, Tag } from 'lucide-react';
import { useEffect, useState, type ComponentType } from 'react';
import { useTranslation } from 'react-i18next';

import type { SettingsCategory } from '../shell/app/settingsRequest';
import { UiModal, cx } from '../shell/ui';
import { StorageLocationSection } from '../storage';
import { AboutCategory, useCopiedGroup } from './AboutCategory';
import { AppearanceCategory } from './AppearanceCategory';
import { GeneralCategory } from './GeneralCategory';
import { ProvidersCategory } from './ProvidersCategory';
import { CategoryHeading, SaveFooter } from './settingsRows';
import { StagedSwitch, useStagedSettings } from './stagedSettings';
import { useUpdateCheck, VersionCategory, type UpdateCheckAnswer } from './VersionCategory';

export interface SettingsDialogProps {
  isOpen: boolean;
  onClose: () => void;
  initialCategory?: SettingsCategory;
  onCheckUpdate?: () => Promise<UpdateCheckAnswer>;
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

export default function SettingsDialog({ isOpen, onClose, initialCategory = 'general', onCheckUpdate }: SettingsDialogProps) {
  const { t } = useTranslation();
  const [category, setCategory] = useState<SettingsCategory>(initialCategory);
  useEffect(() => {
    if (isOpen) setCategory(initialCategory);
  }, [isOpen, initialCategory]);
  const staging = useStagedSettings(isOpen);
  const updateCheck = useUpdateCheck(isOpen, onCheckUpdate);
  const copiedGroup = useCopiedGroup();
  const { staged, stage, save, saved } = staging;

  let content;
  switch (category) {
    case 'general':
      content = <GeneralCategory {...staging} />;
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
      content = <AppearanceCategory {...staging} />;
      break;
    case 'experimental':
      content = (
        <>
          <CategoryHeading titleKey="settings.experimental" descKey="settings.experimentalDesc" />
          <StagedSwitch field="showExperimentalAgentLibraries" staged={staged} stage={stage} />
          <SaveFooter onSave={save} saved={saved} />
        </>
      );
      break;
    case 'version':
      content = <VersionCategory staged={staged} stage={stage} updateCheck={updateCheck} />;
      break;
    case 'about':
      content = <AboutCategory {...copiedGroup} />;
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
