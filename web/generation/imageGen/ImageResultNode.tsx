// The image result node: the image once the job settled, progress while it
// runs, the failure when it was refused, and the generation details.
import { Handle, NodeResizer, Position } from '@xyflow/react';
import { memo, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { nodeTitle, useZezazeStore, type ZezazeNode, type NodeCardProps } from '../../zezaze';
import { dispatchWindowEvent } from '../../shell/app/windowEvents';
import { cx } from '../../shell/ui';
import { resolveImageDisplayUrl } from '../../media';
import { contextMenuPosition } from '../frame/contextMenu';
import { NodeContextMenu } from '../frame/NodeContextMenu';
import { NodeHeader } from '../frame/NodeFrame';
import { useNodeImage } from '../frame/useNodeImage';
import { ZezazeNodeImage } from '../frame/ZezazeNodeImage';
import { CostBadge, GenerationProgressOverlay, GenerationResultDialog } from '../resultNodes/parts';
import { processingSeconds, reportedSeconds } from '../resultNodes/formatting';
import type { LocalExportReceipt } from '../../media';
import { splitStoryboardResult, storyboardGuideState } from '../storyboard/split';
import { recoverResultImage } from './recovery';

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
const defaultExpectedMs = 60_000;
/** Waiting this long without an image says how many minutes it has been. */
const delayedAfterMs = 2 * 60_000;

export const ImageResultNode = memo(function ImageResultNode({ id, data, selected }: NodeCardProps<'exportImageNode'>) {
  const { t } = useTranslation();
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [dialog, setDialog] = useState(false);
  const generating = data.isGenerating === true;
  const image = text(data.imageUrl);
  const shown = useNodeImage(id, image || null, text(data.previewImageUrl) || null).displayUrl ?? '';
  const original = image ? resolveImageDisplayUrl(image) : '';
  const failed = !generating && !image && text(data.generationError) !== '';
  const startedAt = num(data.generationStartedAt);
  const expected = (num(data.generationDurationMs) ?? 0) > 0 ? num(data.generationDurationMs)! : defaultExpectedMs;
  const cost = num(data.generationActualCost);
  const write = (patch: Record<string, unknown>) => useZezazeStore.getState().updateNodeData(id, patch);
  const guide = generating ? undefined : storyboardGuideState(data);
  const waitedMinutes = startedAt !== undefined ? Math.floor((Date.now() - startedAt) / 60_000) : 0;
  const waitingText =
    generating && Date.now() - (startedAt ?? Date.now()) >= delayedAfterMs ? t('node.imageNode.waitingResultDelayed', { minutes: waitedMinutes }) : t('node.imageNode.waitingResult');
  // While a job runs the overlay covers the body and carries the waiting line inside it.
  const overlaidSince = generating ? startedAt : undefined;
  return (
    <div
      className={cx('vz-node vz-image-result', selected && 'is-selected', failed && 'is-failed')}
      data-testid="image-result-node"
      data-node-type="exportImageNode"
      style={failed ? { borderColor: selected ? 'rgba(220, 38, 38, 0.6)' : 'rgba(239, 68, 68, 0.4)' } : undefined}
      onContextMenu={(e) => {
        e.preventDefault();
        if (generating) return;
        setMenu(contextMenuPosition(e.clientX, e.clientY, { width: window.innerWidth, height: window.innerHeight }));
      }}
    >
      <NodeResizer isVisible={!!selected} minWidth={168} minHeight={168} maxWidth={1600} maxHeight={1600} />
      <Handle type="target" id="target" position={Position.Left} />
      <NodeHeader
        nodeId={id}
        title={nodeTitle('exportImageNode', data)}
        colorLabel={text(data.colorLabel) || undefined}
        onTitleChange={(displayName) => write({ displayName })}
        rightSlot={!generating && cost !== undefined && data.generationCostStatus !== 'unavailable' ? <CostBadge cost={cost} durationSeconds={processingSeconds(data)} /> : null}
      />
      <div className="vz-image-result__body">
        {shown ? (
          <ZezazeNodeImage
            src={shown}
            fallbackSrc={original}
            viewerSourceUrl={image}
            alt={t('node.imageNode.resultAlt')}
            data-testid="result-image"
            errorTestId="result-image-error"
            onManualRecover={() => void recoverResultImage(id)}
          />
        ) : null}
        {!shown && failed ? (
          <div className="vz-image-result__failed" data-testid="result-failed">
            <strong>{t('node.imageNode.generationFailed')}</strong>
            <span>{text(data.generationError)}</span>
          </div>
        ) : null}
        {!shown && !failed && overlaidSince === undefined ? <div className="vz-image-result__waiting">{waitingText}</div> : null}
        {overlaidSince !== undefined ? <GenerationProgressOverlay startedAt={overlaidSince} expectedMs={expected} label={t('ai.generating')} note={shown ? undefined : waitingText} /> : null}
      </div>
      {guide ? <StoryboardGuide nodeId={id} state={guide} binding={data.storyboardWorkbenchSourceBinding} /> : null}
      <Handle type="source" id="source" position={Position.Right} />
      {menu ? (
        <NodeContextMenu
          nodeId={id}
          position={menu}
          currentColorLabel={text(data.colorLabel) || undefined}
          onViewDetails={image && !generating ? () => setDialog(true) : undefined}
          onColorChange={(colorLabel) => write({ colorLabel })}
          onClose={() => setMenu(null)}
        />
      ) : null}
      {dialog ? (
        <GenerationResultDialog
          details={{
            success: true,
            resultType: 'image',
            resultUrl: text(data.previewImageUrl) || image,
            prompt: text(data.generationPrompt) || undefined,
            model: text(data.generationModelDisplayName) || undefined,
            channelGroup: text(data.generationChannelGroup) || undefined,
            cost: cost ?? null,
            costStatus: text(data.generationCostStatus) || undefined,
            refunded: typeof data.generationRefunded === 'boolean' ? data.generationRefunded : undefined,
            refundedAmount: num(data.generationRefundedAmount),
            durationSeconds: reportedSeconds(data),
            resolution: text(data.generationResolution) || undefined,
            pixelSize: text(data.pixelSize) || undefined,
          }}
          onClose={() => setDialog(false)}
          onLocalExport={(receipt: LocalExportReceipt) => useZezazeStore.getState().updateNodeData(id, { lastLocalExport: receipt }, { history: 'skip', graph: 'skip' })}
        />
      ) : null}
    </div>
  );
});

/** Leads a settled storyboard grid to its split into per-shot frames, then to their review in the production table. */
function StoryboardGuide({ nodeId, state, binding }: { nodeId: string; state: 'split' | 'review'; binding: unknown }) {
  const { t } = useTranslation();
  const [splitting, setSplitting] = useState(false);
  const [failed, setFailed] = useState(false);
  const act = async () => {
    if (state === 'review') {
      const sourceNodeId = (binding as { sourceNodeId?: string } | undefined)?.sourceNodeId;
      dispatchWindowEvent('zezaze:open-production-workbench', { nodeId: sourceNodeId });
      return;
    }
    setSplitting(true);
    setFailed(false);
    try {
      await splitStoryboardResult(nodeId);
    } catch (error) {
      console.error('[StoryboardGuide] split failed', error);
      setFailed(true);
    } finally {
      setSplitting(false);
    }
  };
  return (
    <div className="vz-storyboard-guide nodrag" data-testid="storyboard-guide" data-state={state}>
      <strong>{t(`node.imageNode.storyboardGuide.${state}.title`)}</strong>
      <span>{t(`node.imageNode.storyboardGuide.${state}.description`)}</span>
      <button type="button" disabled={splitting} onClick={() => void act()} data-testid="storyboard-guide-action">
        {splitting ? t('node.imageNode.splittingStoryboard') : t(`node.imageNode.storyboardGuide.${state}.action`)}
      </button>
      {failed ? <span className="vz-node__error">{t('node.imageNode.storyboardSplitFailed')}</span> : null}
    </div>
  );
}
