// The interface's confirmation dialog: a warning, a message and a red confirm
// button. Confirming awaits the action and then closes; a failed action is
// logged and the dialog stays open.
import { AlertTriangle } from 'lucide-react';
import type { ReactNode } from 'react';

import { UiButton } from './buttons';
import { UiModal } from './UiModal';

export interface ConfirmDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onConfirm: () => unknown;
  title?: string;
  message?: string;
  confirmText?: string;
  cancelText?: string;
  loadingText?: string;
  isLoading?: boolean;
  /** A stacking level of its own for the whole dialog, as a class; without one it lies in the dialog layer, above its opener. */
  overlayClassName?: string;
  compact?: boolean;
  /** Extra content under the message. */
  children?: ReactNode;
}

export function ConfirmDialog({
  isOpen,
  onClose,
  onConfirm,
  title = '确认操作',
  message = '确定要继续吗？',
  confirmText = '确定',
  cancelText = '取消',
  loadingText = '处理中...',
  isLoading = false,
  overlayClassName,
  compact = false,
  children,
}: ConfirmDialogProps) {
  const confirm = async () => {
    try {
      await onConfirm();
      onClose();
    } catch (error) {
      console.error('Confirm action failed:', error);
    }
  };
  return (
    <UiModal
      isOpen={isOpen}
      onClose={onClose}
      containerClassName={overlayClassName}
      widthClassName={compact ? 'w-[360px]' : 'w-[420px]'}
      title={
        <span className="flex items-center gap-2">
          <AlertTriangle size={18} className="text-[rgb(250_204_21)]" />
          {title}
        </span>
      }
      footer={
        <>
          <UiButton size="sm" onClick={onClose} data-testid="confirm-dialog-cancel">
            {cancelText}
          </UiButton>
          <UiButton
            size="sm"
            className="bg-[rgb(239_68_68)]! text-white! border-transparent!"
            disabled={isLoading}
            onClick={() => void confirm()}
            data-testid="confirm-dialog-confirm"
          >
            {isLoading ? loadingText : confirmText}
          </UiButton>
        </>
      }
    >
      <div className={compact ? 'max-h-[55vh] overflow-y-auto' : undefined}>
      <p className="whitespace-pre-wrap text-[var(--text-secondary)]" data-testid="confirm-dialog-message">
        {message}
      </p>
      {children}
      </div>
    </UiModal>
  );
}
