// The dialog that names a new project or renames one: a focused field that
// starts with the default name; Enter or confirm hands over the trimmed name,
// which may not be empty.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { UiButton, UiInput, UiModal } from '../../shell/ui';

export interface ProjectNameDialogProps {
  isOpen: boolean;
  title: string;
  defaultValue?: string;
  onClose: () => void;
  onConfirm: (name: string) => void;
  /** A stacking level of its own, as a class; without one it lies in the dialog layer, above the dialog that opened it. */
  overlayClassName?: string;
}

export function ProjectNameDialog({ isOpen, title, defaultValue = '', onClose, onConfirm, overlayClassName }: ProjectNameDialogProps) {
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
      title={title}
      onClose={onClose}
      widthClassName="w-[320px]"
      containerClassName={overlayClassName}
      footer={
        <>
          <UiButton size="sm" onClick={onClose}>
            {t('common.cancel')}
          </UiButton>
          <UiButton size="sm" variant="primary" disabled={!trimmed} onClick={confirm} data-testid="project-name-confirm">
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
        }}
        data-testid="project-name-input"
      />
    </UiModal>
  );
}
