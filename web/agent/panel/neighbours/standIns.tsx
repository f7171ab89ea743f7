// Stand-in for the panel's composer until its own view lands: a plain text
// area with the composer's fixed props.
import { useTranslation } from 'react-i18next';

import type { ComposerAttachment } from '../useAgentPanel';

export interface AgentComposerProps {
  text: string;
  onTextChange: (text: string) => void;
  attachments: ComposerAttachment[];
  onAttachmentsChange: (list: ComposerAttachment[]) => void;
  error: string;
  onErrorChange: (text: string) => void;
  busy: boolean;
  onSend: () => void;
  onStop: () => void;
  inputCapabilities: string[];
  placeholder: string;
  sendTitle: string;
}

export function AgentComposer({ text, onTextChange, busy, onSend, onStop, placeholder, sendTitle }: AgentComposerProps) {
  const { t } = useTranslation();
  return (
    <div className="flex items-end gap-1">
      <textarea
        data-testid="agent-composer-input"
        className="min-h-[3rem] flex-1 resize-none rounded border border-[var(--border-soft)] bg-transparent p-1.5 text-sm"
        value={text}
        placeholder={placeholder}
        onChange={(e) => onTextChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
            e.preventDefault();
            onSend();
          }
        }}
      />
      {busy ? (
        <button type="button" data-testid="agent-composer-stop" className="rounded px-2 py-1" onClick={onStop}>
          {t('zezazeAgent.v2.task.stop')}
        </button>
      ) : (
        <button type="button" data-testid="agent-composer-send" className="rounded px-2 py-1" title={sendTitle} disabled={text.trim() === ''} onClick={onSend}>
          {t('zezazeAgent.v2.task.send')}
        </button>
      )}
    </div>
  );
}
