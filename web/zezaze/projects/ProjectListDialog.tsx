// "My projects": every live project as a card with its colour label, node count
// and dates, sorted as the user chose; opens, creates, renames, recolours and
// trashes projects, and opens the trash.
import { FolderOpen, Palette, Pencil, Trash2 } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';

import { defaultProjectName } from '../../shell/app/newProjectName';
import type { ProjectSummary } from '../../shell/host';
import { ConfirmDialog, UiButton, UiCutText, UiModal, UiSelect, cx } from '../../shell/ui';
import { projectColors, readSortPrefs, sortProjects, writeSortPrefs, type SortDirection, type SortField, type SortPrefs } from './listing';
import { ProjectNameDialog } from './ProjectNameDialog';
import { useProjectStore } from './projectStore';
import { ProjectStoreProblemNotice } from './ProjectStoreProblemNotice';
import { TrashDialog } from './TrashDialog';

export interface ProjectListDialogProps {
  isOpen: boolean;
  onClose: () => void;
}

export function ProjectListDialog({ isOpen, onClose }: ProjectListDialogProps) {
  const { t } = useTranslation();
  // Closed, the dialog follows no save (each one touches the list); while it fades out it keeps the list it showed.
  const followed = useProjectStore((s) => (isOpen ? s.projects : null));
  const lastShown = useRef<ProjectSummary[]>([]);
  if (followed) lastShown.current = followed;
  const projects = followed ?? lastShown.current;
  const currentProjectId = useProjectStore((s) => s.currentProjectId);
  const listProblem = useProjectStore((s) => s.listProblem !== null);
  const [prefs, setPrefs] = useState<SortPrefs>(readSortPrefs);
  const [naming, setNaming] = useState<{ mode: 'create' } | { mode: 'rename'; project: ProjectSummary } | null>(null);
  const [newName, setNewName] = useState('');
  const [deleting, setDeleting] = useState<ProjectSummary | null>(null);
  const [colorFor, setColorFor] = useState<string | null>(null);
  const [trashOpen, setTrashOpen] = useState(false);

  // Written when the dialog mounts and whenever a preference changes.
  useEffect(() => writeSortPrefs(prefs), [prefs]);

  const store = useProjectStore.getState;
  const openCreate = () => {
    setNewName(defaultProjectName());
    setNaming({ mode: 'create' });
  };
  const open = (project: ProjectSummary) => {
    void store().openProject(project.id);
    onClose();
  };
  const sorted = sortProjects(projects, prefs);
  const deletingOpen = !!deleting && deleting.id === currentProjectId;

  return (
    <>
      <UiModal
        isOpen={isOpen}
        title={t('project.myProjectsDialogTitle')}
        onClose={onClose}
        widthClassName="w-[min(92vw,960px)]"
        footer={
          <>
            <UiButton size="sm" variant="ghost" className="mr-auto" onClick={() => setTrashOpen(true)} data-testid="open-trash">
              <Trash2 size={14} />
              {t('project.trash.title')}
            </UiButton>
            <UiButton size="sm" onClick={onClose}>
              {t('common.close')}
            </UiButton>
          </>
        }
      >
        <div className="mb-4 flex flex-wrap items-center gap-2" data-testid="project-list">
          <span className="text-[length:var(--text-sm)] text-[var(--text-secondary)]">{t('project.sortBy')}</span>
          <UiSelect
            value={prefs.field}
            aria-label={t('project.sortBy')}
            onChange={(e) => setPrefs((p) => ({ ...p, field: e.target.value as SortField }))}
            className="min-w-36"
          >
            <option value="name">{t('project.sortByName')}</option>
            <option value="createdAt">{t('project.sortByCreatedAt')}</option>
            <option value="updatedAt">{t('project.sortByUpdatedAt')}</option>
          </UiSelect>
          <UiSelect
            value={prefs.direction}
            aria-label={t('project.sortDirection')}
            onChange={(e) => setPrefs((p) => ({ ...p, direction: e.target.value as SortDirection }))}
            className="min-w-28"
          >
            <option value="asc">{t('project.sortAsc')}</option>
            <option value="desc">{t('project.sortDesc')}</option>
          </UiSelect>
          <UiButton size="sm" variant="primary" className="ml-auto" onClick={openCreate} data-testid="project-create">
            {t('project.create')}
          </UiButton>
        </div>
        {listProblem ? (
          <ProjectStoreProblemNotice />
        ) : sorted.length === 0 ? (
          <div className="flex flex-col items-center gap-2 py-8 text-center">
            <FolderOpen size={36} className="text-[var(--text-muted)]" />
            <p className="text-[length:var(--text-lg)] text-[var(--text)]">{t('project.empty')}</p>
            <p className="text-[var(--text-muted)]">{t('project.emptyHint')}</p>
            <UiButton size="sm" variant="primary" onClick={openCreate}>
              {t('project.createFirst')}
            </UiButton>
          </div>
        ) : (
          <div className="grid max-h-[350px] grid-cols-1 gap-3 overflow-auto p-0.5 ui-scrollbar sm:grid-cols-2 lg:grid-cols-3">
            {sorted.map((project) => (
              <ProjectCard
                key={project.id}
                project={project}
                colorOpen={colorFor === project.id}
                onOpen={() => open(project)}
                onToggleColor={() => setColorFor((id) => (id === project.id ? null : project.id))}
                onColor={(value) => {
                  store().updateProjectColor(project.id, value);
                  setColorFor(null);
                }}
                onRename={() => setNaming({ mode: 'rename', project })}
                onDelete={() => setDeleting(project)}
              />
            ))}
          </div>
        )}
      </UiModal>
      <ProjectNameDialog
        isOpen={!!naming}
        title={naming?.mode === 'rename' ? t('project.renameTitle') : t('project.newProjectTitle')}
        defaultValue={naming?.mode === 'rename' ? naming.project.name : newName}
        onClose={() => setNaming(null)}
        onConfirm={(name) => {
          if (naming?.mode === 'rename') void store().renameProject(naming.project.id, name);
          else {
            void store().createProject(name);
            onClose();
          }
        }}
      />
      <ConfirmDialog
        isOpen={!!deleting}
        onClose={() => setDeleting(null)}
        onConfirm={() => (deleting ? store().deleteProject(deleting.id) : undefined)}
        title={deletingOpen ? t('project.deleteCurrentProjectTitle') : t('project.deleteConfirmTitle')}
        message={deletingOpen ? t('project.deleteCurrentProjectMessage') : t('project.deleteConfirmMessage')}
        confirmText={t('project.delete')}
        cancelText={t('common.close')}
      />
      <TrashDialog isOpen={trashOpen} onClose={() => setTrashOpen(false)} />
    </>
  );
}

