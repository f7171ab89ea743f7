// The settings' own input controls: a colour (swatches, a picker and a typed
// hex value) and a cost limit, each passing on only what it can read.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { UiInput, cx } from '../shell/ui';

export const colorSwatches: readonly { value: string; labelKey: string }[] = [
  { value: '#8B5CF6', labelKey: 'settings.colorViolet' },
  { value: '#6366F1', labelKey: 'settings.colorIndigo' },
  { value: '#3B82F6', labelKey: 'settings.colorSky' },
  { value: '#14B8A6', labelKey: 'settings.colorTeal' },
  { value: '#22C55E', labelKey: 'settings.colorGreen' },
  { value: '#FFD700', labelKey: 'settings.colorGold' },
  { value: '#F59E0B', labelKey: 'settings.colorAmber' },
  { value: '#F97316', labelKey: 'settings.colorCoral' },
  { value: '#DE2910', labelKey: 'settings.colorChinaRed' },
  { value: '#EC4899', labelKey: 'settings.colorRose' },
];

/** What a typed colour becomes: "#" and up to six hex digits, filled with "0"; null when it is no colour. */
export function typedColor(text: string): string | null {
  const match = /^#?([0-9a-fA-F]{1,6})$/.exec(text.trim());
  if (!match) return null;
  return `#${match[1]!.padEnd(6, '0').toUpperCase()}`;
}

/** What a typed cost limit sets: null when cleared, the number when finite and at least 0; undefined leaves it. */
export function typedCostLimit(text: string): number | null | undefined {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const value = Number(trimmed);
  return Number.isFinite(value) && value >= 0 ? value : undefined;
}

export function ColorControl({
  titleKey,
  descKey,
  value,
  defaultValue,
  onChange,
  testId,
}: {
  titleKey: string;
  descKey: string;
  value: string;
  defaultValue: string;
  onChange: (color: string) => void;
  testId: string;
}) {
  const { t } = useTranslation();
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  return (
    <div className="flex flex-col gap-1.5 py-1">
      <div>
        <div className="text-[length:var(--text-sm)] font-medium">{t(titleKey)}</div>
        <div className="text-[length:var(--text-xs)] text-[var(--text-secondary)]">{t(descKey)}</div>
      </div>
      <div className="flex flex-wrap items-center gap-1.5">
        {colorSwatches.map((swatch) => (
          <button
            key={swatch.value}
            type="button"
            aria-label={t(swatch.labelKey)}
            data-tooltip={t(swatch.labelKey)}
            className={cx('h-5 w-5 rounded-full', swatch.value === value.toUpperCase() ? 'scale-125 ring-2 ring-[var(--text)] ring-offset-1' : '')}
            style={{ background: swatch.value }}
            onClick={() => onChange(swatch.value)}
          />
        ))}
        <input type="color" className="h-6 w-8" value={value.toLowerCase()} onChange={(e) => onChange(e.target.value.toUpperCase())} />
        <div className="w-24">
          <UiInput
            className="h-7 text-[length:var(--text-sm)]"
            maxLength={7}
            value={text}
            data-testid={testId}
            onChange={(e) => {
              setText(e.target.value);
              const color = typedColor(e.target.value);
              if (color) onChange(color);
            }}
          />
        </div>
        <button
          type="button"
          className="text-[length:var(--text-xs)] text-[var(--accent-primary)] disabled:opacity-40"
          disabled={value.toUpperCase() === defaultValue}
          onClick={() => onChange(defaultValue)}
        >
          {t('settings.resetToDefault')}
        </button>
      </div>
    </div>
  );
}

export function CostField({ labelKey, descKey, placeholderKey, value, onChange }: { labelKey: string; descKey: string; placeholderKey: string; value: number | null; onChange: (v: number | null) => void }) {
  const { t } = useTranslation();
  const [text, setText] = useState(value === null ? '' : String(value));
  useEffect(() => setText(value === null ? '' : String(value)), [value]);
  return (
    <label className="flex items-center gap-3 px-2 py-1">
      <span className="min-w-0 flex-1">
        <span className="block text-[length:var(--text-sm)] font-medium">{t(labelKey)}</span>
        <span className="block text-[length:var(--text-xs)] text-[var(--text-secondary)]">{t(descKey)}</span>
      </span>
      <div className="w-32 shrink-0">
        <UiInput
          type="number"
          min={0}
          step={0.01}
          inputMode="decimal"
          className="h-8 text-[length:var(--text-sm)]"
          placeholder={t(placeholderKey)}
          value={text}
          onChange={(e) => {
            setText(e.target.value);
            const next = typedCostLimit(e.target.value);
            if (next !== undefined) onChange(next);
          }}
        />
      </div>
    </label>
  );
}
