// The project's knowledge as the user sees it: a form to add an entry or save
// a new revision of one (a file import only fills it in), the enabled entries
// and the revision history. One save at a time.
import { useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { UiButton, UiInput, UiTextAreaField } from '../../../shell/ui';
import { LibraryPanelFrame, useProjectLibrary } from '../libraryPanel';
import { createLocalKnowledgeStore, type LocalKnowledgeEntry, type LocalKnowledgeLibrary, type LocalKnowledgeStore } from './localKnowledge';
import { readKnowledgeFile, type KnowledgeFileRejection } from './readKnowledgeFile';

const k = 'zezazeAgent.v2.timeline.localKnowledge';

const rejectionKeys: Record<KnowledgeFileRejection, string> = {
  'unsupported-type': 'unsupportedFile',
  'too-large': 'fileTooLarge',
  'too-many-pages': 'pdfTooManyPages',
  'no-text': 'pdfNoText',
  empty: 'emptyFile',
  'read-failed': 'fileReadFailed',
};

interface KnowledgeForm {
  title: string;
  summary: string;
  content: string;
  sourceLabel: string;
  scopes: string;
  conflictsWith: string;
}

const emptyForm: KnowledgeForm = { title: '', summary: '', content: '', sourceLabel: '', scopes: '', conflictsWith: '' };

export const splitKnowledgeList = (text: string) =>
  text
    .split(/[,，]/)
    .map((part) => part.trim())
    .filter((part) => part !== '');

const formOf = (entry: LocalKnowledgeEntry): KnowledgeForm => ({
  title: entry.title,
  summary: entry.summary,
  content: entry.content,
  sourceLabel: entry.sourceLabel,
  scopes: entry.scopes.join(', '),
  conflictsWith: entry.conflictsWith.join(', '),
});

export interface LocalKnowledgePanelProps {
  projectId: string;
  store?: LocalKnowledgeStore;
  readFile?: typeof readKnowledgeFile;
}

export function LocalKnowledgePanel({ projectId, store: given, readFile = readKnowledgeFile }: LocalKnowledgePanelProps) {
  const { t } = useTranslation();
  const [store] = useState(() => given ?? createLocalKnowledgeStore());
  const [form, setForm] = useState<KnowledgeForm>(emptyForm);
  const [revising, setRevising] = useState<LocalKnowledgeEntry | null>(null);
  const [reading, setReading] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  // The entry a file import revises; null imports into the form as it is.
  const importTarget = useRef<LocalKnowledgeEntry | null>(null);

  const { library, message, setMessage, busy: saving, operate } = useProjectLibrary<LocalKnowledgeLibrary>(projectId, store.list, {
    loadFailed: t(`${k}.loadFailed`),
    saveFailed: t(`${k}.saveFailed`),
  });

  const field = (name: keyof KnowledgeForm) => ({
    value: form[name],
    onChange: (e: { target: { value: string } }) => setForm((f) => ({ ...f, [name]: e.target.value })),
  });

  const openImport = (target: LocalKnowledgeEntry | null) => {
    importTarget.current = target;
    fileInput.current?.click();
  };

  const onFile = async (file: File | undefined) => {
    if (fileInput.current) fileInput.current.value = '';
    if (!file) return;
    setReading(true);
    setMessage(null);
    try {
      const result = await readFile(file);
      if (result.status === 'rejected') {
        setMessage(t(`${k}.${rejectionKeys[result.reason]}`));
        return;
      }
      const target = importTarget.current;
      if (target) {
        setRevising(target);
        setForm({ ...formOf(target), summary: result.summary, content: result.content, sourceLabel: result.sourceLabel });
      } else {
        setForm((f) => ({ ...f, title: result.title, summary: result.summary, content: result.content, sourceLabel: result.sourceLabel }));
      }
    } finally {
      setReading(false);
    }
  };

  const save = () => {
    const input = {
      title: form.title,
      summary: form.summary,
      content: form.content,
      sourceLabel: form.sourceLabel,
      scopes: splitKnowledgeList(form.scopes),
      conflictsWith: splitKnowledgeList(form.conflictsWith),
    };
    if ([input.title, input.summary, input.content, input.sourceLabel].some((v) => v.trim() === '') || input.scopes.length === 0) {
      setMessage(t(`${k}.required`));
      return;
    }
    const target = revising;
    void operate(
      () => (target ? store.revise(projectId, target, input) : store.add(projectId, input)),
      () => {
        setForm(emptyForm);
        setRevising(null);
      },
    );
  };

  const active = library?.entries.filter((e) => e.status === 'active') ?? [];
  const history = library?.entries.filter((e) => e.status === 'disabled') ?? [];

  return (
    <LibraryPanelFrame testId="local-knowledge" title={t(`${k}.title`)} note={t(`${k}.note`)} message={message}>
      <div className="flex flex-col gap-2">
        <h4 className="text-xs font-medium">{t(revising ? `${k}.reviseTitle` : `${k}.addTitle`)}</h4>
        <input
          ref={fileInput}
          type="file"
          hidden
          accept=".md,.markdown,.txt,.pdf,text/plain,text/markdown,application/pdf"
          data-testid="local-knowledge-file"
          onChange={(e) => void onFile(e.target.files?.[0])}
        />
        <UiButton size="sm" disabled={reading} onClick={() => openImport(null)}>
          {t(reading ? `${k}.importingFile` : `${k}.importFile`)}
        </UiButton>
        <p className="text-xs text-[var(--text-secondary)]">{t(`${k}.importHint`)}</p>
        <UiInput aria-label={t(`${k}.name`)} placeholder={t(`${k}.name`)} {...field('title')} />
        <UiInput aria-label={t(`${k}.summary`)} placeholder={t(`${k}.summary`)} {...field('summary')} />
        <UiTextAreaField aria-label={t(`${k}.content`)} placeholder={t(`${k}.content`)} rows={6} {...field('content')} />
        <UiInput aria-label={t(`${k}.source`)} placeholder={t(`${k}.source`)} {...field('sourceLabel')} />
        <UiInput aria-label={t(`${k}.scopes`)} placeholder={t(`${k}.scopes`)} {...field('scopes')} />
        <UiInput aria-label={t(`${k}.conflicts`)} placeholder={t(`${k}.conflicts`)} {...field('conflictsWith')} />
        <UiButton size="sm" variant="primary" disabled={saving} onClick={save}>
          {t(revising ? `${k}.saveRevision` : `${k}.add`)}
        </UiButton>
      </div>

      <div className="flex flex-col gap-2">
        <h4 className="text-xs font-medium">{t(`${k}.active`, { count: active.length })}</h4>
        {active.map((entry) => (
          <EntryCard key={`${entry.id}-${entry.version}`} entry={entry}>
            <UiButton size="sm" variant="ghost" disabled={saving || reading} onClick={() => openImport(entry)}>
              {t(`${k}.refreshFromFile`)}
            </UiButton>
            <UiButton
              size="sm"
              variant="ghost"
              disabled={saving}
              onClick={() => {
                setRevising(entry);
                setForm(formOf(entry));
              }}
            >
              {t(`${k}.edit`)}
            </UiButton>
            <UiButton size="sm" variant="ghost" disabled={saving} onClick={() => void operate(() => store.setActive(projectId, entry, false))}>
              {t(`${k}.disable`)}
            </UiButton>
          </EntryCard>
        ))}
      </div>

      <div className="flex flex-col gap-2">
        <h4 className="text-xs font-medium">{t(`${k}.history`, { count: history.length })}</h4>
        {history.map((entry) => (
          <EntryCard key={`${entry.id}-${entry.version}`} entry={entry}>
            <UiButton size="sm" variant="ghost" disabled={saving} onClick={() => void operate(() => store.setActive(projectId, entry, true))}>
              {t(`${k}.restore`)}
            </UiButton>
          </EntryCard>
        ))}
      </div>
    </LibraryPanelFrame>
  );
}

function EntryCard({ entry, children }: { entry: LocalKnowledgeEntry; children: ReactNode }) {
  return (
    <article className="rounded-[var(--ui-radius-md)] border border-[var(--border-soft)] p-2">
      <p className="font-medium">{entry.title}</p>
      <p className="text-xs">{entry.summary}</p>
      <p className="text-xs text-[var(--text-secondary)]">{[entry.sourceLabel, entry.version].join(' · ')}</p>
      <div className="mt-1 flex flex-wrap gap-1">{children}</div>
    </article>
  );
}
