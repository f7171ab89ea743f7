// The one error dialog (loaded on first use): title, message, optional details
// and a copy button for the report.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { UiButton, UiModal, useCopyFeedback } from '../ui';
import type { ErrorDialogRequest } from './errorDialog';

/** How long the copy button shows its confirmation. */
const copiedMs = 1_200;

export function errorReportText(request: ErrorDialogRequest): string {
  if (request.copyText?.trim()) return request.copyText;
  return [request.message, request.details].filter((p) => p?.trim()).join('\n\n');
}

export interface GlobalErrorDialogProps {
  request: ErrorDialogRequest | null;
  onClose: () => void;
}

export default function GlobalErrorDialog({ request, onClose }: GlobalErrorDialogProps) {
  const { t } = useTranslation();
  const { copied, copy } = useCopyFeedback(copiedMs);
  const [shown, setShown] = useState<ErrorDialogRequest | null>(request);
  if (request && request !== shown) setShown(request);
  const current = request ?? shown;

  return (
    <UiModal
      isOpen={!!request}
      title={current?.title}
      onClose={onClose}
      widthClassName="w-[560px]"
      footer={
        <>
          <UiButton size="sm" onClick={() => current && void copy(errorReportText(current))} data-testid="error-dialog-copy">
            {copied ? t('nodeToolbar.copied') : t('errorDialog.copyReport')}
          </UiButton>
          <UiButton size="sm" variant="primary" onClick={onClose}>
            {t('common.close')}
          </UiButton>
        </>
      }
    >
      <div data-testid="error-dialog">
        <p className="whitespace-pre-wrap break-words text-[var(--text)]" data-testid="error-dialog-message">
          {current?.message}
        </p>
        {current?.details ? (
          <div className="mt-4 rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] p-3">
            <div className="mb-2 text-[length:var(--text-sm)] font-semibold text-[var(--text-secondary)]">
              {t('errorDialog.detailsTitle')}
            </div>
            <pre className="max-h-[280px] overflow-auto whitespace-pre-wrap break-words font-mono text-[length:var(--text-xs)] text-[var(--text-secondary)] ui-scrollbar">
              {current.details}
            </pre>
          </div>
        ) : null}
      </div>
    </UiModal>
  );
}
