// The version category of the settings: this release and its notes, the update
// preferences and the manual update check.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { cx } from '../shell/ui';
import { CategoryHeading, Group } from './settingsRows';
import { useSettingsStore } from '../settingsStore';
import { StagedSwitch, type StagedCategoryProps } from './stagedSettings';

interface ReleaseNotes {
  version: string;
  date: string;
  items: readonly { type: keyof typeof releaseTypeLabel; text: string }[];
}

const releaseTypeLabel = {
  added: ['settings.releaseItemAdded', 'text-emerald-500'],
  changed: ['settings.releaseItemChanged', 'text-sky-500'],
  fixed: ['settings.releaseItemFixed', 'text-rose-500'],
} as const;

const release: ReleaseNotes = {
  version: '2.0.0',
  date: '2026-08-26',
  items: [
    { type: 'added', text: '无限画布上的智能体，可读取和修改画布' },
    { type: 'added', text: '官方服务密钥保存在系统钥匙串中并可检测连接' },
    { type: 'changed', text: '分镜工作台支持分阶段制作和候选结果' },
    { type: 'changed', text: '生成历史和素材库加载更快' },
    { type: 'changed', text: '存储清理先审核再执行' },
  ],
};

export type UpdateCheckAnswer = 'has-update' | 'failed' | 'up-to-date';
type UpdateStatus = '' | 'checking' | UpdateCheckAnswer;

/** The manual check's status: kept while the dialog is open, cleared at each opening. */
export function useUpdateCheck(isOpen: boolean, onCheckUpdate: (() => Promise<UpdateCheckAnswer>) | undefined) {
  const isHydrated = useSettingsStore((s) => s.isHydrated);
  const [status, setStatus] = useState<UpdateStatus>('');
  useEffect(() => {
    if (isOpen && isHydrated) setStatus('');
  }, [isOpen, isHydrated]);
  const check = async () => {
    if (!onCheckUpdate) return;
    setStatus('checking');
    setStatus(await onCheckUpdate().catch(() => 'failed' as const));
  };
  return { status, check };
}

export function VersionCategory({ staged, stage, updateCheck }: Pick<StagedCategoryProps, 'staged' | 'stage'> & { updateCheck: ReturnType<typeof useUpdateCheck> }) {
  const { t } = useTranslation();
  const updateStatus = updateCheck.status;
  return (
    <>
      <CategoryHeading titleKey="settings.version" descKey="settings.versionDesc" />
      <Group titleKey="settings.currentVersionTitle">
        <div className="flex items-center gap-2 text-[length:var(--text-sm)]">
          <span className="rounded-full bg-[rgb(var(--accent-rgb)/0.15)] px-2 text-[var(--accent-primary)]">v{release.version}</span>
          <span className="text-[var(--text-secondary)]">{t('settings.latestReleaseDate', { date: release.date })}</span>
        </div>
      </Group>
      <Group titleKey="settings.latestReleaseTitle" descKey="settings.latestReleaseDesc">
        {release.items.length === 0 ? <div>{t('settings.latestReleaseEmpty')}</div> : null}
        {release.items.slice(0, 5).map((item) => (
          <div key={item.text} className="flex gap-2 text-[length:var(--text-sm)]">
            <span className={cx('shrink-0 font-medium', releaseTypeLabel[item.type][1])}>{t(releaseTypeLabel[item.type][0])}</span>
            <span>{item.text}</span>
          </div>
        ))}
      </Group>
      <Group titleKey="settings.updateSettings" descKey="settings.updateSettingsDesc">
        <StagedSwitch field="autoCheckAppUpdateOnLaunch" staged={staged} stage={stage} />
        <StagedSwitch field="enableUpdateDialog" staged={staged} stage={stage} />
        <button
          type="button"
          className="self-start rounded-[var(--ui-radius-lg)] border border-[var(--border-medium)] px-3 py-1 text-[length:var(--text-sm)] disabled:opacity-50"
          disabled={updateStatus === 'checking'}
          onClick={() => void updateCheck.check()}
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
}
