// The agent's message box: the text with its send rules, the attachments the
// current model can take (checked, images shrunk, shown as thumbnails or
// tiles), a larger editor, and send or stop. The panel owns every value.
import { Maximize2, Paperclip, Send, Square } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';

import { UiButton, UiModal, UiTextAreaField } from '../../../shell/ui';
import { pickAttachments } from './attachmentProcessing';
import { AgentAttachmentLimits, attachmentAccept, type ComposerAttachment } from './attachmentRules';
import { AttachmentStrip } from './AttachmentStrip';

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

const documentCapabilities = ['pdf', 'text-document', 'office-document'];

export function AgentComposer(props: AgentComposerProps) {
  const { text, onTextChange, attachments, onAttachmentsChange, error, onErrorChange, busy, onSend, onStop, inputCapabilities, placeholder, sendTitle } = props;
  const { t } = useTranslation();
  const input = useRef<HTMLTextAreaElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const [expanded, setExpanded] = useState(false);
  // Files are processed after an await: the list they join is the one current then.
  const latest = useRef({ attachments, text, onTextChange });
  latest.current = { attachments, text, onTextChange };

  useFocusRequests(input, latest);

  const canSend = !busy && text.trim() !== '';
  const send = () => {
    if (canSend) onSend();
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== 'Enter' || event.shiftKey || event.nativeEvent.isComposing || event.keyCode === 229) return;
    event.preventDefault();
    send();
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

  return (
    <div className="flex flex-col gap-2 rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] bg-[var(--bg-primary)] p-2" data-testid="agent-composer">
      {error ? (
        <p role="alert" className="text-xs text-[var(--danger)]">
          {error}
        </p>
      ) : null}
      <AttachmentStrip attachments={attachments} size={48} onRemove={remove} />
      <UiTextAreaField
        ref={input}
        rows={3}
        value={text}
        placeholder={placeholder}
        aria-label={placeholder}
        data-testid="agent-composer-input"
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
          <UiButton size="sm" title={t('chat.stop')} aria-label={t('chat.stop')} data-testid="agent-composer-stop" onClick={onStop}>
            <Square size={14} />
          </UiButton>
        ) : (
          <UiButton size="sm" variant="primary" title={sendTitle} aria-label={sendTitle} disabled={!canSend} data-testid="agent-composer-send" onClick={send}>
            <Send size={14} />
          </UiButton>
        )}
      </div>

      <ExpandedEditor
        isOpen={expanded}
        onClose={() => setExpanded(false)}
        text={text}
        onTextChange={onTextChange}
        placeholder={placeholder}
        sendTitle={sendTitle}
        canSend={canSend}
        onSend={onSend}
      />
    </div>
  );
}

/** Focus requests of the page (a todo's "continue", a suggestion): the caret goes to the end, an empty box takes the draft. */
function useFocusRequests(input: RefObject<HTMLTextAreaElement | null>, latest: RefObject<{ text: string; onTextChange: (text: string) => void }>) {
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
}

interface ExpandedEditorProps {
  isOpen: boolean;
  onClose: () => void;
  text: string;
  onTextChange: (text: string) => void;
  placeholder: string;
  sendTitle: string;
  canSend: boolean;
  onSend: () => void;
}

/** The larger editor: Ctrl or Cmd with Enter sends and closes it. */
function ExpandedEditor({ isOpen, onClose, text, onTextChange, placeholder, sendTitle, canSend, onSend }: ExpandedEditorProps) {
  const { t } = useTranslation();
  const sendAndClose = () => {
    if (!canSend) return;
    onClose();
    onSend();
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== 'Enter' || !(event.ctrlKey || event.metaKey) || event.nativeEvent.isComposing) return;
    event.preventDefault();
    sendAndClose();
  };
  return (
    <UiModal
      isOpen={isOpen}
      title={t('chat.expand.title')}
      onClose={onClose}
      widthClassName="w-[720px] max-w-[90vw]"
      footer={
        <div className="flex items-center gap-2">
          <span className="flex-1 text-xs text-[var(--text-secondary)]">{t('chat.expand.hint')}</span>
          <UiButton size="sm" variant="ghost" onClick={onClose}>
            {t('chat.expand.close')}
          </UiButton>
          <UiButton size="sm" variant="primary" disabled={!canSend} onClick={sendAndClose}>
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
        onKeyDown={onKeyDown}
      />
    </UiModal>
  );
}
