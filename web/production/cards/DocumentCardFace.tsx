// What the creative document card shows on the canvas: its template and
// status, why it was made (and whether the agent prepared it) with the request
// that the agent continue it, its version and sources, and its first shots or
// sections.
import { useTranslation } from 'react-i18next';

import { isRecord } from '../../zezaze';
import type { CreativeDocument } from '../../documents';
import { inferredSectionHeading } from './DocumentEditor';
import type { CreativeDocumentState } from './useCreativeDocument';

/** The provenance fields an agent's plan leaves on a document it prepared. */
const agentProvenanceKeys = ['taskThreadId', 'planId', 'stepId'];

/** The creation reason, and whether the agent prepared the document. */
export function documentOrigin(doc: CreativeDocument) {
  const provenance = isRecord(doc.provenance) ? doc.provenance : {};
  return {
    agentPrepared: agentProvenanceKeys.some((k) => typeof provenance[k] === 'string' && provenance[k] !== ''),
    reason: typeof doc.creationReason === 'string' ? doc.creationReason.trim() : '',
  };
}

/** A shot or section of the preview: one line, whole on hover when cut. */
const PreviewLine = ({ heading, text }: { heading: string; text: string }) => (
  <li data-cut-tooltip={`${heading} ${text}`}>
    <b>{heading}</b> {text}
  </li>
);

export function DocumentCardFace({ doc, state }: { doc: CreativeDocument; state: CreativeDocumentState }) {
  const { t } = useTranslation();
  const { kind, inView, formal } = state;
  const { agentPrepared, reason } = documentOrigin(doc);
  const status = inView?.status ?? 'draft';
  const preview = (inView?.shots ?? []).length > 0 || kind === 'shot-script';
  const sources = (inView?.sourceBindings?.length ?? 0) + (inView?.documentSourceBindings?.length ?? 0);
  return (
    <div className="production-card__body">
      <div className="production-card__meta">
        <span>{t(`node.creativeDocument.template.${kind}`)}</span>
        <span className={status === 'approved' ? 'is-approved' : 'is-draft'} data-testid="document-status">
          {t(`node.production.status.${status}`)}
        </span>
      </div>
      <div className="production-box" data-testid="document-guidance">
        {agentPrepared ? <b>{t('node.creativeDocument.agentCreated')}</b> : null}
        <span>{reason || t(`node.creativeDocument.guidance.${kind}.purpose`)}</span>
        <button
          type="button"
          className="nodrag"
          onClick={(e) => {
            e.stopPropagation();
            state.continueWithAi();
          }}
          onDoubleClick={(e) => e.stopPropagation()}
          data-testid="continue-with-ai"
        >
          {t('node.creativeDocument.continueWithAgent')}
        </button>
      </div>
      <div className="production-card__meta">
        <span data-testid="document-version">{t(formal ? 'node.creativeDocument.formalVersion' : 'node.creativeDocument.draftVersion')}</span>
        <span>{t('node.creativeDocument.sourceCount', { count: sources })}</span>
      </div>
      <ul className="production-card__list nowheel">
        {preview
          ? (inView?.shots ?? []).slice(0, 4).map((shot, i) => (
              <PreviewLine key={shot.shotId} heading={t('node.creativeDocument.shot.title', { number: shot.displayNumber || i + 1 })} text={shot.visualIntent || shot.action || t('node.creativeDocument.shot.empty')} />
            ))
          : (inView?.sections ?? []).slice(0, 4).map((section, i) => (
              <PreviewLine key={section.id} heading={inferredSectionHeading(section, i, t)} text={section.content || t('node.creativeDocument.emptySection')} />
            ))}
      </ul>
      <div className="production-card__hint">{t('node.creativeDocument.openHint')}</div>
    </div>
  );
}
