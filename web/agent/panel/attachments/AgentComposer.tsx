// The agent's message box: the text with its send rules, the attachments the
// current model can take (checked, images shrunk, shown as thumbnails or
// tiles), a larger editor, and send or stop. The panel owns every value.
import { FileSpreadsheet, FileText, Maximize2, Paperclip, Presentation, Send, Square, X } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';

import { UiButton, UiModal, UiTextAreaField, cx } from '../../../shell/ui';
import { pickAttachments } from './attachmentProcessing';
import { AgentAttachmentLimits, attachmentAccept, type ComposerAttachment, type DocumentSubType } from './attachmentRules';

export interface AgentComposerProps {
  text: string;
  onTextChange: (text: string) => void;
  attachments: readonly ComposerAttachment[];
  onAttachmentsChange: (attachments: ComposerAttachment[]) => void;
  error: string;
  onErrorChange: (text: string) => void;
  busy: boolean;
  onSend: () => void;
  onStop: () => void;
  /** The current model's input capabilities. */
  inputCapabilities: readonly string[];
  placeholder: string;
  sendTitle: string;
}

/** Asks the composer to take focus, with a draft for an empty box. */
export const kFocusComposerEvent = 'zezaze-agent:focus-composer';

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

const documentCapabilities = ['pdf', 'text-document', 'office-document'];

