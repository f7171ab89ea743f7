// A secret's text field: masked unless the user asks to see it.
import { Eye, EyeOff } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { UiInput } from '../shell/ui';

export function SecretInput({
  value,
  placeholder,
  onChange,
  onBlur,
  testId,
}: {
  value: string;
  placeholder: string;
  onChange: (text: string) => void;
  onBlur?: () => void;
  testId: string;
}) {
  const { t } = useTranslation();
  const [visible, setVisible] = useState(false);
  return (
    <div className="relative min-w-0 flex-1">
      <UiInput
        type={visible ? 'text' : 'password'}
        autoComplete="off"
        spellCheck={false}
        className="h-8 pr-8 text-[length:var(--text-sm)]"
        value={value}
        placeholder={placeholder}
        // A cut placeholder reads whole on hover; a typed secret is never shown there.
        data-cut-tooltip={value ? undefined : placeholder}
        onChange={(e) => onChange(e.target.value)}
        onBlur={onBlur}
        data-testid={testId}
      />
      <button
        type="button"
        className="absolute right-2 top-1/2 -translate-y-1/2 text-[var(--text-muted)]"
        aria-label={t('settings.toggleApiKeyVisibility')}
        data-tooltip={t('settings.toggleApiKeyVisibility')}
        onClick={() => setVisible((v) => !v)}
      >
        {visible ? <EyeOff size={14} /> : <Eye size={14} />}
      </button>
    </div>
  );
}
