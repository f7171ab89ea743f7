// The video, music and speech result nodes: a frame with an editable title and
// the model badge, the progress overlay while the job runs, the players once
// the result is there, downloads with their receipts, and the result dialog.
import { Handle, NodeResizer, Position } from '@xyflow/react';
import { Download } from 'lucide-react';
import { memo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { type ColorLabel, colorLabels, useZezazeStore, type ZezazeNode, type NodeCardProps } from '../../zezaze';
import { exportMediaToLocalFile, exportTracksInSequence, type LocalExportReceipt } from '../../media';
import { contextMenuPosition } from '../frame/contextMenu';
import { NodeContextMenu } from '../frame/NodeContextMenu';
import { NodeAudioPlayer, NodeVideoPlayer } from './players';
import { expectedDurationDefaults, processingSeconds, ratioOf, reportedSeconds } from './formatting';
import { CostBadge, GenerationProgressOverlay, GenerationResultDialog, LocalExportReceiptLine, type GenerationResultDetails } from './parts';

type Data = ZezazeNode['data'];

const updateNodeData = (nodeId: string, patch: Data, options?: { history?: 'skip'; graph?: 'skip' }) => useZezazeStore.getState().updateNodeData(nodeId, patch, options);

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
const receiptsOf = (v: unknown): LocalExportReceipt[] => (Array.isArray(v) ? (v as LocalExportReceipt[]) : v && typeof v === 'object' ? [v as LocalExportReceipt] : []);

export const resultNodeSizes = {
  exportVideoNode: { min: { width: 168, height: 168 } },
  exportMusicNode: { min: { width: 320, height: 100 } },
  exportTtsNode: { min: { width: 320, height: 100 } },
} as const;
const maxResultSize = 1600;

interface FrameProps {
  id: string;
  type: keyof typeof resultNodeSizes;
  data: Data;
  selected: boolean;
  defaultTitle: string;
  generatingText: string;
  expectedMs: number;
  hasResult: boolean;
  emptyText: string;
  details: () => GenerationResultDetails;
  onDialogExport: (receipt: LocalExportReceipt) => void;
  download: () => Promise<void>;
  facts?: ReactNode;
  children: ReactNode;
}

function ResultFrame(props: FrameProps) {
  const { t } = useTranslation();
  const { id, type, data, selected } = props;
  const [editing, setEditing] = useState(false);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [dialog, setDialog] = useState(false);
  const [saving, setSaving] = useState(false);
  const generating = data.isGenerating === true;
  const startedAt = num(data.generationStartedAt);
  const cost = num(data.generationActualCost);
  const title = text(data.displayName) || props.defaultTitle;
  const colorHex = text(data.colorLabel) in colorLabels ? colorLabels[text(data.colorLabel) as ColorLabel].hex : undefined;
  const openMenu = (e: React.MouseEvent) => {
    e.preventDefault();
    if (!props.hasResult && !generating) return;
    setMenu(contextMenuPosition(e.clientX, e.clientY, { width: window.innerWidth, height: window.innerHeight }));
  };
  return (
    <div className="zezaze-card vz-result" data-testid="result-node" data-node-type={type} onContextMenu={openMenu}>
      <NodeResizer isVisible={selected} minWidth={resultNodeSizes[type].min.width} minHeight={resultNodeSizes[type].min.height} maxWidth={maxResultSize} maxHeight={maxResultSize} />
      <Handle type="target" id="target" position={Position.Left} />
      <div className="zezaze-card__title vz-result__header">
        {colorHex ? <span className="zezaze-card__label" style={{ background: colorHex }} /> : null}
        {editing ? (
          <input
            className="vz-result__title-input nodrag"
            autoFocus
            defaultValue={title}
            onBlur={(e) => {
              setEditing(false);
              updateNodeData(id, { displayName: e.target.value.trim() });
            }}
            onKeyDown={(e) => {
              if (e.key === 'Enter' || e.key === 'Escape') e.currentTarget.blur();
            }}
          />
        ) : (
          <span className="vz-result__title truncate" data-cut-tooltip={title} onDoubleClick={() => setEditing(true)}>
            {title}
          </span>
        )}
        <span className="vz-result__badges">
          {text(data.generationModelDisplayName) ? (
            <span className="vz-result__badge" data-cut-tooltip={text(data.generationModelDisplayName)}>
              {text(data.generationModelDisplayName)}
            </span>
          ) : null}
          {data.generationCostStatus !== 'unavailable' && cost !== undefined ? <CostBadge cost={cost} durationSeconds={processingSeconds(data)} /> : null}
        </span>
        {props.hasResult ? (
          <button
            type="button"
            className="vz-result__download nodrag"
            disabled={saving}
            data-testid="result-download"
            aria-label={t('generationResult.download')}
            onClick={() => {
              setSaving(true);
              void props.download().finally(() => setSaving(false));
            }}
          >
            <Download size={14} />
          </button>
        ) : null}
      </div>
      <div className="vz-result__body">
        {generating && startedAt !== undefined ? (
          <GenerationProgressOverlay startedAt={startedAt} expectedMs={num(data.generationDurationMs) && num(data.generationDurationMs)! > 0 ? num(data.generationDurationMs)! : props.expectedMs} label={props.generatingText} />
        ) : props.hasResult ? (
          props.children
        ) : (
          <div className="vz-result__empty">{text(data.generationError) || props.emptyText}</div>
        )}
        {props.facts}
      </div>
      <LocalExportReceiptLine receipts={receiptsOf(data.lastLocalExports ?? data.lastLocalExport)} />
      <Handle type="source" id="source" position={Position.Right} />
      {menu ? (
        <NodeContextMenu
          nodeId={id}
          position={menu}
          currentColorLabel={text(data.colorLabel) || undefined}
          onViewDetails={() => setDialog(true)}
          onColorChange={(colorLabel) => updateNodeData(id, { colorLabel })}
          onClose={() => setMenu(null)}
        />
      ) : null}
      {dialog ? <GenerationResultDialog details={props.details()} onClose={() => setDialog(false)} onLocalExport={props.onDialogExport} /> : null}
    </div>
  );
}

const baseDetails = (data: Data, resultType: GenerationResultDetails['resultType'], resultUrl: string): GenerationResultDetails => ({
  success: !text(data.generationError),
  resultType,
  resultUrl,
  prompt: text(data.generationPrompt) || text(data.prompt) || undefined,
  model: text(data.generationModelDisplayName) || undefined,
  channelGroup: text(data.generationChannelGroup) || undefined,
  cost: num(data.generationActualCost) ?? null,
  costStatus: text(data.generationCostStatus) || undefined,
  refunded: typeof data.generationRefunded === 'boolean' ? data.generationRefunded : undefined,
  refundedAmount: num(data.generationRefundedAmount),
  durationSeconds: reportedSeconds(data),
  errorMessage: text(data.generationError) || undefined,
});

/** Durations learnt from playing are written when they differ by at least a tenth of a second. */
const durationChanged = (stored: unknown, learnt: number) => Number.isFinite(learnt) && learnt > 0 && Math.abs((num(stored) ?? 0) - learnt) >= 0.1;

export const ExportVideoNode = memo(function ExportVideoNode({ id, data, selected }: NodeCardProps<'exportVideoNode'>) {
  const { t } = useTranslation();
  const [firstDuration, setFirstDuration] = useState<number | undefined>();
  const videoUrl = text(data.videoUrl);
  const keep = (receipt: LocalExportReceipt) => updateNodeData(id, { lastLocalExport: receipt }, { history: 'skip', graph: 'skip' });
  return (
    <ResultFrame
      id={id}
      type="exportVideoNode"
      data={data}
      selected={!!selected}
      defaultTitle="视频结果"
      generatingText={`✨ ${t('node.videoGen.generating')}`}
      expectedMs={expectedDurationDefaults.video}
      hasResult={!!videoUrl}
      emptyText={t('node.exportVideo.noVideo')}
      details={() => ({
        ...baseDetails(data, 'video', videoUrl),
        resolution: text(data.resolution) || undefined,
        pixelSize: text(data.resolution) || undefined,
        mediaDuration: firstDuration ?? num(data.duration) ?? 6,
      })}
      onDialogExport={keep}
      download={async () => {
        const result = await exportMediaToLocalFile({ source: videoUrl, defaultPath: `generated-video-${Date.now()}.mp4` });
        if (result.status === 'succeeded') keep(result.receipt);
      }}
    >
      <NodeVideoPlayer
        src={videoUrl}
        poster={text(data.thumbnailUrl) || undefined}
        muted
        loop
        onMetadata={({ duration, videoWidth, videoHeight }) => {
          if (firstDuration === undefined && Number.isFinite(duration)) setFirstDuration(duration);
          const patch: Data = {};
          if (videoWidth > 0 && videoHeight > 0 && ratioOf(videoWidth, videoHeight) !== data.aspectRatio) patch.aspectRatio = ratioOf(videoWidth, videoHeight);
          if (durationChanged(data.duration, duration)) patch.duration = duration;
          if (Object.keys(patch).length) updateNodeData(id, patch, { history: 'skip' });
        }}
      />
    </ResultFrame>
  );
});

export const ExportMusicNode = memo(function ExportMusicNode({ id, data, selected }: NodeCardProps<'exportMusicNode'>) {
  const { t } = useTranslation();
  const tracks = Array.isArray(data.audioUrls) && data.audioUrls.length ? (data.audioUrls as string[]) : text(data.audioUrl) ? [text(data.audioUrl)] : [];
  const sampleRate = Number(data.sampleRate);
  const bitrate = Number(data.bitrate);
  const facts = [
    sampleRate > 0 ? `${sampleRate / 1000}kHz` : '',
    bitrate > 0 ? `${bitrate / 1000}kbps` : '',
    tracks.length > 1 ? `${tracks.length} tracks` : '',
  ].filter(Boolean);
  const keepMany = (receipts: LocalExportReceipt[]) => updateNodeData(id, { lastLocalExports: receipts }, { history: 'skip', graph: 'skip' });
  return (
    <ResultFrame
      id={id}
      type="exportMusicNode"
      data={data}
      selected={!!selected}
      defaultTitle="音乐结果"
      generatingText={t('node.musicGen.generating')}
      expectedMs={expectedDurationDefaults.music}
      hasResult={tracks.length > 0}
      emptyText={t('node.exportMusic.noMusic')}
      details={() => ({ ...baseDetails(data, 'audio', tracks[0] ?? ''), mediaDuration: num(data.duration) })}
      onDialogExport={(receipt) => keepMany([receipt])}
      download={async () => {
        const saved = await exportTracksInSequence(tracks, Date.now());
        if (saved.length) keepMany(saved);
      }}
      facts={facts.length ? <div className="vz-result__facts">{facts.join(' · ')}</div> : null}
    >
      {tracks.map((track, i) => (
        <NodeAudioPlayer
          key={`${track}-${i}`}
          src={track}
          onMetadata={(duration) => {
            if (i === 0 && durationChanged(data.duration, duration)) updateNodeData(id, { duration });
          }}
        />
      ))}
    </ResultFrame>
  );
});

export const ExportTtsNode = memo(function ExportTtsNode({ id, data, selected }: NodeCardProps<'exportTtsNode'>) {
  const { t } = useTranslation();
  const audioUrl = text(data.audioUrl);
  const sampleRate = Number(data.sampleRate);
  const keep = (receipt: LocalExportReceipt) => updateNodeData(id, { lastLocalExport: receipt }, { history: 'skip', graph: 'skip' });
  return (
    <ResultFrame
      id={id}
      type="exportTtsNode"
      data={data}
      selected={!!selected}
      defaultTitle="语音结果"
      generatingText={t('node.ttsGen.generating')}
      expectedMs={expectedDurationDefaults.tts}
      hasResult={!!audioUrl}
      emptyText={t('node.exportTts.noAudio')}
      details={() => ({ ...baseDetails(data, 'audio', audioUrl), mediaDuration: num(data.duration) })}
      onDialogExport={keep}
      download={async () => {
        const result = await exportMediaToLocalFile({ source: audioUrl, defaultPath: `generated-tts-${Date.now()}.mp3` });
        if (result.status === 'succeeded') keep(result.receipt);
      }}
      facts={sampleRate > 0 ? <div className="vz-result__facts">{`${sampleRate / 1000}kHz`}</div> : null}
    >
      <NodeAudioPlayer
        src={audioUrl}
        onMetadata={(duration) => {
          if (durationChanged(data.duration, duration)) updateNodeData(id, { duration });
        }}
      />
    </ResultFrame>
  );
});