export function AgentComposer(props: AgentComposerProps) {
  const { text, onTextChange, attachments, onAttachmentsChange, error, onErrorChange, busy, onSend, onStop, inputCapabilities, placeholder, sendTitle } = props;
  const { t } = useTranslation();
  const input = useRef<HTMLTextAreaElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const [expanded, setExpanded] = useState(false);
  const [preview, setPreview] = useState<ComposerAttachment | null>(null);
  // Files are processed after an await: the list they join is the one current then.
  const latest = useRef({ attachments, text, onTextChange });
  latest.current = { attachments, text, onTextChange };

  useEffect(() => {
    const focus = (event: Event) => {
      const draft = (event as CustomEvent<{ draft?: string } | undefined>).detail?.draft;
      const box = input.current;
      let value = latest.current.text;
      if (draft && value.trim() === '') {
        value = draft;
        latest.current.onTextChange(draft);
      }
      if (!box) return;
      box.focus();
      requestAnimationFrame(() => box.setSelectionRange(value.length, value.length));
    };
    window.addEventListener(kFocusComposerEvent, focus);
    return () => window.removeEventListener(kFocusComposerEvent, focus);
  }, []);

  const canSend = !busy && text.trim() !== '';
  const send = () => {
    if (canSend) onSend();
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== 'Enter' || event.shiftKey || event.nativeEvent.isComposing || event.keyCode === 229) return;
    event.preventDefault();
    send();
  };
  const onExpandedKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== 'Enter' || !(event.ctrlKey || event.metaKey) || event.nativeEvent.isComposing) return;
    event.preventDefault();
    if (!canSend) return;
    setExpanded(false);
    onSend();
  };

  const accept = attachmentAccept(inputCapabilities);
  const full = attachments.length >= AgentAttachmentLimits.totalCount;
  const imagesOnly = inputCapabilities.includes('image') && !documentCapabilities.some((c) => inputCapabilities.includes(c));
  const attachTitle = full ? t('chat.attachment.limit.reached') : t(imagesOnly ? 'chat.feature.attachImage' : 'chat.feature.attachFile');

  const onFiles = async (list: FileList | null) => {
    const files = list ? [...list] : [];
    if (fileInput.current) fileInput.current.value = '';
    if (files.length === 0) return;
    const picked = await pickAttachments(files, latest.current.attachments, inputCapabilities, (code, name) =>
      t(`chat.attachment.limit.error.${code}`, { name }),
    );
    if (picked.added.length > 0) onAttachmentsChange([...latest.current.attachments, ...picked.added]);
    onErrorChange(picked.error?.message ?? '');
  };

  const remove = (index: number) => onAttachmentsChange(attachments.filter((_, i) => i !== index));
  const nameOf = (a: ComposerAttachment) => a.fileName || t('chat.attachment.unnamed');

  return (
    <div className="flex flex-col gap-2 rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] bg-[var(--bg-primary)] p-2" data-testid="agent-composer">
      {error ? (
        <p role="alert" className="text-xs text-[var(--danger)]">
          {error}
        </p>
      ) : null}
      {attachments.length > 0 ? (
        <ul className="flex flex-wrap gap-2" aria-label={t('chat.feature.attachFile')}>
          {attachments.map((attachment, index) => (
            <li key={`${attachment.fileName}-${index}`} className="relative">
              {attachment.attachmentType === 'image' ? (
                <button
                  type="button"
                  className="block h-12 w-12 overflow-hidden rounded-[var(--ui-radius-md)] border border-[var(--border-soft)]"
                  aria-label={t('chat.attachment.previewNamed', { name: nameOf(attachment) })}
                  onClick={() => setPreview(attachment)}
                >
                  <img src={attachment.previewUrl} alt={nameOf(attachment)} className="h-12 w-12 object-cover" width={48} height={48} />
                </button>
              ) : (
                <DocumentTile attachment={attachment} name={nameOf(attachment)} />
              )}
              <button
                type="button"
                className="absolute -right-1.5 -top-1.5 flex h-4 w-4 items-center justify-center rounded-full bg-[var(--bg-secondary)] text-[var(--text-secondary)] shadow"
                aria-label={`${t('chat.attachment.remove')}: ${nameOf(attachment)}`}
                title={t('chat.attachment.remove')}
                onClick={() => remove(index)}
              >
                <X size={10} />
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      <UiTextAreaField
        ref={input}
        rows={3}
        value={text}
        placeholder={placeholder}
        aria-label={placeholder}
        onChange={(e) => onTextChange(e.target.value)}
        onKeyDown={onKeyDown}
      />
      <div className="flex items-center gap-2">
        <input
          ref={fileInput}
          type="file"
          multiple
          hidden
          accept={accept}
          data-testid="agent-composer-files"
          onChange={(e) => void onFiles(e.target.files)}
        />
        <button
          type="button"
          className="flex h-8 w-8 items-center justify-center rounded-[var(--ui-radius-md)] text-[var(--text-secondary)] hover:bg-[var(--bg-secondary)] disabled:opacity-50"
          title={attachTitle}
          aria-label={attachTitle}
          disabled={full || accept === ''}
          onClick={() => fileInput.current?.click()}
        >
          <Paperclip size={16} />
        </button>
        <span
          className="text-xs text-[var(--text-secondary)]"
          title={t('chat.attachment.limit.summary', {
            total: AgentAttachmentLimits.totalCount,
            images: AgentAttachmentLimits.imageCount,
            documents: AgentAttachmentLimits.documentCount,
          })}
        >
          {attachments.length}/{AgentAttachmentLimits.totalCount}
        </span>
        <button
          type="button"
          className="flex h-8 w-8 items-center justify-center rounded-[var(--ui-radius-md)] text-[var(--text-secondary)] hover:bg-[var(--bg-secondary)]"
          title={t('chat.expand.open')}
          aria-label={t('chat.expand.open')}
          onClick={() => setExpanded(true)}
        >
          <Maximize2 size={16} />
        </button>
        <span className="flex-1" />
        {busy ? (
          <UiButton size="sm" title={t('chat.stop')} aria-label={t('chat.stop')} onClick={onStop}>
            <Square size={14} />
          </UiButton>
        ) : (
          <UiButton size="sm" variant="primary" title={sendTitle} aria-label={sendTitle} disabled={!canSend} onClick={send}>
            <Send size={14} />
          </UiButton>
        )}
      </div>

      <UiModal
        isOpen={expanded}
        title={t('chat.expand.title')}
        onClose={() => setExpanded(false)}
        widthClassName="w-[720px] max-w-[90vw]"
        footer={
          <div className="flex items-center gap-2">
            <span className="flex-1 text-xs text-[var(--text-secondary)]">{t('chat.expand.hint')}</span>
            <UiButton size="sm" variant="ghost" onClick={() => setExpanded(false)}>
              {t('chat.expand.close')}
            </UiButton>
            <UiButton
              size="sm"
              variant="primary"
              disabled={!canSend}
              onClick={() => {
                setExpanded(false);
                send();
              }}
            >
              {sendTitle}
            </UiButton>
          </div>
        }
      >
        <UiTextAreaField
          autoFocus
          rows={16}
          value={text}
          placeholder={placeholder}
          aria-label={t('chat.expand.title')}
          onChange={(e) => onTextChange(e.target.value)}
          onKeyDown={onExpandedKeyDown}
        />
      </UiModal>

      <UiModal isOpen={preview !== null} title={preview ? nameOf(preview) : undefined} onClose={() => setPreview(null)} widthClassName="w-auto max-w-[90vw]">
        {preview ? <img src={preview.previewUrl} alt={nameOf(preview)} className="max-h-[75vh] max-w-full object-contain" /> : null}
      </UiModal>
    </div>
  );
}

function DocumentTile({ attachment, name }: { attachment: ComposerAttachment; name: string }) {
  const { t } = useTranslation();
  const look = attachment.documentSubType ? tileLooks[attachment.documentSubType] : otherTile;
  const Icon = look.icon;
  return (
    <div
      className="flex h-12 max-w-[180px] items-center gap-2 rounded-[var(--ui-radius-md)] border border-[var(--border-soft)] bg-[var(--bg-secondary)] px-2"
      data-testid="agent-composer-document"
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
