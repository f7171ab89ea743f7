// The notice shown in place of the project list when it could not be loaded:
// what is wrong and, for a store the host cannot use, where the file lies
// (the host keeps it as it is).
import { AlertTriangle } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { UiPathText } from '../../shell/ui';
import { useProjectStore } from './projectStore';

export function ProjectStoreProblemNotice({ className = '' }: { className?: string }) {
  const { t } = useTranslation();
  const problem = useProjectStore((s) => s.listProblem);
  if (!problem) return null;
  return (
    <div
      role="alert"
      data-testid="project-store-problem"
      data-kind={problem.kind}
      className={`flex gap-3 rounded-[var(--ui-radius-lg)] border border-[rgb(248_113_113/0.6)] bg-[var(--surface-elevated)] p-4 text-left text-[var(--text)] shadow-[var(--shadow-sm)] ${className}`}
    >
      <AlertTriangle size={20} className="mt-0.5 shrink-0 text-[rgb(239_68_68)]" />
      <div className="min-w-0 space-y-1">
        <p className="font-semibold">{t(`project.storeProblem.${problem.kind}Title`)}</p>
        <p className="text-[length:var(--text-sm)] text-[var(--text-secondary)]">
          {t(`project.storeProblem.${problem.kind}Body`, { version: problem.version ?? '?', message: problem.message })}
        </p>
        {problem.path ? (
          <p className="text-[length:var(--text-sm)] text-[var(--text-secondary)]">
            {t('project.storeProblem.file')}{' '}
            <UiPathText path={problem.path} className="select-text" data-testid="project-store-problem-path" />
          </p>
        ) : null}
      </div>
    </div>
  );
}
