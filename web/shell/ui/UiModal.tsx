// The kit's modal: below the title bar (which stays usable), a dimmed backdrop
// that closes it, and a card that fades and rises in. It is drawn into the
// document body in the dialog layer, above the rail and every side panel,
// whatever component opens it (opened from a menu or a popover, in theirs). Escape closes the topmost open overlay, as a
// click beside it would. The backdrop is not blurred: a blur over a moving
// page is drawn again every frame. Only the fade and the rise move: a card's
// size is laid out at once, never animated.
import { X } from 'lucide-react';
import { useEffect, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { holdBackgroundForModal } from '../theme/backgroundRest';
import { UiIconButton } from './buttons';
import { cx } from './cx';
import { UiCard } from './fields';
import { keepClicksInOverlay, overlayLayerClass, OverlayPortal, useDialogLayer, useOverlayEscape } from './overlayLayer';
import { useMountTransition } from './useMountTransition';

export interface UiModalProps {
  isOpen: boolean;
  title?: ReactNode;
  onClose: () => void;
  children?: ReactNode;
  footer?: ReactNode;
  widthClassName?: string;
  containerClassName?: string;
  /** Closes on the mouse-down beside the card instead of on the click. */
  closeOnMouseDown?: boolean;
}

export function UiModal({
  isOpen,
  title,
  onClose,
  children,
  footer,
  widthClassName = 'w-[480px]',
  containerClassName,
  closeOnMouseDown = false,
}: UiModalProps) {
  const { t } = useTranslation();
  const { mounted, visible } = useMountTransition(isOpen);
  const layer = useDialogLayer();
  useOverlayEscape(isOpen, onClose);
  useEffect(() => (isOpen ? holdBackgroundForModal() : undefined), [isOpen]);
  if (!mounted) return null;
  return (
    <OverlayPortal layer={layer}>
      <div
        className={cx('fixed inset-x-0 bottom-0 top-10 flex items-center justify-center', overlayLayerClass[layer], containerClassName)}
        role="dialog"
        aria-modal="true"
        {...keepClicksInOverlay}
      >
        <div
          data-testid="ui-modal-backdrop"
          className={cx(
            'absolute inset-0 bg-[var(--overlay-backdrop)] transition-opacity duration-[180ms]',
            visible ? 'opacity-100 ui-enter-fade' : 'opacity-0',
          )}
          onMouseDown={closeOnMouseDown ? onClose : undefined}
          onClick={closeOnMouseDown ? undefined : onClose}
        />
        <UiCard
          data-testid="ui-modal-card"
          className={cx(
            'relative max-h-[calc(100%-32px)] max-w-[calc(100%-32px)] flex flex-col shadow-[var(--shadow-xl)] outline outline-1 outline-[var(--border-soft)] transition-[opacity,transform] duration-[180ms] transition-smooth',
            widthClassName,
            visible ? 'opacity-100 translate-y-0 scale-100 ui-enter-rise' : 'opacity-0 translate-y-4 scale-[0.97]',
          )}
        >
          {/* Without a title there is no header band: the close button sits in the card's top right corner. */}
          {title ? (
            <div className="flex items-center justify-between gap-3 px-5 pt-4">
              <h2 className="text-[length:var(--text-xl)] font-semibold text-[var(--text)]">{title}</h2>
              <UiIconButton className="!h-8 !w-8" onClick={onClose} data-tooltip={t('common.close')} aria-label={t('common.close')}>
                <X size={16} />
              </UiIconButton>
            </div>
          ) : (
            <UiIconButton className="!absolute right-3 top-3 z-10 !h-8 !w-8" onClick={onClose} data-tooltip={t('common.close')} aria-label={t('common.close')}>
              <X size={16} />
            </UiIconButton>
          )}
          <div className="min-h-0 flex-1 overflow-auto p-5 ui-scrollbar">{children}</div>
          {footer ? (
            <div className="flex items-center justify-end gap-2 border-t border-[var(--border-soft)] px-5 py-3">{footer}</div>
          ) : null}
        </UiCard>
      </div>
    </OverlayPortal>
  );
}
