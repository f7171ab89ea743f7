// The creative document dialog, in the interface kit: its header (hand-off
// export, impact, the one close button), the export's receipt or error, the
// revision history with the restore of an older one, the update of a draft
// from its sources, the guidance, the editor, and the footer with the shot
// plan preview and approval.
import { X } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { UiButton, UiChipButton, UiIconButton } from '../../shell/ui';
import { nodeTitle, useZezazeStore } from '../../zezaze';
import type { CreativeDocument, CreativeRevision } from '../../documents';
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
          <span className="production-muted">
            {t(`node.creativeDocument.template.${kind}`)} · {t(`node.production.status.${status}`)}
          </span>
        </div>
        {kind === 'handoff-package' ? (
          // A disabled button takes no pointer: the hint why it is off sits on its holder.
          <span data-tooltip={handoff.exportable ? undefined : t('node.creativeDocument.export.approvalRequired')}>
            <UiButton size="sm" disabled={!handoff.exportable || handoff.running} onClick={() => void handoff.run()} data-testid="export-handoff">
              {t('node.creativeDocument.export.action')}
            </UiButton>
          </span>
        ) : null}
        <UiButton
          size="sm"
          onClick={() => {
            const { nodes, edges } = useZezazeStore.getState();
            state.setImpact(impact ? null : buildImpactReport({ nodeId: id, revisionId: revision.id }, nodes, edges, (n) => nodeTitle(n.type ?? '', n.data)));
          }}
          data-testid="inspect-impact"
        >
          {t('zezazeAgent.v2.impact.inspect')}
        </UiButton>
        <UiIconButton className="!h-8 !w-8" onClick={onClose} aria-label={t('common.close')} data-tooltip={t('common.close')} data-testid="document-close">
          <X size={16} />
        </UiIconButton>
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
          <UiChipButton key={r.id} active={r.id === revision.id} className="!h-8 text-[length:var(--text-sm)]" onClick={() => state.view(r.id)} data-testid="document-revision">
            {t('node.creativeDocument.revision', { number: doc.revisions.indexOf(r) + 1, status: t(`node.production.status.${r.status}`) })}
          </UiChipButton>
        ))}
      </section>
      {!editable ? (
        <div className="production-box">
          {t('node.creativeDocument.viewOnlyRevision')}
          <UiButton size="sm" onClick={() => state.restore(revision.id)}>
            {t('node.creativeDocument.restoreAsDraft')}
          </UiButton>
        </div>
      ) : null}
      {editable && (kind === 'freeform' || kind === 'literary-script') && (revision.sourceBindings ?? []).length > 0 ? (
        <div className="production-box" data-testid="source-draft">
          <b>{t('node.creativeDocument.sourceDraft.title')}</b>
          <div>{t('node.creativeDocument.sourceDraft.description')}</div>
          <UiButton size="sm" onClick={state.updateFromSource} data-testid="update-from-source">
            {t('node.creativeDocument.sourceDraft.action')}
          </UiButton>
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
          <UiButton size="sm" className="mr-auto" onClick={onPreview} data-testid="preview-shot-plan">
            {t('node.storyboardPreview.open')}
          </UiButton>
        ) : null}
        <UiButton size="sm" variant="primary" disabled={!editable || status === 'approved' || state.busy} onClick={() => void state.approve()} data-testid="approve-document">
          {state.busy ? t('project.confirmation.saving') : t('project.confirmation.confirm')}
        </UiButton>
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
      <UiButton size="sm" onClick={state.continueWithAi} data-testid="continue-with-agent">
        {t('node.creativeDocument.continueWithAgent')}
      </UiButton>
    </section>
  );
}
