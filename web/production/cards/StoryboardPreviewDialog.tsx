// The shot plan a formal shot script suggests, in a dialog of its own: each
// shot's description, size and duration edited, shots added or removed, and
// the plan made a storyboard workbench beside the document.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { useZezazeStore } from '../../zezaze';
import { createProductionRow, createProductionTable, updateProductionDraft, type CreativeRevision, type ProductionRow } from '../../documents';
import { planShotScriptRows } from '../../documents';
import { Layer } from './DialogLayer';

/** The shot plan a formal shot script suggests, edited before it becomes a workbench. */
export function StoryboardPreviewDialog({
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