interface ProjectCardProps {
  project: ProjectSummary;
  colorOpen: boolean;
  onOpen: () => void;
  onToggleColor: () => void;
  onColor: (value: string) => void;
  onRename: () => void;
  onDelete: () => void;
}

function ProjectCard({ project, colorOpen, onOpen, onToggleColor, onColor, onRename, onDelete }: ProjectCardProps) {
  const { t } = useTranslation();
  const date = (ms: number) => new Date(ms).toLocaleDateString();
  const onKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      onOpen();
    }
  };
  const stop = (run: () => void) => (event: { stopPropagation: () => void }) => {
    event.stopPropagation();
    run();
  };
  return (
    <div className="flex flex-col gap-1">
      <div
        role="button"
        tabIndex={0}
        className="group relative flex cursor-pointer flex-col gap-2 rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] bg-[var(--bg-secondary)] p-3 text-left outline-none transition-colors hover:border-[var(--border-strong)] focus-visible:ring-2 focus-visible:ring-[var(--accent-primary)]"
        style={project.color ? { borderLeft: `3px solid ${project.color}` } : undefined}
        onClick={onOpen}
        onKeyDown={onKey}
        data-testid="project-card"
        data-project-id={project.id}
        data-color={project.color}
      >
        <div className="flex items-center gap-2">
          <button
            type="button"
            className={cx('flex h-5 w-5 shrink-0 items-center justify-center rounded-full', !project.color && 'border border-[var(--border-medium)] text-[var(--text-muted)]')}
            style={project.color ? { background: project.color } : undefined}
            data-tooltip={t('project.setColor')}
            aria-label={t('project.setColor')}
            onClick={stop(onToggleColor)}
            data-testid="project-color-button"
          >
            {project.color ? null : <Palette size={11} />}
          </button>
          <UiCutText text={project.name} className="flex-1 font-medium text-[var(--text)]" data-testid="project-card-name" />
          <span className="rounded-full bg-[var(--bg-tertiary)] px-2 text-[length:var(--text-xs)] text-[var(--text-secondary)]" data-tooltip={t('project.nodes')}>
            {project.nodeCount}
          </span>
        </div>
        <div className="flex items-center justify-between gap-2 text-[length:var(--text-xs)] text-[var(--text-muted)]">
          <span>
            {date(project.updatedAt)} · {date(project.createdAt)}
          </span>
          <span className="flex gap-1 opacity-0 transition-opacity group-hover:opacity-100 group-focus-within:opacity-100">
            <button type="button" className="rounded p-1 hover:bg-[var(--bg-tertiary)]" data-tooltip={t('project.rename')} aria-label={t('project.rename')} onClick={stop(onRename)} data-testid="project-rename">
              <Pencil size={12} />
            </button>
            <button type="button" className="rounded p-1 hover:bg-[var(--bg-tertiary)]" data-tooltip={t('project.delete')} aria-label={t('project.delete')} onClick={stop(onDelete)} data-testid="project-delete">
              <Trash2 size={12} />
            </button>
          </span>
        </div>
      </div>
      {colorOpen ? (
        <div className="flex flex-wrap items-center gap-1.5 rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] p-2" onClick={(e) => e.stopPropagation()} data-testid="project-color-panel">
          {projectColors.map((c) => (
            <button
              key={c.label}
              type="button"
              className={cx(
                'flex h-6 w-6 items-center justify-center rounded-full text-[11px] text-[var(--text-muted)]',
                !c.value && 'border border-[var(--border-medium)]',
                project.color === c.value && 'ring-2 ring-[var(--text)] ring-offset-1 ring-offset-[var(--surface)]',
              )}
              style={c.value ? { background: c.value } : undefined}
              data-tooltip={c.value ? c.value : t('project.noColor')}
              aria-label={c.value ? c.value : t('project.noColor')}
              onClick={() => onColor(c.value)}
              data-testid={`project-color-${c.label}`}
            >
              {c.value ? null : '✕'}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}
