// Attachments as a row: images as square thumbnails that open full size,
// documents as tiles with their kind's icon, colour and label. The composer
// shows them at 48 px with remove buttons, a sent message at 80 px.
import { FileSpreadsheet, FileText, Presentation, X } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { UiModal, cx } from '../../../shell/ui';
import { documentSubTypeOf, type ComposerAttachment, type DocumentSubType } from './attachmentRules';

const tileLooks: Record<DocumentSubType, { kind: string; icon: typeof FileText; colour: string }> = {
  pdf: { kind: 'pdf', icon: FileText, colour: 'text-red-500' },
  word: { kind: 'word', icon: FileText, colour: 'text-blue-500' },
  excel: { kind: 'excel', icon: FileSpreadsheet, colour: 'text-green-600' },
  powerpoint: { kind: 'powerpoint', icon: Presentation, colour: 'text-orange-500' },
  text: { kind: 'text', icon: FileText, colour: 'text-[var(--text-secondary)]' },
  markdown: { kind: 'markdown', icon: FileText, colour: 'text-violet-500' },
  csv: { kind: 'other', icon: FileSpreadsheet, colour: 'text-teal-600' },
};
const otherTile = { kind: 'other', icon: FileText, colour: 'text-[var(--text-secondary)]' };

/** A sent message keeps only its attachments' data URLs: enough to show them again. */
export function attachmentsFromRefs(refs: readonly string[]): ComposerAttachment[] {
  return refs.map((source) => {
    const mediaType = /^data:([^;,]*)/.exec(source)?.[1] ?? '';
    if (mediaType.startsWith('image/')) return { previewUrl: source, source, attachmentType: 'image', fileName: '' };
    const documentSubType = documentSubTypeOf({ name: '', type: mediaType }) ?? undefined;
    return { previewUrl: source, source, attachmentType: documentSubType === 'pdf' ? 'pdf' : 'document', documentSubType, fileName: '' };
  });
}

export interface AttachmentStripProps {
  attachments: readonly ComposerAttachment[];
  size: 48 | 80;
  onRemove?: (index: number) => void;
}

export function AttachmentStrip({ attachments, size, onRemove }: AttachmentStripProps) {
  const { t } = useTranslation();
  const [preview, setPreview] = useState<ComposerAttachment | null>(null);
  const nameOf = (a: ComposerAttachment) => a.fileName || t('chat.attachment.unnamed');
  const box = size === 48 ? 'h-12 w-12' : 'h-20 w-20';
  if (attachments.length === 0) return null;
  return (
    <>
      <ul className="flex flex-wrap gap-2">
        {attachments.map((attachment, index) => (
          <li key={`${attachment.fileName}-${index}`} className="relative">
            {attachment.attachmentType === 'image' ? (
              <button
                type="button"
                className={cx('block overflow-hidden rounded-[var(--ui-radius-md)] border border-[var(--border-soft)]', box)}
                aria-label={attachment.fileName ? t('chat.attachment.previewNamed', { name: attachment.fileName }) : t('chat.attachment.preview')}
                onClick={() => setPreview(attachment)}
              >
                <img src={attachment.previewUrl} alt={nameOf(attachment)} className={cx('object-cover', box)} width={size} height={size} />
              </button>
            ) : (
              <DocumentTile attachment={attachment} name={nameOf(attachment)} height={size === 48 ? 'h-12' : 'h-20'} />
            )}
            {onRemove ? (
              <button
                type="button"
                className="absolute -right-1.5 -top-1.5 flex h-4 w-4 items-center justify-center rounded-full bg-[var(--bg-secondary)] text-[var(--text-secondary)] shadow"
                aria-label={`${t('chat.attachment.remove')}: ${nameOf(attachment)}`}
                title={t('chat.attachment.remove')}
                onClick={() => onRemove(index)}
              >
                <X size={10} />
              </button>
            ) : null}
          </li>
        ))}
      </ul>
      <UiModal isOpen={preview !== null} title={preview ? nameOf(preview) : undefined} onClose={() => setPreview(null)} widthClassName="w-auto max-w-[90vw]">
        {preview ? <img src={preview.previewUrl} alt={nameOf(preview)} className="max-h-[75vh] max-w-full object-contain" /> : null}
      </UiModal>
    </>
  );
}

function DocumentTile({ attachment, name, height }: { attachment: ComposerAttachment; name: string; height: string }) {
  const { t } = useTranslation();
  const look = attachment.documentSubType ? tileLooks[attachment.documentSubType] : otherTile;
  const Icon = look.icon;
  return (
    <div
      className={cx('flex max-w-[180px] items-center gap-2 rounded-[var(--ui-radius-md)] border border-[var(--border-soft)] bg-[var(--bg-secondary)] px-2', height)}
      data-testid="agent-attachment-document"
      title={name}
    >
      <Icon size={20} className={cx('shrink-0', look.colour)} />
      <span className="flex min-w-0 flex-col">
        <span className="truncate text-xs">{name}</span>
        <span className={cx('text-[10px]', look.colour)}>{t(`chat.attachment.type.${look.kind}`)}</span>
      </span>
    </div>
  );
}
