// The about category of the settings: the application, its links and the
// community groups (a click copies a group's number).
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { openUrl } from '../shell/host';
import { communityGroups, platformLinks, productLinks } from './links';
import { CategoryHeading } from './settingsRows';

/** How long "copied" shows beside a group. */
const copiedNoticeMs = 2000;

/** The group copied last, for a short while; kept while the dialog is open, as the user moves between categories. */
export function useCopiedGroup() {
  const [copied, setCopied] = useState<string | null>(null);
  const copyGroup = async (group: string) => {
    try {
      await navigator.clipboard.writeText(group);
      setCopied(group);
      setTimeout(() => setCopied((c) => (c === group ? null : c)), copiedNoticeMs);
    } catch {
      // A failed copy shows nothing.
    }
  };
  return { copied, copyGroup };
}

export function AboutCategory({ copied, copyGroup }: ReturnType<typeof useCopiedGroup>) {
  const { t } = useTranslation();
  return (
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
}
