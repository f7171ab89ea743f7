// The dialog every paid request waits for: the model, the node's settings and
// the quoted cost in the interface language's currency format.
import { useTranslation } from 'react-i18next';

import { UiButton, UiModal } from '../../shell/ui';

export type ConfirmedMedia = 'image' | 'video' | 'music' | 'tts';

export interface PriceQuote {
  amount: number;
  currency: string;
  originalAmount?: number;
}

/** Two decimals, in "zh-CN" for a Chinese interface and "en-US" otherwise. */
export function formatQuoteAmount(amount: number, currency: string, language: string): string {
  const locale = language.toLowerCase().startsWith('zh') ? 'zh-CN' : 'en-US';
  return new Intl.NumberFormat(locale, { style: 'currency', currency, minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(amount);
}

/** A quote for several outputs: the amount (and the amount before discount) times the count. */
export function multiplyQuote(quote: PriceQuote | null, count: number): PriceQuote | null {
  if (!quote) return null;
  return {
    ...quote,
    amount: quote.amount * count,
    ...(typeof quote.originalAmount === 'number' ? { originalAmount: quote.originalAmount * count } : {}),
  };
}

export interface GenerationConfirmationDialogProps {
  media: ConfirmedMedia;
  modelName: string;
  rows: readonly (readonly [string, string])[];
  quote: PriceQuote | null;
  onClose: () => void;
  onConfirm: () => void;
}

export function GenerationConfirmationDialog({ media, modelName, rows, quote, onClose, onConfirm }: GenerationConfirmationDialogProps) {
  const { t, i18n } = useTranslation();
  const allRows: (readonly [string, string])[] = [[t('node.generationConfirmation.model'), modelName], ...rows];
  return (
    <UiModal
      isOpen
      onClose={onClose}
      closeOnMouseDown
      title={t('node.generationConfirmation.title', { media: t(`node.generationConfirmation.media.${media}`) })}
      footer={
        <div className="flex justify-end gap-2">
          <UiButton size="sm" variant="ghost" onClick={onClose} data-testid="generation-confirm-cancel">
            {t('common.cancel')}
          </UiButton>
          <UiButton
            size="sm"
            variant="primary"
            data-testid="generation-confirm-submit"
            onClick={() => {
              onClose();
              onConfirm();
            }}
          >
            {t(quote ? 'node.generationConfirmation.submit' : 'node.generationConfirmation.submitUnknown')}
          </UiButton>
        </div>
      }
    >
      <div className="vz-confirm" data-testid="generation-confirmation">
        <p className="vz-confirm__hint">{t('node.generationConfirmation.hint')}</p>
        <dl className="vz-confirm__rows">
          {allRows.map(([label, value]) => (
            <div key={label} className="vz-confirm__row">
              <dt>{label}</dt>
              <dd>{value}</dd>
            </div>
          ))}
          <div className="vz-confirm__row vz-confirm__cost">
            <dt>{t('node.generationConfirmation.cost')}</dt>
            <dd data-testid="generation-confirm-cost">
              {quote ? formatQuoteAmount(quote.amount, quote.currency, i18n.language ?? '') : t('node.generationConfirmation.costUnknown')}
            </dd>
          </div>
        </dl>
        {quote ? null : <p className="vz-confirm__warning">{t('node.generationConfirmation.unknownCostWarning')}</p>}
      </div>
    </UiModal>
  );
}
