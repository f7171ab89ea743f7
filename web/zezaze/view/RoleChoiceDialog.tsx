// What a connection asks before it is made: confirm a storyboard from a draft
// script, choose the purpose (role) of the connection, or choose the input slot.
import { useTranslation } from 'react-i18next';

import { UiButton, UiModal } from '../../shell/ui';
import { roleLabelKey } from '../model/relationships';
import type { SlotKind } from '../model/types';
import type { RoleChoice } from './connections';

export interface RoleChoiceDialogProps {
  choice: Exclude<RoleChoice, { kind: 'connect' }> | null;
  onChoose: (chosen: { role?: string; slotKind?: SlotKind }) => void;
  onCancel: () => void;
}

export function RoleChoiceDialog({ choice, onChoose, onCancel }: RoleChoiceDialogProps) {
  const { t } = useTranslation();
  const cancel = (
    <UiButton size="sm" onClick={onCancel}>
      {t('common.cancel')}
    </UiButton>
  );
  const option = 'w-full justify-start';
  let title = '';
  let body = null;
  let footer = cancel;
  if (choice?.kind === 'draft-script') {
    title = t('zezaze.relationship.draftScript.title');
    body = (
      <div className="flex flex-col gap-2 text-[var(--text-secondary)]">
        <p>{t('zezaze.relationship.draftScript.description', { title: choice.title })}</p>
        <p className="text-[length:var(--text-sm)] text-[var(--text-muted)]">{t('zezaze.relationship.draftScript.safetyNote')}</p>
      </div>
    );
    footer = (
      <>
        {cancel}
        <UiButton size="sm" variant="primary" onClick={() => onChoose({ role: choice.role })}>
          {t('zezaze.relationship.draftScript.create')}
        </UiButton>
      </>
    );
  } else if (choice?.kind === 'purpose') {
    title = t('zezaze.relationship.choosePurpose');
    body = (
      <div className="flex flex-col gap-2">
        <p className="text-[length:var(--text-sm)] text-[var(--text-muted)]">{t('zezaze.relationship.choosePurposeHint')}</p>
        {choice.roles.map((role) => (
          <UiButton key={role} className={option} onClick={() => onChoose({ role })} data-testid={`role-${role}`}>
            {t(roleLabelKey(role))}
          </UiButton>
        ))}
      </div>
    );
  } else if (choice?.kind === 'slot') {
    title = t('zezaze.relationship.chooseSlotKind');
    body = (
      <div className="flex flex-col gap-2">
        <p className="text-[length:var(--text-sm)] text-[var(--text-muted)]">{t('zezaze.relationship.chooseSlotKindHint')}</p>
        {choice.slotKinds.map((slot) => (
          <UiButton key={slot.kind} className={option} onClick={() => onChoose({ role: choice.role, slotKind: slot.kind })} data-testid={`slot-${slot.kind}`}>
            {t(slot.labelKey)}
          </UiButton>
        ))}
      </div>
    );
  }
  return (
    <UiModal isOpen={!!choice} onClose={onCancel} title={title} widthClassName="w-[400px]" footer={footer}>
      <div data-testid="role-choice-dialog">{body}</div>
    </UiModal>
  );
}
