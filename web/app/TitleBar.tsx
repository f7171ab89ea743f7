// The window's own title bar: drag area, title, balance, and the window
// buttons (at the right; macOS-style dots at the left on macOS).
import { AlertTriangle, ArrowLeft, Copy, Minus, Square, X } from 'lucide-react';
import type { MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';

import { isMacPlatform } from '../shell/app/platform';
import { normalizeLanguage } from '../shell/i18n';
import { BalanceIndicator } from '../library';
import { storeFailureText, useProjectStore, useSaveStatusStore } from '../zezaze';
import { shouldStartWindowDrag } from '../shell/titlebar/drag';
import { UiCutText } from '../shell/ui';
import { useWindowControls } from '../shell/titlebar/useWindowControls';

export interface TitleBarProps {
  showBack: boolean;
  onBack?: () => void;
}

const winButtonShape = 'inline-flex h-11 w-11 items-center justify-center text-[var(--text-secondary)] transition-colors';
const winButton = `${winButtonShape} hover:bg-[var(--bg-tertiary)]`;
// Its own hover only: with the grey one beside it, whichever the style sheet writes last would win.
const closeButton = `${winButtonShape} hover:bg-[#e81123] hover:text-white`;

export function TitleBar({ showBack, onBack }: TitleBarProps) {
  const { t, i18n } = useTranslation();
  const projectName = useProjectStore((s) => (s.currentProjectId ? (s.currentProject?.name ?? '') : ''));
  const currentId = useProjectStore((s) => s.currentProjectId);
  const saveFailure = useSaveStatusStore((s) => (currentId ? s.failed[currentId] : undefined));
  const saveHint = saveFailure === undefined ? '' : t('project.saveFailedHint', { message: storeFailureText(saveFailure, t) });
  const controls = useWindowControls();
  const mac = isMacPlatform();
  const chinese = normalizeLanguage(i18n.language) === 'zh';

  const onMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    if (controls.inHost && shouldStartWindowDrag(event.target, event.button)) controls.startDragging();
  };

  const macButtons = controls.inHost && mac && (
    <div data-no-drag="true" className="group flex items-center gap-2 pl-4" data-testid="window-controls">
      {[
        { label: 'titleBar.close', color: '#e24b41', action: () => void controls.close(), icon: <X size={8} /> },
        { label: 'titleBar.minimize', color: '#e1a73e', action: controls.minimize, icon: <Minus size={8} /> },
        { label: 'titleBar.maximize', color: '#2dac2f', action: controls.toggleMaximize, icon: <Square size={7} /> },
      ].map((b) => (
        <button
          key={b.label}
          type="button"
          aria-label={t(b.label)}
          onClick={b.action}
          className="flex h-3 w-3 items-center justify-center rounded-full text-black/60"
          style={{ background: b.color }}
        >
          <span className="opacity-0 group-hover:opacity-100">{b.icon}</span>
        </button>
      ))}
    </div>
  );

  const rightButtons = controls.inHost && !mac && (
    <div data-no-drag="true" className="flex items-center" data-testid="window-controls">
      <span className="mx-1 h-5 w-px bg-[var(--border-soft)]" />
      <button type="button" className={winButton} data-tooltip={t('titleBar.minimize')} aria-label={t('titleBar.minimize')} onClick={controls.minimize} data-testid="window-minimize">
        <Minus size={16} />
      </button>
      <button
        type="button"
        className={winButton}
        data-tooltip={t('titleBar.maximize')}
        aria-label={t('titleBar.maximize')}
        onClick={controls.toggleMaximize}
        data-testid="window-maximize"
        data-maximized={controls.isMaximized}
      >
        {controls.isMaximized ? <Copy size={14} /> : <Square size={14} />}
      </button>
      <button
        type="button"
        className={closeButton}
        data-tooltip={t('titleBar.close')}
        aria-label={t('titleBar.close')}
        onClick={() => void controls.close()}
        data-testid="window-close"
      >
        <X size={16} />
      </button>
    </div>
  );

  return (
    <div
      className="relative z-title-bar flex h-11 w-full shrink-0 select-none items-center border-b border-[var(--border-soft)] bg-[linear-gradient(90deg,var(--surface),var(--surface-secondary))] shadow-[var(--shadow-xs)]"
      onMouseDown={onMouseDown}
      data-testid="title-bar"
    >
      {macButtons}
      {showBack ? (
        <div data-no-drag="true" className="pl-2">
          <button
            type="button"
            className="inline-flex h-8 w-8 items-center justify-center rounded-[var(--ui-radius-lg)] text-[var(--text-secondary)] hover:bg-[var(--bg-tertiary)]"
            data-tooltip={t('titleBar.back')}
            aria-label={t('titleBar.back')}
            onClick={onBack}
            data-testid="title-back"
          >
            <ArrowLeft size={16} />
          </button>
        </div>
      ) : null}
      <div className="flex min-w-0 flex-1 items-baseline gap-2 px-4" data-testid="title-text">
        <UiCutText text={projectName ? `${projectName} - ${t('app.title')}` : t('app.title')} className="font-semibold text-[var(--text)]" />
        {!chinese && !projectName ? (
          <span className="truncate text-[length:var(--text-xs)] text-[var(--text-muted)]">{t('app.subtitle')}</span>
        ) : null}
      </div>
      <div className="flex items-center gap-2 pr-1" data-no-drag="true">
        {projectName && saveFailure !== undefined ? (
          <span
            role="alert"
            className="inline-flex max-w-[420px] items-center gap-1.5 rounded-full bg-[rgb(239_68_68)] px-3 py-1 text-[length:var(--text-xs)] font-semibold text-white"
            data-tooltip={saveHint}
            title={saveHint}
            data-testid="save-failed"
          >
            <AlertTriangle size={13} className="shrink-0" />
            <span className="truncate">{t('project.saveFailed')}</span>
          </span>
        ) : null}
        <BalanceIndicator />
      </div>
      {rightButtons}
    </div>
  );
}
