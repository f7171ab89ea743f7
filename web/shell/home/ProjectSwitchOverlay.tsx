// Covers the window below the title bar while a project opens.
import { Loader2 } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { transitionMs } from '../layout/layoutStore';
import { cx, useMountTransition } from '../ui';

export function ProjectSwitchOverlay({ open }: { open: boolean }) {
  const { t } = useTranslation();
  const { mounted, visible } = useMountTransition(open, transitionMs.overlay);
  if (!mounted) return null;
  return (
    <div
      className="fixed inset-x-0 bottom-0 top-10 z-project-switch flex items-center justify-center bg-[rgb(var(--bg-rgb)/0.97)]"
      aria-busy="true"
      aria-live="polite"
    >
      <div
        className={cx(
          'flex flex-col items-center gap-3 transition-all duration-[120ms]',
          visible ? 'translate-y-0 scale-100 opacity-100 ui-enter-rise' : 'translate-y-1 scale-[0.98] opacity-0',
        )}
      >
        <span className="flex h-12 w-12 items-center justify-center rounded-full bg-[rgb(var(--accent-rgb)/0.14)]">
          <Loader2 size={22} className="animate-spin text-[var(--accent-primary)]" />
        </span>
        <p className="text-[length:var(--text-lg)] font-medium text-[var(--text)]">{t('project.openingProject')}</p>
        <p className="text-[var(--text-muted)]">{t('project.preparingZezaze')}</p>
      </div>
    </div>
  );
}
