// The reviewed skill library as the user sees it: import a pinned Markdown
// file for review, approve a draft as a read-only reference with its scope,
// disable a reference or restore an older revision. One operation at a time.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { UiButton, UiInput, UiTextAreaField } from '../../shell/ui';
import { LibraryPanelFrame, useProjectLibrary } from './libraryPanel';
import { createReviewedSkillLibraryService, type ReviewedSkillLibrary, type ReviewedSkillLibraryService } from './skillLibrary';

const k = 'zezazeAgent.v2.timeline.reviewedSkills';

export interface ReviewedSkillLibraryPanelProps {
  projectId: string;
  service?: ReviewedSkillLibraryService;
  newDecisionId?: () => string;
  now?: () => number;
}

export function ReviewedSkillLibraryPanel({
  projectId,
  service: given,
  newDecisionId = () => crypto.randomUUID(),
  now = Date.now,
}: ReviewedSkillLibraryPanelProps) {
  const { t } = useTranslation();
  const [service] = useState(() => given ?? createReviewedSkillLibraryService());
  const [sourceUrl, setSourceUrl] = useState('');
  const [commit, setCommit] = useState('');
  const [license, setLicense] = useState('MIT');
  // Scope texts per draft content, so a re-render never mixes two drafts' texts.
  const [scopes, setScopes] = useState<Record<string, string>>({});

  const { library, message, setMessage, busy, operate } = useProjectLibrary<ReviewedSkillLibrary>(projectId, service.list, {
    loadFailed: t(`${k}.loadFailed`),
    saveFailed: t(`${k}.saveFailed`),
  });

  const drafts = library?.drafts.filter((d) => d.reviewStatus === 'draft') ?? [];
  const enabled = library?.reviewedSkills.filter((r) => r.reviewStatus === 'published') ?? [];
  const history = library?.reviewedSkills.filter((r) => r.reviewStatus === 'disabled') ?? [];
  const canImport = !busy && sourceUrl.trim() !== '' && commit.trim() !== '' && license.trim() !== '';

  return (
    <LibraryPanelFrame testId="reviewed-skill-library" title={t(`${k}.title`)} note={t(`${k}.safetyNote`)} message={message}>
      <div className="flex flex-col gap-2">
        <h4 className="text-xs font-medium">{t(`${k}.importTitle`)}</h4>
        <UiInput aria-label={t(`${k}.sourceUrl`)} placeholder={t(`${k}.sourceUrl`)} value={sourceUrl} onChange={(e) => setSourceUrl(e.target.value)} />
        <UiInput aria-label={t(`${k}.commit`)} placeholder={t(`${k}.commit`)} value={commit} onChange={(e) => setCommit(e.target.value)} />
        <UiInput aria-label={t(`${k}.license`)} placeholder={t(`${k}.license`)} value={license} onChange={(e) => setLicense(e.target.value)} />
        <UiButton disabled={!canImport} onClick={() => void operate(() => service.importDraft(projectId, sourceUrl.trim(), commit.trim(), license.trim()))}>
          {t(`${k}.importAction`)}
        </UiButton>
      </div>

      <div className="flex flex-col gap-2">
        <h4 className="text-xs font-medium">{t(`${k}.pendingReview`, { count: drafts.length })}</h4>
        {drafts.map((draft) => {
          const scope = scopes[draft.contentHash] ?? draft.manifest.description;
          const approve = () => {
            const applicability = scope.trim() || draft.manifest.description.trim();
            if (!applicability) {
              setMessage(t(`${k}.scopeRequired`));
              return;
            }
            void operate(() =>
              service.approveReference(projectId, {
                sourceUrl: draft.sourceUrl,
                sourceRevision: draft.sourceRevision,
                reviewedContentHash: draft.contentHash,
                decisionId: newDecisionId(),
                reviewedAt: now(),
                applicability: [applicability],
                inputContract: [t(`${k}.defaultInputContract`)],
                outputContract: [t(`${k}.defaultOutputContract`)],
                requiredContext: [t(`${k}.defaultRequiredContext`)],
                qualityChecks: [t(`${k}.defaultQualityCheck`)],
                risk: 'low',
              }),
            );
          };
          return (
            <article key={draft.contentHash} className="flex flex-col gap-1 rounded border border-[var(--border)] p-2" data-testid="skill-draft">
              <div className="font-medium">{draft.manifest.title}</div>
              <div className="text-xs text-[var(--text-secondary)]">{[draft.sourceRevision, draft.contentHash].join(' · ')}</div>
              <pre className="max-h-40 overflow-auto whitespace-pre-wrap text-xs">{draft.instructions}</pre>
              <UiTextAreaField
                aria-label={t(`${k}.scope`)}
                placeholder={t(`${k}.scope`)}
                value={scope}
                onChange={(e) => setScopes((all) => ({ ...all, [draft.contentHash]: e.target.value }))}
              />
              <UiButton disabled={busy} onClick={approve}>
                {t(`${k}.approveReadOnly`)}
              </UiButton>
            </article>
          );
        })}
      </div>

      <div className="flex flex-col gap-2">
        <h4 className="text-xs font-medium">{t(`${k}.enabled`, { count: enabled.length })}</h4>
        {enabled.map((reference) => (
          <div key={reference.contentHash} className="flex items-center justify-between gap-2" data-testid="skill-enabled">
            <span>
              {reference.manifest.title} · {reference.manifest.version}
            </span>
            <UiButton disabled={busy} onClick={() => void operate(() => service.disableReference(projectId, reference))}>
              {t(`${k}.disable`)}
            </UiButton>
          </div>
        ))}
        <h4 className="text-xs font-medium">{t(`${k}.history`, { count: history.length })}</h4>
        {history.map((reference) => (
          <div key={reference.contentHash} className="flex items-center justify-between gap-2" data-testid="skill-history">
            <span>
              {reference.manifest.title} · {reference.manifest.version}
            </span>
            <UiButton disabled={busy} onClick={() => void operate(() => service.rollbackReference(projectId, reference))}>
              {t(`${k}.restore`)}
            </UiButton>
          </div>
        ))}
      </div>
    </LibraryPanelFrame>
  );
}
