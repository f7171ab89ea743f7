// Stand-in for the projects feature's list dialog: the projects of this run,
// each opening on a click.
import { useTranslation } from 'react-i18next';

import { UiButton, UiModal } from '../ui';
import { useProjectStore } from '../../zezaze';

export function ProjectListDialog({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const projects = useProjectStore((s) => s.projects);
  const openProject = useProjectStore((s) => s.openProject);
  return (
    <UiModal isOpen={isOpen} title={t('sidebar.myProjects')} onClose={onClose} widthClassName="w-[min(92vw,960px)]">
      {projects.length === 0 ? (
        <div className="py-8 text-center">
          <p className="text-[length:var(--text-lg)] text-[var(--text)]">{t('project.empty')}</p>
          <p className="mt-1 text-[var(--text-muted)]">{t('project.emptyHint')}</p>
        </div>
      ) : (
        <div className="grid grid-cols-1 gap-2 sm:grid-cols-2 lg:grid-cols-3">
          {projects.map((p) => (
            <UiButton
              key={p.id}
              className="justify-start truncate"
              onClick={() => {
                void openProject(p.id);
                onClose();
              }}
            >
              {p.name}
            </UiButton>
          ))}
        </div>
      )}
    </UiModal>
  );
}
