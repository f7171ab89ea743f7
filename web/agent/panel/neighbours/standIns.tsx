// Stand-ins for the panel's neighbours until their own views land: the turn
// timeline (user message, stream process, answer), the checklist, the memory
// list and a plain composer with the composer's fixed props.
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import type { ProjectMemoryEntry } from '../../runtime/projectMemory';
import type { TurnSummary } from '../../runtime/turnSummaries';
import { StreamProcessView } from '../StreamProcessView';
import type { ComposerAttachment } from '../useAgentPanel';

const stateOf = (p: TurnSummary) => (p.active ? 'active' : p.interrupted ? 'interrupted' : 'complete');

export function AgentTimeline({ projection, projectId }: { projection: TurnSummary; projectId: string; busy: boolean; onNodeChoice?: unknown; liveStream?: unknown }) {
  const finalText = projection.final?.text ?? '';
  const summary: ReactNode = <span data-testid="agent-turn-summary">{stateOf(projection)}</span>;
  return (
    <article className="flex flex-col gap-1 text-sm" data-testid="agent-turn" data-turn-id={projection.turnId} data-turn-state={stateOf(projection)}>
      {projection.userMessage.text.trim() ? (
        <div className="self-end rounded bg-[var(--surface-selected)] px-2 py-1" data-testid="agent-user-message">
          {projection.userMessage.text}
        </div>
      ) : null}
      {projection.startedAt !== undefined ? (
        <StreamProcessView projectId={projectId} turnId={projection.turnId} summary={summary} hasFinalAnswer={finalText !== ''} />
      ) : null}
      {finalText ? (
        <div className="whitespace-pre-wrap" data-testid="agent-final-answer">
          {finalText}
        </div>
      ) : null}
    </article>
  );
}

export function CommanderTodoList(_: { plan: unknown }) {
  return null;
}

export function ProjectMemoryPanel({ entries }: { entries: ProjectMemoryEntry[]; [handler: string]: unknown }) {
  return (
    <ul className="flex flex-col gap-1 text-xs" data-testid="project-memory-list">
      {entries.map((entry) => (
        <li key={entry.id}>
          {entry.key} · {entry.value}
        </li>
      ))}
    </ul>
  );
}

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
