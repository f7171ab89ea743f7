// The creative document card and its dialog: read and edit the active
// revision (a draft is forked first when it is formal), browse and restore
// older revisions, approve, export an approved hand-off package, and turn a
// formal shot script into a storyboard workbench.
import { Handle, NodeResizer, Position } from '@xyflow/react';
import { memo, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';

import { buildDocumentContinuationRequest, colorLabels, nodeTitle, useProjectStore, useZezazeStore, zezazeNodeRequestQueue, zezazeViewportController, type ZezazeNode, type NodeCardProps } from '../../zezaze';
import { ColorLabelMenu, useNodeColorMenu, useOverlayEscape } from '../../shell/ui';
import { approveFormalRevision } from '../approvals';
import { updateDraftFromSource } from '../documentSource';
import { runHandoffExport, runHandoffPreflight, type HandoffExportReceipt } from '../handoff';
import {
  activeOf,
  createProductionRow,
  createProductionTable,
  createScriptShot,
  getDocumentKind,
  kindName,
  restoreCreativeRevision,
  updateCreativeDraft,
  updateProductionDraft,
  type CreativeDocument,
  type CreativeRevision,
  type DocumentSection,
  type ProductionRow,
  type ScriptShot,
} from '../model';
import { ImpactReportPanel, buildImpactReport, type ImpactReport } from '../neighbours/impactReport';
import { planShotScriptRows } from '../model/planners';
import { EditableTitle } from './EditableTitle';

export const documentCardSize = { minWidth: 300, minHeight: 220, maxWidth: 960, maxHeight: 960, defaultWidth: 360, defaultHeight: 300 };
const shotFields = ['scene', 'narrativeSource', 'action', 'dialogue', 'emotion', 'visualIntent'] as const;

/** A section's heading when it has no title, told from its content. */
export function inferredSectionHeading(section: DocumentSection, index: number, t: TFunction): string {
  if (section.title?.trim()) return section.title;
  const c = section.content.toLowerCase();
  if (/已确认|确认设定|confirmed/.test(c)) return t('node.creativeDocument.inferred.confirmedSetting');
  if (/主角|角色|人物|性格|character/.test(c)) return t('node.creativeDocument.inferred.character');
  if (/情绪|基调|氛围|风格|画风|色调|style|mood/.test(c)) return t('node.creativeDocument.inferred.styleMood');
  if (/故事|主题|项目|前提|场景|story|premise/.test(c)) return t('node.creativeDocument.inferred.storyOverview');
  return t('node.creativeDocument.inferred.section', { number: index + 1 });
}

export function Layer({ onClose, children, testId, className }: { onClose: () => void; children: ReactNode; testId: string; className?: string }) {
  // Escape closes the dialog, unless a confirmation opened over it is the newest layer. In a text field it first
  // leaves the field, whose edit is written when it loses the focus (closing at once would drop it).
  useOverlayEscape(true, (event) => {
    const target = event.target;
    if (target instanceof HTMLElement && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.isContentEditable)) target.blur();
    else onClose();
  });
  return createPortal(
    // A right-click in the dialog stays there: React would bubble it through the portal to the card's colour menu.
    <div
      className="production-layer"
      onMouseDown={(e) => e.target === e.currentTarget && onClose()}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
    >
      <div className={`production-dialog nowheel nodrag${className ? ` ${className}` : ''}`} data-testid={testId}>
        {children}
      </div>
    </div>,
    document.body,
  );
}

