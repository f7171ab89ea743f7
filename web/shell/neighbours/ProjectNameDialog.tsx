// Stand-in for the projects feature's name dialog: a focused field prefilled
// with the default name; Enter or the confirm button hands over the trimmed name.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { UiButton, UiInput, UiModal } from '../ui';

export interface ProjectNameDialogProps {
  isOpen: boolean;
  titleKey: string;
  defaultValue: string;
  onClose: () => void;
  onConfirm: (name: string) => void;
}

export function ProjectNameDialog({ isOpen, titleKey, defaultValue, onClose, onConfirm }: ProjectNameDialogProps) {
  const { t } = useTranslation();
  const [name, setName] = useState(defaultValue);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!isOpen) return;
    setName(defaultValue);
    const frame = requestAnimationFrame(() => input.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, [isOpen, defaultValue]);

  const trimmed = name.trim();
  const confirm = () => {
    if (!trimmed) return;
    onConfirm(trimmed);
    onClose();
  };

  return (
    <UiModal
      isOpen={isOpen}
      title={t(titleKey)}
      onClose={onClose}
      widthClassName="w-[320px]"
      footer={
        <>
          <UiButton size="sm" onClick={onClose}>
            {t('common.cancel')}
          </UiButton>
          <UiButton size="sm" variant="primary" disabled={!trimmed} onClick={confirm}>
            {t('common.confirm')}
          </UiButton>
        </>
      }
    >
      <UiInput
        ref={input}
        value={name}
        placeholder={t('project.namePlaceholder')}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') confirm();
          if (e.key === 'Escape') onClose();
        }}
      />
    </UiModal>
  );
}
