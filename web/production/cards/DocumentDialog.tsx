// The creative document dialog: its header (hand-off export, impact, close),
// the export's receipt or error, the revision history with the restore of an
// older one, the update of a draft from its sources, the guidance, the editor,
// and the footer with the shot plan preview and approval.
import { useTranslation } from 'react-i18next';

import { nodeTitle, useZezazeStore } from '../../zezaze';
import type { CreativeDocument, CreativeRevision } from '../model';
import { ImpactReportPanel, buildImpactReport } from '../neighbours/impactReport';
import { locateOnCanvas } from './canvasFocus';
import { documentOrigin } from './DocumentCardFace';
import { DocumentEditor } from './DocumentEditor';
import { Layer } from './DialogLayer';
import type { CreativeDocumentState } from './useCreativeDocument';
import type { HandoffExportState } from './useHandoffExport';

interface DocumentDialogProps {
  id: string;
  doc: CreativeDocument;
  revision: CreativeRevision;
  state: CreativeDocumentState;
  handoff: HandoffExportState;
  onClose: () => void;
  onPreview: () => void;
}

export function DocumentDialog({ id, doc, revision, state, handoff, onClose, onPreview }: DocumentDialogProps) {
  const { t } = useTranslation();
  const { kind, editable, formal, impact } = state;
  const status = revision.status;
  return (
    <Layer onClose={onClose} testId="document-dialog">
      <header className="production-dialog__header">
        <div>
          <h2>{revision.title}</h2>
          <span>
            {t(`node.creativeDocument.template.${kind}`)} · {t(`node.production.status.${status}`)}
          </span>
        </div>
        {kind === 'handoff-package' ? (
          <button
            type="button"
            disabled={!handoff.exportable || handoff.running}
            data-tooltip={handoff.exportable ? undefined : t('node.creativeDocument.export.approvalRequired')}
            onClick={() => void handoff.run()}
            data-testid="export-handoff"
          >
            {t('node.creativeDocument.export.action')}
          </button>
        ) : null}
        <button
          type="button"
          onClick={() => {
            const { nodes, edges } = useZezazeStore.getState();
            state.setImpact(impact ? null : buildImpactReport({ nodeId: id, revisionId: revision.id }, nodes, edges, (n) => nodeTitle(n.type ?? '', n.data)));
          }}
          data-testid="inspect-impact"
        >
          {t('zezazeAgent.v2.impact.inspect')}
        </button>
        <button type="button" onClick={onClose}>
          {t('common.close')}
        </button>
      </header>
      {handoff.receipt ? (
        <div className="production-box is-ok" data-testid="export-receipt">
          <b>{t('node.creativeDocument.export.completed')}</b> {handoff.receipt.packageName}
          <div>{t('node.creativeDocument.export.summary', { copied: handoff.receipt.copiedAssetCount, missing: handoff.receipt.missingAssetCount })}</div>
        </div>
      ) : null}
      {handoff.error ? <div className="production-box is-error" data-testid="export-error">{handoff.error}</div> : null}
      <section className="production-dialog__revisions">
        <h3>{t('node.creativeDocument.revisionHistory')}</h3>
        {[...doc.revisions].reverse().map((r) => (
          <button type="button" key={r.id} className={r.id === revision.id ? 'is-current' : ''} onClick={() => state.view(r.id)} data-testid="document-revision">
            {t('node.creativeDocument.revision', { number: doc.revisions.indexOf(r) + 1, status: t(`node.production.status.${r.status}`) })}
          </button>
        ))}
      </section>
      {!editable ? (
        <div className="production-box">
          {t('node.creativeDocument.viewOnlyRevision')}
          <button type="button" onClick={() => state.restore(revision.id)}>
            {t('node.creativeDocument.restoreAsDraft')}
          </button>
        </div>
      ) : null}
      {editable && (kind === 'freeform' || kind === 'literary-script') && (revision.sourceBindings ?? []).length > 0 ? (
        <div className="production-box" data-testid="source-draft">
          <b>{t('node.creativeDocument.sourceDraft.title')}</b>
          <div>{t('node.creativeDocument.sourceDraft.description')}</div>
          <button type="button" onClick={state.updateFromSource} data-testid="update-from-source">{t('node.creativeDocument.sourceDraft.action')}</button>
        </div>
      ) : null}
      <DocumentGuidance doc={doc} state={state} />
      {impact ? (
        <ImpactReportPanel
          report={impact}
          onLocate={(nodeId) => {
            locateOnCanvas(nodeId);
            onClose();
          }}
          onBack={() => state.setImpact(null)}
        />
      ) : null}
      <DocumentEditor revision={revision} shotScript={kind === 'shot-script'} editable={editable} onWrite={state.write} />
      <footer className="production-dialog__footer">
        {kind === 'shot-script' && formal ? (
          <button type="button" onClick={onPreview} data-testid="preview-shot-plan">
            {t('node.storyboardPreview.open')}
          </button>
        ) : null}
        <button type="button" onClick={onClose}>
          {t('common.close')}
        </button>
        <button type="button" disabled={!editable || status === 'approved' || state.busy} onClick={() => void state.approve()} data-testid="approve-document">
          {state.busy ? t('project.confirmation.saving') : t('project.confirmation.confirm')}
        </button>
      </footer>
      {state.approvalError ? <div className="production-box is-error">{state.approvalError}</div> : null}
    </Layer>
  );
}

/** Why the document was made, what it is for and what comes next. */
function DocumentGuidance({ doc, state }: { doc: CreativeDocument; state: CreativeDocumentState }) {
  const { t } = useTranslation();
  const { agentPrepared, reason } = documentOrigin(doc);
  const { kind } = state;
  return (
    <section className="production-box" data-testid="document-guidance-section">
      {agentPrepared && reason ? (
        <div>
          <b>{t('node.creativeDocument.creationReason.title')}</b> {reason}
        </div>
      ) : null}
      <div>
        <b>{t('node.creativeDocument.guidance.title')}</b> {t(`node.creativeDocument.guidance.${kind}.purpose`)}
      </div>
      <div>
        <b>{t('node.creativeDocument.guidance.nextLabel')}</b> {t(`node.creativeDocument.guidance.${kind}.next`)}
      </div>
      <button type="button" onClick={state.continueWithAi}>{t('node.creativeDocument.continueWithAgent')}</button>
    </section>
  );
}