export const CreativeDocumentNode = memo(function CreativeDocumentNode({ id, data, selected, width, height }: NodeCardProps<'creativeScriptNode'>) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [viewId, setViewId] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [approvalError, setApprovalError] = useState('');
  const [exportState, setExportState] = useState<{ receipt?: HandoffExportReceipt; error?: string; running?: boolean }>({});
  const [previewOpen, setPreviewOpen] = useState(false);
  const [impact, setImpact] = useState<ImpactReport | null>(null);
  const doc = data;
  const kind = getDocumentKind(doc);
  const active = activeOf(doc);
  const inView = doc.revisions.find((r) => r.id === viewId) ?? active;
  const editable = !!inView && inView.id === active?.id;
  const formal = !!inView && doc.approvedRevisionId === inView.id;
  const title = active?.title || nodeTitle('creativeScriptNode', data);
  const label = typeof data.colorLabel === 'string' ? colorLabels[data.colorLabel as keyof typeof colorLabels] : undefined;
  const colorMenu = useNodeColorMenu(
    () => useZezazeStore.getState().setSelectedNode(id),
    (colorLabel) => useZezazeStore.getState().updateNodeData(id, { colorLabel }),
  );
  const status = inView?.status ?? 'draft';
  const exportable = kind === 'handoff-package' && inView?.status === 'approved';
  const provenance = data.provenance && typeof data.provenance === 'object' ? (data.provenance as Record<string, unknown>) : {};
  const agentPrepared = ['taskThreadId', 'planId', 'stepId'].some((k) => typeof provenance[k] === 'string' && provenance[k] !== '');
  const reason = typeof data.creationReason === 'string' ? data.creationReason.trim() : '';
  const continueWithAi = () => {
    const project = useProjectStore.getState().currentProject;
    const { nodes, edges } = useZezazeStore.getState();
    const node = nodes.find((n) => n.id === id);
    if (!project || !node) return;
    zezazeNodeRequestQueue.enqueue(buildDocumentContinuationRequest(project.id, node, edges));
  };
  const writeTitle = (text: string) => {
    if (!active) return;
    const next = updateCreativeDraft(doc, { sections: active.sections, shots: active.shots, references: active.references, title: text.trim() || kindName(kind) });
    useZezazeStore.getState().updateNodeData(id, next);
  };
  const updateFromSource = () => {
    const next = updateDraftFromSource(doc, useZezazeStore.getState().nodes);
    if (next !== doc) {
      setViewId(null);
      setImpact(null);
      useZezazeStore.getState().updateNodeData(id, next);
    }
  };

  const write = (patch: { sections?: DocumentSection[]; shots?: ScriptShot[] }) => {
    if (!active) return;
    setViewId(null);
    setImpact(null);
    const next = updateCreativeDraft(doc, {
      sections: patch.sections ?? active.sections,
      shots: patch.shots ?? active.shots,
      references: active.references,
    });
    useZezazeStore.getState().updateNodeData(id, next);
  };
  const approve = async () => {
    if (busy) return;
    setBusy(true);
    setApprovalError('');
    try {
      await approveFormalRevision({ nodeId: id, confirmedByUser: true, entryPoint: 'node-button' });
    } catch {
      setApprovalError(t('project.confirmation.saveFailed'));
    } finally {
      setBusy(false);
    }
  };
  const exportHandoff = async () => {
    const project = useProjectStore.getState().currentProject;
    if (!exportable || exportState.running || !project || !inView) return;
    const { nodes, edges } = useZezazeStore.getState();
    const input = { projectId: project.id, projectName: project.name, documentNodeId: id, documentTitle: title, revision: inView, nodes, edges };
    const preflight = runHandoffPreflight(input);
    if (!preflight.ready) {
      const reasons = preflight.issues
        .filter((i) => i.severity === 'blocking')
        .slice(0, 4)
        .map((i) => t(`node.creativeDocument.export.issue.${i.code}`, { label: i.label ?? i.nodeId ?? '' }))
        .join('；');
      setExportState({ error: t('node.creativeDocument.export.blocked', { count: preflight.blockingCount, reasons }) });
      return;
    }
    setExportState({ running: true });
    const outcome = await runHandoffExport(input, { selectionTitle: t('node.creativeDocument.export.chooseDirectory') });
    if (outcome.status === 'cancelled') setExportState({});
    else if (outcome.status === 'failed') setExportState({ error: t('node.creativeDocument.export.failed') });
    else {
      useZezazeStore.getState().updateNodeData(id, { lastHandoffExport: outcome.receipt });
      setExportState({ receipt: outcome.receipt });
    }
  };

  const preview = (inView?.shots ?? []).length > 0 || kind === 'shot-script';
  const shownWidth = Math.max(documentCardSize.minWidth, Math.round(width ?? documentCardSize.defaultWidth));
  const shownHeight = Math.max(documentCardSize.minHeight, Math.round(height ?? documentCardSize.defaultHeight));
  const sources = (inView?.sourceBindings?.length ?? 0) + (inView?.documentSourceBindings?.length ?? 0);
  return (
    <div
      className={`zezaze-note production-card${selected ? ' node-shadow-selected' : ''}`}
      style={{ width: shownWidth, height: shownHeight, borderColor: label?.hex }}
      data-testid="zezaze-node"
      data-node-type="creativeScriptNode"
      onClick={() => useZezazeStore.getState().setSelectedNode(id)}
      onDoubleClick={() => setOpen(true)}
      onContextMenu={colorMenu.open}
    >
      <NodeResizer isVisible={selected === true} minWidth={documentCardSize.minWidth} minHeight={documentCardSize.minHeight} maxWidth={documentCardSize.maxWidth} maxHeight={documentCardSize.maxHeight} />
      <Handle type="target" id="target" position={Position.Left} />
      <div className="zezaze-note__title">
        {label ? <span className="zezaze-card__label" style={{ background: label.hex }} /> : null}
        <EditableTitle value={title} onCommit={writeTitle} testId="document-title" />
      </div>
      {colorMenu.at ? (
        <ColorLabelMenu position={colorMenu.at} labels={colorLabels} current={typeof data.colorLabel === 'string' ? data.colorLabel : undefined} onChoose={colorMenu.choose} onClose={colorMenu.close} />
      ) : null}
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
              continueWithAi();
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
                <li key={shot.shotId}>
                  <b>{t('node.creativeDocument.shot.title', { number: shot.displayNumber || i + 1 })}</b>{' '}
                  {shot.visualIntent || shot.action || t('node.creativeDocument.shot.empty')}
                </li>
              ))
            : (inView?.sections ?? []).slice(0, 4).map((section, i) => (
                <li key={section.id}>
                  <b>{inferredSectionHeading(section, i, t)}</b> {section.content || t('node.creativeDocument.emptySection')}
                </li>
              ))}
        </ul>
        <div className="production-card__hint">{t('node.creativeDocument.openHint')}</div>
      </div>
      <Handle type="source" id="source" position={Position.Right} />
      {open && inView ? (
        <Layer onClose={() => setOpen(false)} testId="document-dialog">
          <header className="production-dialog__header">
            <div>
              <h2>{inView.title}</h2>
              <span>
                {t(`node.creativeDocument.template.${kind}`)} · {t(`node.production.status.${status}`)}
              </span>
            </div>
            {kind === 'handoff-package' ? (
              <button
                type="button"
                disabled={!exportable || exportState.running}
                data-tooltip={exportable ? undefined : t('node.creativeDocument.export.approvalRequired')}
                onClick={() => void exportHandoff()}
                data-testid="export-handoff"
              >
                {t('node.creativeDocument.export.action')}
              </button>
            ) : null}
            <button
              type="button"
              onClick={() => {
                const { nodes, edges } = useZezazeStore.getState();
                setImpact(impact ? null : buildImpactReport({ nodeId: id, revisionId: inView.id }, nodes, edges, (n) => nodeTitle(n.type ?? '', n.data)));
              }}
              data-testid="inspect-impact"
            >
              {t('zezazeAgent.v2.impact.inspect')}
            </button>
            <button type="button" onClick={() => setOpen(false)}>
              {t('common.close')}
            </button>
          </header>
          {exportState.receipt ? (
            <div className="production-box is-ok" data-testid="export-receipt">
              <b>{t('node.creativeDocument.export.completed')}</b> {exportState.receipt.packageName}
              <div>{t('node.creativeDocument.export.summary', { copied: exportState.receipt.copiedAssetCount, missing: exportState.receipt.missingAssetCount })}</div>
            </div>
          ) : null}
          {exportState.error ? <div className="production-box is-error" data-testid="export-error">{exportState.error}</div> : null}
          <section className="production-dialog__revisions">
            <h3>{t('node.creativeDocument.revisionHistory')}</h3>
            {[...doc.revisions].reverse().map((r) => (
              <button
                type="button"
                key={r.id}
                className={r.id === inView.id ? 'is-current' : ''}
                onClick={() => {
                  setViewId(r.id);
                  setImpact(null);
                }}
                data-testid="document-revision"
              >
                {t('node.creativeDocument.revision', { number: doc.revisions.indexOf(r) + 1, status: t(`node.production.status.${r.status}`) })}
              </button>
            ))}
          </section>
          {!editable ? (
            <div className="production-box">
              {t('node.creativeDocument.viewOnlyRevision')}
              <button
                type="button"
                onClick={() => {
                  useZezazeStore.getState().updateNodeData(id, restoreCreativeRevision(doc, inView.id));
                  setViewId(null);
                }}
              >
                {t('node.creativeDocument.restoreAsDraft')}
              </button>
            </div>
          ) : null}
          {editable && (kind === 'freeform' || kind === 'literary-script') && (inView.sourceBindings ?? []).length > 0 ? (
            <div className="production-box" data-testid="source-draft">
              <b>{t('node.creativeDocument.sourceDraft.title')}</b>
              <div>{t('node.creativeDocument.sourceDraft.description')}</div>
              <button type="button" onClick={updateFromSource} data-testid="update-from-source">{t('node.creativeDocument.sourceDraft.action')}</button>
            </div>
          ) : null}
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
            <button type="button" onClick={continueWithAi}>{t('node.creativeDocument.continueWithAgent')}</button>
          </section>
          {impact ? (
            <ImpactReportPanel
              report={impact}
              onLocate={(nodeId) => {
                useZezazeStore.getState().setSelectedNode(nodeId);
                zezazeViewportController.locateNode(nodeId);
                setOpen(false);
              }}
              onBack={() => setImpact(null)}
            />
          ) : null}
          <DocumentEditor revision={inView} shotScript={kind === 'shot-script'} editable={editable} onWrite={write} />
          <footer className="production-dialog__footer">
            {kind === 'shot-script' && formal ? (
              <button type="button" onClick={() => setPreviewOpen(true)} data-testid="preview-shot-plan">
                {t('node.storyboardPreview.open')}
              </button>
            ) : null}
            <button type="button" onClick={() => setOpen(false)}>
              {t('common.close')}
            </button>
            <button type="button" disabled={!editable || inView.status === 'approved' || busy} onClick={() => void approve()} data-testid="approve-document">
              {busy ? t('project.confirmation.saving') : t('project.confirmation.confirm')}
            </button>
          </footer>
          {approvalError ? <div className="production-box is-error">{approvalError}</div> : null}
        </Layer>
      ) : null}
      {previewOpen && inView ? (
        <StoryboardPreviewDialog
          documentNodeId={id}
          revision={inView}
          onClose={() => setPreviewOpen(false)}
          onCreated={() => {
            setPreviewOpen(false);
            setOpen(false);
          }}
        />
      ) : null}
    </div>
  );
});

