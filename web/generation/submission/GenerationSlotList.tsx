// The text slots feeding a generation node, in slot order: kind, number,
// source, a one-line preview and the transmit toggle.
import { useTranslation } from 'react-i18next';

import { type EdgeInputSlot, nodeTitle, useZezazeStore } from '../../zezaze';
import { incomingEdges } from '../inputCollector';
import { cutTitle } from './flow';

const kindKeys: Record<string, string> = {
  'main-prompt': 'node.generationSlot.mainPrompt',
  'sub-prompt': 'node.generationSlot.subPrompt',
  lyrics: 'node.generationSlot.lyrics',
  'shot-prompt': 'node.generationSlot.shotPrompt',
};
const previewLength = 28;

function activeMarkdown(data: Record<string, unknown>): string {
  const revisions = Array.isArray(data.revisions) ? (data.revisions as { id?: string; markdown?: string }[]) : [];
  const active = revisions.find((r) => r.id === data.activeRevisionId) ?? revisions[0];
  return typeof active?.markdown === 'string' ? active.markdown : '';
}

export function GenerationSlotList({ targetNodeId }: { targetNodeId: string }) {
  const { t } = useTranslation();
  const edges = useZezazeStore((s) => s.edges);
  const nodes = useZezazeStore((s) => s.nodes);
  const rows = incomingEdges(edges, targetNodeId)
    .filter((e) => e.data?.inputSlot)
    .sort((a, b) => (a.data!.inputSlot!.index ?? 0) - (b.data!.inputSlot!.index ?? 0));
  return (
    <div className="vz-slots" data-testid="generation-slot-list">
      <div className="vz-slots__title">{t('node.generationSlot.sectionTitle')}</div>
      <div className="vz-slots__hint">{t('node.generationSlot.connectHint')}</div>
      {rows.length === 0 ? <div className="vz-slots__empty">{t('node.generationSlot.empty')}</div> : null}
      {rows.map((edge) => {
        const slot = edge.data!.inputSlot as EdgeInputSlot;
        const source = nodes.find((n) => n.id === edge.source);
        const roles = (edge.data?.relations ?? []).map((r) => r.role);
        const full = !source
          ? ''
          : source.type === 'shotBridgeNode'
            ? String((roles.includes('shot-bridge-to-video-prompt') ? source.data.videoPrompt : source.data.imagePrompt) ?? '')
            : activeMarkdown(source.data);
        const line = full.split('\n')[0] ?? '';
        const preview = line.length > previewLength ? cutTitle(line, previewLength, '…') : line;
        return (
          <div key={edge.id} className="vz-slots__row" title={t('node.generationSlot.dragToReorder')}>
            <span className="vz-slots__kind">
              {t(kindKeys[slot.kind] ?? kindKeys['main-prompt']!)} #{(slot.index ?? 0) + 1}
            </span>
            <span className="vz-slots__source">{source ? nodeTitle(source.type ?? '', source.data) : t('node.generationSlot.disconnected')}</span>
            <span className="vz-slots__preview" data-cut-tooltip={source ? line : undefined}>
              {source ? preview || t('node.generationSlot.emptyText') : ''}
            </span>
            <button type="button" className="vz-slots__toggle" onClick={() => useZezazeStore.getState().updateEdgeSlot(edge.id, { ...slot, transmit: !slot.transmit })}>
              {t(slot.transmit ? 'node.generationSlot.transmit' : 'node.generationSlot.preview')}
            </button>
          </div>
        );
      })}
    </div>
  );
}
