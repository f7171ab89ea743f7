// The trash: trashed projects with how long ago they were deleted, each to be
// restored or (after a confirmation) deleted for good; a restore of a project
// that is no longer there says so.
import { RotateCcw, Trash2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { NotInTrashError } from '../../shell/errors';
import { ConfirmDialog, UiButton, UiCutText, UiModal } from '../../shell/ui';
import { deletedAgo } from './listing';
import { useProjectStore } from './projectStore';

export interface TrashDialogProps {
  isOpen: boolean;
  onClose: () => void;
  containerClassName?: string;
  confirmOverlayClassName?: string;
}

export function TrashDialog({ isOpen, onClose, containerClassName, confirmOverlayClassName }: TrashDialogProps) {
  const { t } = useTranslation();
  const deleted = useProjectStore((s) => s.deletedProjects);
  const [now, setNow] = useState(() => Date.now());
  const [restoring, setRestoring] = useState(false);
  const [purging, setPurging] = useState<string | null>(null);
  const [notInTrash, setNotInTrash] = useState(false);

  const reload = async () => {
    try {
      await useProjectStore.getState().loadDeletedProjects();
    } catch (error) {
      console.error('Failed to load the trash:', error);
    }
    setNow(Date.now());
  };

  useEffect(() => {
    if (isOpen) void reload();
  }, [isOpen]);

  const restore = async (projectId: string) => {
    setRestoring(true);
    setNotInTrash(false);
    try {
      await useProjectStore.getState().restoreProject(projectId);
    } catch (error) {
      if (error instanceof NotInTrashError) setNotInTrash(true);
      else console.error('Failed to restore the project:', error);
    } finally {
      setRestoring(false);
    }
    await reload();
  };

  const purge = async () => {
    const id = purging;
    if (!id) return;
    try {
      await useProjectStore.getState().permanentlyDeleteProject(id);
    } catch (error) {
      console.error('Failed to delete the project for good:', error);
    }
    await reload();
    setPurging(null);
  };

  const ago = (deletedAt: number) => {
    const shown = deletedAgo(deletedAt, now);
    return 'count' in shown ? t(shown.key, { count: shown.count }) : t(shown.key);
  };

  return (
    <>
      <UiModal
        isOpen={isOpen}
        onClose={onClose}
        title={t('project.trash.title')}
        widthClassName="w-[min(92vw,640px)]"
        containerClassName={containerClassName}
        footer={
          <UiButton size="sm" onClick={onClose}>
            {t('common.close')}
          </UiButton>
        }
      >
        {notInTrash && (
          <div className="mb-2 rounded border border-red-400/40 bg-red-500/10 p-2 text-[length:var(--text-sm)] text-red-500" role="alert" data-testid="trash-notice">
            {t('project.trash.notInTrash')}
          </div>
        )}
        {deleted.length === 0 ? (
          <div className="flex flex-col items-center gap-3 py-8 text-[var(--text-muted)]" data-testid="trash-empty">
            <Trash2 size={40} />
            <p>{t('project.trash.empty')}</p>
          </div>
        ) : (
          <div className="flex max-h-[60vh] flex-col gap-2 overflow-auto ui-scrollbar" data-testid="trash-list">
            {deleted.map((project) => (
              <div key={project.id} className="flex items-center gap-3 rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] px-3 py-2" data-testid="trash-row" data-project-id={project.id}>
                <div className="min-w-0 flex-1">
                  <UiCutText as="div" text={project.name} className="text-[var(--text)]" />
                  <div className="text-[length:var(--text-xs)] text-[var(--text-muted)]">
                    {t('project.trash.deletedAgo', { time: ago(project.deletedAt) })} · {t('project.nodes')}: {project.nodeCount}
                  </div>
                </div>
                <button
                  type="button"
                  className="rounded-full p-2 text-[var(--text-secondary)] hover:bg-[var(--bg-secondary)] disabled:opacity-40"
                  data-tooltip={t('project.trash.restore')}
                  aria-label={t('project.trash.restore')}
                  disabled={restoring}
                  onClick={() => void restore(project.id)}
                  data-testid="trash-restore"
                >
                  <RotateCcw size={15} />
                </button>
                <button
                  type="button"
                  className="rounded-full p-2 text-[rgb(248_113_113)] hover:bg-[var(--bg-secondary)]"
                  data-tooltip={t('project.trash.permanentlyDelete')}
                  aria-label={t('project.trash.permanentlyDelete')}
                  onClick={() => setPurging(project.id)}
                  data-testid="trash-purge"
                >
                  <Trash2 size={15} />
                </button>
              </div>
            ))}
          </div>
        )}
      </UiModal>
      <ConfirmDialog
        isOpen={!!purging}
        onClose={() => setPurging(null)}
        onConfirm={purge}
        title={t('project.trash.permanentlyDeleteTitle')}
        message={t('project.trash.permanentlyDeleteMessage')}
        confirmText={t('project.trash.permanentlyDelete')}
        cancelText={t('common.close')}
        overlayClassName={confirmOverlayClassName}
      />
    </>
  );
}
