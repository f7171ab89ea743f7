// The keyboard shortcut reference: the shortcut table's six sections of keys and
// what they do, opened and closed by the shell's shortcut-help window events.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { dispatchWindowEvent, onWindowEvent, shellEvents } from '../../shell/app/windowEvents';
import { UiModal } from '../../shell/ui';
import { shortcutSections } from '../view/shortcuts';

export function ShortcutHelpDialog() {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  useEffect(() => {
    const stopOpen = onWindowEvent(shellEvents.openShortcutHelp, () => {
      dispatchWindowEvent(shellEvents.closeSettingsDialog);
      setOpen(true);
    });
    const stopClose = onWindowEvent(shellEvents.closeShortcutHelp, () => setOpen(false));
    return () => {
      stopOpen();
      stopClose();
    };
  }, []);
  return (
    <UiModal isOpen={open} onClose={() => setOpen(false)} title={t('zezaze.shortcuts.dialogTitle')} widthClassName="w-[540px]">
      <div className="flex flex-col gap-4" data-testid="shortcut-help">
        {shortcutSections.map((section) => (
          <section key={section.category}>
            <h3 className="mb-1.5 text-[length:var(--text-sm)] font-semibold text-[var(--text-secondary)]">{t(`zezaze.shortcuts.category.${section.category}`)}</h3>
            {section.rows.map(([keys, name]) => (
              <div key={`${keys}-${name}`} className="flex items-center justify-between py-1 text-[length:var(--text-sm)]">
                <span className="text-[var(--text)]">{t(`zezaze.shortcuts.${name}`)}</span>
                <kbd className="rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] bg-[var(--bg-secondary)] px-2 py-0.5 font-mono text-[11px] text-[var(--text-secondary)]">{keys}</kbd>
              </div>
            ))}
          </section>
        ))}
        <p className="text-[length:var(--text-xs)] text-[var(--text-muted)]">{t('zezaze.shortcuts.hint.platformNote')}</p>
      </div>
    </UiModal>
  );
}