function DocumentEditor({
  revision,
  shotScript,
  editable,
  onWrite,
}: {
  revision: CreativeRevision;
  shotScript: boolean;
  editable: boolean;
  onWrite: (patch: { sections?: DocumentSection[]; shots?: ScriptShot[] }) => void;
}) {
  const { t } = useTranslation();
  if (shotScript) {
    const shots = revision.shots ?? [];
    const setShot = (index: number, patch: Partial<ScriptShot>) => onWrite({ shots: shots.map((s, i) => (i === index ? { ...s, ...patch } : s)) });
    const move = (index: number, by: number) => {
      const next = [...shots];
      [next[index], next[index + by]] = [next[index + by]!, next[index]!];
      onWrite({ shots: next });
    };
    return (
      <section className="production-editor">
        {shots.map((shot, i) => (
          <div className="production-editor__card" key={shot.shotId} data-testid="shot-editor">
            <div className="production-editor__row">
              <b>{t('node.creativeDocument.shot.title', { number: shot.displayNumber || i + 1 })}</b>
              <input disabled={!editable} aria-label={t('node.creativeDocument.shot.number')} value={shot.displayNumber} onChange={(e) => setShot(i, { displayNumber: e.target.value })} />
              <button type="button" disabled={!editable || i === 0} onClick={() => move(i, -1)}>{t('node.creativeDocument.shot.moveUp')}</button>
              <button type="button" disabled={!editable || i === shots.length - 1} onClick={() => move(i, 1)}>{t('node.creativeDocument.shot.moveDown')}</button>
              <button type="button" disabled={!editable} onClick={() => onWrite({ shots: shots.filter((_, k) => k !== i) })} data-testid="remove-shot">{t('node.creativeDocument.shot.remove')}</button>
            </div>
            {shotFields.map((field) => (
              <label key={field}>
                {t(`node.creativeDocument.shot.${field}`)}
                <textarea
                  disabled={!editable}
                  placeholder={t(`node.creativeDocument.shot.${field}Placeholder`)}
                  value={shot[field]}
                  onChange={(e) => setShot(i, { [field]: e.target.value })}
                  data-testid={`shot-${field}`}
                />
              </label>
            ))}
          </div>
        ))}
        <button type="button" disabled={!editable} onClick={() => onWrite({ shots: [...shots, createScriptShot(shots.length + 1)] })} data-testid="add-shot">
          {t('node.creativeDocument.shot.add')}
        </button>
      </section>
    );
  }
  const sections = revision.sections;
  const setSection = (index: number, patch: Partial<DocumentSection>) => onWrite({ sections: sections.map((s, i) => (i === index ? { ...s, ...patch } : s)) });
  return (
    <section className="production-editor">
      {sections.map((section, i) => (
        <div className="production-editor__card" key={section.id}>
          <div className="production-editor__row">
            <input disabled={!editable} placeholder={inferredSectionHeading(section, i, t)} value={section.title ?? ''} onChange={(e) => setSection(i, { title: e.target.value })} />
            <button type="button" disabled={!editable} onClick={() => onWrite({ sections: sections.filter((_, k) => k !== i) })}>{t('node.creativeDocument.removeSection')}</button>
          </div>
          <textarea disabled={!editable} placeholder={t('node.creativeDocument.sectionPlaceholder')} value={section.content} onChange={(e) => setSection(i, { content: e.target.value })} data-testid="section-content" />
        </div>
      ))}
      <button
        type="button"
        disabled={!editable}
        onClick={() =>
          onWrite({
            sections: [...sections, { id: crypto.randomUUID(), title: t('node.creativeDocument.defaultSectionTitle', { number: sections.length + 1 }), content: '', required: false }],
          })
        }
      >
        {t('node.creativeDocument.addSection')}
      </button>
    </section>
  );
}

