// The node passport at the bottom left: for the selected node its kind, state,
// relationships and warnings. Collapsed to a button, and collapsed again
// whenever another node is selected.
import { Info, X } from 'lucide-react';
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { UiCutText } from '../../shell/ui';
import { nodeTitle } from '../model/catalogue';
import { buildNodePassport } from '../model/passport';
import { roleLabelKey } from '../model/relationships';
import { isRecord } from '../model/types';
import { useZezazeStore } from '../store/zezazeStore';

/** Relationships listed at most. */
const shownRelationships = 3;
const categoryKeys: Record<string, string> = {
  text: 'text',
  'formal-content': 'formalContent',
  workbench: 'workbench',
  'generation-task': 'generationTask',
  'media-asset': 'mediaAsset',
  'asset-collection': 'assetCollection',
  'spatial-tool': 'spatialTool',
  organization: 'organization',
};
const statuses = new Set(['working', 'sealed', 'approved', 'draft', 'superseded', 'running', 'failed', 'available', 'ready', 'empty']);
const warningKeys: Record<string, string> = {
  'missing-source': 'node.passport.warning.missingSource',
  'missing-script-source': 'node.passport.warning.missingScriptSource',
  'generation-failed': 'node.passport.warning.generationFailed',
  'project-memory-changed': 'node.passport.warning.projectMemoryChanged',
};
const awaitingReview = /^(\d+)-video-candidates-awaiting-review$/;

export function NodePassportPanel() {
  const selectedId = useZezazeStore((s) => s.selectedNodeId);
  // A new key per selected node starts the panel collapsed again.
  return selectedId ? <Passport key={selectedId} nodeId={selectedId} /> : null;
}

function Passport({ nodeId }: { nodeId: string }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  // Collapsed it shows only a button: a key typed into the node redraws nothing here.
  const exists = useZezazeStore((s) => s.nodes.some((n) => n.id === nodeId));
  if (!exists) return null;
  if (!open) {
    return (
      <button
        type="button"
        data-canvas-cover
        className="absolute bottom-3 left-3 z-[60] flex h-9 w-9 items-center justify-center rounded-full border border-[var(--border-soft)] bg-[var(--surface-elevated)] text-[var(--text-secondary)] shadow-[var(--shadow-md)]"
        data-tooltip={t('node.passport.reopen')}
        aria-label={t('node.passport.reopen')}
        onClick={() => setOpen(true)}
        data-testid="passport-reopen"
      >
        <Info size={16} />
      </button>
    );
  }
  return <OpenPassport nodeId={nodeId} onClose={() => setOpen(false)} />;
}

function OpenPassport({ nodeId, onClose }: { nodeId: string; onClose: () => void }) {
  const { t } = useTranslation();
  const node = useZezazeStore((s) => s.nodes.find((n) => n.id === nodeId));
  const edges = useZezazeStore((s) => s.edges);
  const nodes = useZezazeStore((s) => s.nodes);
  const passport = useMemo(() => (node ? buildNodePassport(node, edges, nodes) : undefined), [node, edges, nodes]);
  if (!node || !passport) return null;
  const status = statuses.has(passport.lifecycleStatus)
    ? t(`node.passport.status.${passport.lifecycleStatus}`)
    : t('node.passport.status.default', { status: passport.lifecycleStatus });
  const relations = [...passport.relationSummary.incoming, ...passport.relationSummary.outgoing].slice(0, shownRelationships);
  const titleOf = (id: string) => {
    const other = nodes.find((n) => n.id === id);
    return other ? nodeTitle(other.type ?? '', other.data) : t('node.passport.missingNode');
  };
  const warning = (code: string) => {
    const count = awaitingReview.exec(code)?.[1];
    if (count) return t('node.passport.warning.videosAwaitingReview', { count: Number(count) });
    return warningKeys[code] ? t(warningKeys[code]) : code;
  };
  const flags: unknown[] = Array.isArray(node.data.projectMemoryReviewFlags) ? node.data.projectMemoryReviewFlags : [];
  const needsReview = flags.some((f) => isRecord(f) && f.status === 'needs-review');
  const row = 'flex justify-between gap-3 py-0.5';
  return (
    <div
      data-canvas-cover
      className="absolute bottom-3 left-3 z-[60] w-[280px] rounded-[var(--ui-radius-xl)] border border-[var(--border-soft)] bg-[var(--surface-elevated)] p-3 text-[12px] text-[var(--text)] shadow-[var(--shadow-lg)]"
      data-testid="passport-panel"
    >
      <div className="mb-2 flex items-start justify-between gap-2">
        <div className="min-w-0">
          <div className="text-[var(--text-muted)]">{t('node.passport.title')}</div>
          <UiCutText as="div" text={passport.displayName || nodeTitle(node.type ?? '', node.data)} className="font-semibold" />
        </div>
        <button type="button" className="text-[var(--text-muted)] hover:text-[var(--text)]" aria-label={t('common.close')} data-tooltip={t('common.close')} onClick={onClose}>
          <X size={14} />
        </button>
      </div>
      <div className={row}>
        <span className="text-[var(--text-muted)]">{t('node.passport.type')}</span>
        <span>{t(`node.passport.category.${categoryKeys[passport.category] ?? 'mediaAsset'}`)}</span>
      </div>
      <div className={row}>
        <span className="text-[var(--text-muted)]">{t('node.passport.statusLabel')}</span>
        <span>{status}</span>
      </div>
      {relations.length > 0 ? (
        <div className="mt-2">
          <div className="text-[var(--text-muted)]">{t('node.passport.relationships')}</div>
          {relations.map((r, i) => (
            <UiCutText key={`${r.nodeId}-${i}`} as="div" text={`${titleOf(r.nodeId)} · ${r.roles.map((role) => t(roleLabelKey(role))).join('、')}`} />
          ))}
        </div>
      ) : null}
      {passport.warnings.length > 0 ? (
        <div className="mt-2">
          <div className="text-[var(--text-muted)]">{t('node.passport.attention')}</div>
          {passport.warnings.map((code) => (
            <div key={code} className="text-[rgb(250_204_21)]">
              {warning(code)}
            </div>
          ))}
        </div>
      ) : null}
      {needsReview ? (
        <button
          type="button"
          className="mt-2 rounded-full border border-[var(--border-soft)] px-2.5 py-0.5 hover:bg-[var(--bg-secondary)]"
          onClick={() =>
            useZezazeStore.getState().updateNodeData(node.id, {
              projectMemoryReviewFlags: flags.map((f) => (isRecord(f) && f.status === 'needs-review' ? { ...f, status: 'reviewed', reviewedAt: Date.now() } : f)),
            })
          }
        >
          {t('node.passport.markMemoryReviewed')}
        </button>
      ) : null}
    </div>
  );
}
