// The project's task threads: the current one, pinned, recent by day and the
// archived section, each row with its date and hover actions.
import { Archive, ArchiveRestore, Pencil, Pin, PinOff, Trash2 } from 'lucide-react';
import { useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';

import { cx } from '../../shell/ui';
import type { StoredThread } from '../runtime/thread/threadContext';
import { groupThreads, panelKey, type ThreadGroupKey } from './panelRules';

export interface AgentThreadListProps {
  threads: StoredThread[];
  currentId: string | null;
  busy: boolean;
  now?: number;
  onCreate: () => void;
  onSelect: (threadId: string) => void;
  onRename: (threadId: string, title: string) => void;
  onPin: (threadId: string, pinned: boolean) => void;
  onArchive: (threadId: string) => void;
  onRestore: (threadId: string) => void;
  onDelete: (threadId: string) => void;
}

const groupTitle: Record<ThreadGroupKey, string> = {
  current: 'currentTask',
  pinned: 'pinnedTasks',
  today: 'time.today',
  yesterday: 'time.yesterday',
  week: 'time.week',
  older: 'time.older',
};

export function AgentThreadList(props: AgentThreadListProps) {
  const { t, i18n } = useTranslation();
  const [archivedOpen, setArchivedOpen] = useState(false);
  const { groups, archived } = groupThreads(props.threads, props.currentId, props.now ?? Date.now());
  const recentShown = groups.some((g) => g.key === 'today' || g.key === 'yesterday' || g.key === 'week' || g.key === 'older');
  const dateOf = (ms: number) => new Intl.DateTimeFormat(i18n.language, { month: 'numeric', day: 'numeric' }).format(ms);
  return (
    <div className="flex flex-col gap-2 text-xs" data-testid="agent-thread-list">
      <div className="flex items-center justify-between">
        <span className="font-semibold">{t(`${panelKey}.taskListTitle`)}</span>
        <button type="button" className="rounded px-2 py-0.5 hover:bg-[var(--surface-hover)]" disabled={props.busy} onClick={props.onCreate}>
          {t(`${panelKey}.newTask`)}
        </button>
      </div>
      {groups.map((group, index) => (
        <section key={group.key} className="flex flex-col gap-0.5" data-thread-group={group.key}>
          {(group.key === 'today' || group.key === 'yesterday' || group.key === 'week' || group.key === 'older') &&
          recentShown &&
          groups.findIndex((g) => g.key !== 'current' && g.key !== 'pinned') === index ? (
            <div className="text-[var(--text-tertiary)]">{t(`${panelKey}.recentTasks`)}</div>
          ) : null}
          <div className="text-[var(--text-secondary)]">{t(`${panelKey}.${groupTitle[group.key]}`)}</div>
          {group.threads.map((record) => (
            <ThreadRow key={record.thread.id} record={record} current={record.thread.id === props.currentId} date={dateOf(record.thread.updatedAt)} {...props} />
          ))}
        </section>
      ))}
      {archived.length > 0 ? (
        <section className="flex flex-col gap-0.5" data-thread-group="archived">
          <button type="button" className="text-left text-[var(--text-secondary)]" onClick={() => setArchivedOpen((o) => !o)}>
            {t(`${panelKey}.archivedTasks`, { count: archived.length })}
          </button>
          {archivedOpen
            ? archived.map((record) => <ThreadRow key={record.thread.id} record={record} current={false} date={dateOf(record.thread.updatedAt)} archived {...props} />)
            : null}
        </section>
      ) : null}
    </div>
  );
}

function ThreadRow({
  record,
  current,
  date,
  archived = false,
  ...props
}: AgentThreadListProps & { record: StoredThread; current: boolean; date: string; archived?: boolean }) {
  const { t } = useTranslation();
  const [renaming, setRenaming] = useState<string | null>(null);
  const thread = record.thread;
  const finishRename = () => {
    const title = (renaming ?? '').trim();
    setRenaming(null);
    if (title !== '' && title !== thread.title) props.onRename(thread.id, title);
  };
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') finishRename();
    if (event.key === 'Escape') setRenaming(null);
  };
  const action = (label: string, icon: React.ReactNode, run: () => void, testId: string) => (
    <button type="button" aria-label={label} data-tooltip={label} data-testid={testId} disabled={props.busy} onClick={run} className="rounded p-0.5 hover:bg-[var(--surface-hover)] disabled:opacity-40">
      {icon}
    </button>
  );
  return (
    <div
      className={cx('group flex items-center gap-1 rounded px-1.5 py-1', current ? 'bg-[var(--surface-selected)]' : 'hover:bg-[var(--surface-hover)]')}
      data-testid="agent-thread-row"
      data-thread-id={thread.id}
    >
      {renaming !== null ? (
        <input autoFocus className="min-w-0 flex-1 rounded border px-1" value={renaming} onChange={(e) => setRenaming(e.target.value)} onKeyDown={onKey} onBlur={finishRename} />
      ) : (
        <button type="button" className="min-w-0 flex-1 truncate text-left" data-cut-tooltip={thread.title} disabled={props.busy} onClick={() => props.onSelect(thread.id)}>
          {thread.title}
        </button>
      )}
      <span className="shrink-0 text-[var(--text-tertiary)]">{date}</span>
      <span className="hidden shrink-0 items-center gap-0.5 group-hover:flex group-focus-within:flex">
        {archived ? action(t(`${panelKey}.restoreTask`), <ArchiveRestore size={12} />, () => props.onRestore(thread.id), 'agent-thread-restore') : null}
        {!archived
          ? action(
              t(`${panelKey}.${thread.isPinned ? 'unpinTask' : 'pinTask'}`),
              thread.isPinned ? <PinOff size={12} /> : <Pin size={12} />,
              () => props.onPin(thread.id, !thread.isPinned),
              'agent-thread-pin',
            )
          : null}
        {action(t(`${panelKey}.renameTask`), <Pencil size={12} />, () => setRenaming(thread.title), 'agent-thread-rename')}
        {!archived ? action(t(`${panelKey}.archiveTask`), <Archive size={12} />, () => props.onArchive(thread.id), 'agent-thread-archive') : null}
        {action(t(`${panelKey}.deleteTask`), <Trash2 size={12} />, () => props.onDelete(thread.id), 'agent-thread-delete')}
      </span>
    </div>
  );
}
