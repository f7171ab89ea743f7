// The keyboard shortcut reference: six sections of keys and what they do,
// opened and closed by the shell's shortcut-help window events.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { dispatchWindowEvent, onWindowEvent, shellEvents } from '../../shell/app/windowEvents';
import { UiModal } from '../../shell/ui';

export const shortcutSections: readonly { category: string; rows: readonly [keys: string, name: string][] }[] = [
  {
    category: 'canvas',
    rows: [
      ['Ctrl+Z / ⌘Z', 'undo'],
      ['Ctrl+Y / ⌘Y', 'redo'],
      ['Ctrl+C / ⌘C', 'copy'],
      ['Ctrl+V / ⌘V', 'paste'],
      ['Ctrl+G / ⌘G', 'group'],
      ['Ctrl+S / ⌘S', 'save'],
      ['Ctrl+A / ⌘A', 'selectAll'],
      ['Ctrl+D / ⌘D', 'duplicate'],
      ['Delete / Backspace', 'delete'],
      ['Z', 'focusZoom'],
      ['X', 'fitAll'],
      ['Alt + Drag', 'altDuplicate'],
    ],
  },
  {
    category: 'align',
    rows: [
      ['Ctrl+Shift+L', 'alignLeft'],
      ['Ctrl+Shift+R', 'alignRight'],
      ['Ctrl+Shift+T', 'alignTop'],
      ['Ctrl+Shift+B', 'alignBottom'],
      ['Ctrl+Shift+E', 'alignCenterH'],
      ['Ctrl+Shift+V', 'alignCenterV'],
      ['Ctrl+Shift+H', 'distributeH'],
      ['Ctrl+Shift+J', 'distributeV'],
    ],
  },
  { category: 'generate', rows: [['Ctrl+Enter / ⌘Enter', 'triggerGenerate']] },
  {
    category: 'viewer',
    rows: [
      ['← / →', 'viewerNavigate'],
      ['Escape', 'viewerClose'],
    ],
  },
  {
    category: 'annotate',
    rows: [
      ['Ctrl+Z / ⌘Z', 'annotateUndo'],
      ['Ctrl+Y / ⌘Y', 'annotateRedo'],
      ['Delete / Backspace', 'annotateDelete'],
      ['Ctrl+Enter / ⌘Enter', 'annotateSubmit'],
    ],
  },
  { category: 'global', rows: [['Ctrl+N / ⌘N', 'newProject']] },
];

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