/** The shot plan a formal shot script suggests, edited before it becomes a workbench. */
function StoryboardPreviewDialog({
  documentNodeId,
  revision,
  onClose,
  onCreated,
}: {
  documentNodeId: string;
  revision: CreativeRevision;
  onClose: () => void;
  onCreated: (nodeId: string) => void;
}) {
  const { t } = useTranslation();
  const [plan] = useState(() => planShotScriptRows(revision));
  const [rows, setRows] = useState<ProductionRow[]>(plan.rows);
  const total = rows.reduce((sum, r) => sum + r.durationSeconds, 0);
  const setRow = (index: number, patch: Partial<ProductionRow>) => setRows(rows.map((r, i) => (i === index ? { ...r, ...patch } : r)));
  const create = () => {
    const store = useZezazeStore.getState();
    if (!store.nodes.some((n) => n.id === documentNodeId)) return;
    const table = updateProductionDraft(createProductionTable(), { rows, references: [] });
    const created = store.addConnectedNode(documentNodeId, 'storyboardWorkbenchNode', undefined, table);
    if (created) onCreated(created);
  };
  return (
    <Layer onClose={onClose} testId="storyboard-preview">
      <header className="production-dialog__header">
        <div>
          <h2>{t('node.storyboardPreview.title')}</h2>
          <span>{t('node.storyboardPreview.source', { title: revision.title })}</span>
          <div data-testid="preview-summary">{t('node.storyboardPreview.summary', { count: rows.length, duration: total })}</div>
        </div>
      </header>
      <section className="production-editor">
        {rows.map((row, i) => (
          <div className="production-editor__row" key={row.id} data-testid="preview-row">
            <b>{String(i + 1).padStart(2, '0')}</b>
            <textarea
              aria-label={t('node.storyboardPreview.shotDescription')}
              value={row.visualDescription}
              onChange={(e) => setRow(i, { visualDescription: e.target.value, imagePrompt: e.target.value, videoPrompt: e.target.value })}
            />
            <input aria-label={t('node.storyboardPreview.shotSize')} value={row.shotSize} onChange={(e) => setRow(i, { shotSize: e.target.value })} />
            <input
              aria-label={t('node.storyboardPreview.duration')}
              type="number"
              value={row.durationSeconds}
              onChange={(e) => setRow(i, { durationSeconds: Math.max(1, Number(e.target.value) || 1) })}
              data-testid="preview-duration"
            />
            <button type="button" onClick={() => setRows(rows.filter((_, k) => k !== i))}>{t('node.storyboardPreview.removeShot')}</button>
          </div>
        ))}
        {plan.notices.map((notice) => (
          <div key={notice} className="production-box">• {notice}</div>
        ))}
        <button type="button" onClick={() => setRows([...rows, createProductionRow(rows.length + 1)])}>{t('node.storyboardPreview.addShot')}</button>
      </section>
      <footer className="production-dialog__footer">
        <button type="button" onClick={onClose}>{t('common.close')}</button>
        <button type="button" disabled={rows.length === 0} onClick={create} data-testid="create-workbench">
          {t('node.storyboardPreview.createDraft')}
        </button>
      </footer>
    </Layer>
  );
}
