// The building blocks of the settings categories: switch rows, groups, category
// headings and the Save footer with its 2-second saved notice.
import { Check } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { UiButton, cx } from '../shell/ui';

export function CategoryHeading({ titleKey, descKey }: { titleKey: string; descKey: string }) {
  const { t } = useTranslation();
  return (
    <div className="mb-3">
      <h2 className="text-lg font-semibold">{t(titleKey)}</h2>
      <p className="text-[length:var(--text-sm)] text-[var(--text-secondary)]">{t(descKey)}</p>
    </div>
  );
}

export function SwitchRow({ titleKey, descKey, checked, onChange, testId }: { titleKey: string; descKey?: string; checked: boolean; onChange: (v: boolean) => void; testId?: string }) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      data-testid={testId}
      className="flex w-full items-center gap-3 rounded-[var(--ui-radius-lg)] px-2 py-2 text-left hover:bg-[var(--bg-secondary)]"
      onClick={() => onChange(!checked)}
    >
      <span className="min-w-0 flex-1">
        <span className="block text-[length:var(--text-sm)] font-medium">{t(titleKey)}</span>
        {descKey ? <span className="block text-[length:var(--text-xs)] text-[var(--text-secondary)]">{t(descKey)}</span> : null}
      </span>
      <span className={cx('relative h-5 w-9 shrink-0 rounded-full transition-colors', checked ? 'bg-[var(--accent-primary)]' : 'bg-[var(--border-strong)]')}>
        <span className={cx('absolute top-0.5 h-4 w-4 rounded-full bg-white transition-all', checked ? 'left-[18px]' : 'left-0.5')} />
      </span>
    </button>
  );
}

export function Group({
  titleKey,
  descKey,
  children,
  collapsible = false,
}: {
  titleKey: string;
  descKey?: string;
  children: ReactNode;
  collapsible?: boolean;
}) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(true);
  const title = <span className="text-[length:var(--text-xs)] font-semibold uppercase tracking-wide text-[var(--text-muted)]">{t(titleKey)}</span>;
  return (
    <section className="mb-4 flex flex-col gap-1">
      {collapsible ? (
        <button type="button" className="text-left" aria-expanded={open} onClick={() => setOpen((v) => !v)}>
          {title}
        </button>
      ) : (
        title
      )}
      {descKey ? <p className="text-[length:var(--text-xs)] text-[var(--text-secondary)]">{t(descKey)}</p> : null}
      {!collapsible || open ? children : null}
    </section>
  );
}

/** The category's Save; `problem` says what it could not save, in place of the saved notice. */
export function SaveFooter({ onSave, saved, problem }: { onSave: () => void; saved: boolean; problem?: string }) {
  const { t } = useTranslation();
  return (
    <div className="sticky bottom-0 flex items-center justify-end gap-2 border-t border-[var(--border-soft)] bg-[var(--bg)] pt-3">
      {problem ? (
        <span role="alert" className="min-w-0 text-[length:var(--text-sm)] text-red-500" data-testid="settings-save-problem">
          {problem}
        </span>
      ) : saved ? (
        <span className="flex items-center gap-1 text-[length:var(--text-sm)] text-emerald-500" data-testid="settings-saved">
          <Check size={14} />
          {t('common.saved')}
        </span>
      ) : null}
      <UiButton size="sm" variant="primary" onClick={onSave} data-testid="settings-save">
        {t('common.save')}
      </UiButton>
    </div>
  );
}
