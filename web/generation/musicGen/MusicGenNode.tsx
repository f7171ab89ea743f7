// The music generation node: model and version, lyrics and style (or the text
// slots feeding it), mode, sample rate and bit rate, the confirmation and the
// submission.
import { Music } from 'lucide-react';
import { memo, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { nodeTitle, useZezazeStore, type ZezazeNode, type NodeCardProps } from '../../zezaze';
import { getMusicModel, listMusicModels } from '../../catalogue';
import { GenerateButton, GenerationNodeShell } from '../frame/NodeFrame';
import { GenerationConfirmationDialog } from '../frame/GenerationConfirmationDialog';
import { CardSelect, NodeNotes, useNodeSubmission } from '../frame/nodeParts';
import { incomingEdges } from '../inputCollector';
import { GenerationSlotList } from '../submission/GenerationSlotList';
import { familyOf, normalizeMusicRates, submitMusicGeneration } from './submitMusic';

const quiet = { history: 'skip', graph: 'skip' } as const;
const sizes = { minWidth: 380, minHeight: 300, maxWidth: 1200, maxHeight: 800 };
const sunoVersions = [
  ['chirp-v4-5', 'V4.5'],
  ['chirp-v4', 'V4'],
  ['chirp-v3-5', 'V3.5'],
  ['chirp-bluejay', 'Bluejay'],
] as const;

export const MusicGenNode = memo(function MusicGenNode({ id, data, selected }: NodeCardProps<'musicGenNode'>) {
  const { t } = useTranslation();
  const edges = useZezazeStore((s) => s.edges);
  const [confirming, setConfirming] = useState(false);
  const { submitting, error, run } = useNodeSubmission();
  const model = getMusicModel(typeof data.model === 'string' ? data.model : '');
  const family = familyOf(model.id);
  const mode = data.mode === 'instrumental' ? 'instrumental' : 'song';
  const extra = (data.extraParams && typeof data.extraParams === 'object' ? data.extraParams : {}) as Record<string, unknown>;
  const write = (patch: Record<string, unknown>, options?: typeof quiet) => useZezazeStore.getState().updateNodeData(id, patch, options);
  const hasSlots = incomingEdges(edges, id).some((e) => e.data?.inputSlot);
  const slotsReady = !hasSlots || data.validationState === 'valid';
  const text = (v: unknown) => (typeof v === 'string' ? v : '');

  useEffect(() => {
    const patch = normalizeMusicRates(data);
    if (patch) write(patch, quiet);
  });

  const shortcut = (e: React.KeyboardEvent) => {
    if ((e.ctrlKey || e.metaKey) && e.key === 'Enter' && slotsReady) {
      e.preventDefault();
      setConfirming(true);
    }
  };
  const sampleRate = text(data.sampleRate);
  const bitrate = text(data.bitrate);

  return (
    <GenerationNodeShell
      nodeId={id}
      nodeType="musicGenNode"
      selected={!!selected}
      icon={<Music size={14} />}
      title={nodeTitle('musicGenNode', data)}
      onTitleChange={(title) => write({ displayName: title })}
      colorLabel={typeof data.colorLabel === 'string' ? data.colorLabel : undefined}
      resizeHandle={sizes}
      footerSlot={<GenerateButton label={t('node.musicGen.generate')} isGenerating={submitting} disabled={!slotsReady} onGenerate={() => setConfirming(true)} />}
    >
      <div className="vz-node__row">
        <CardSelect label={t('modelParams.provider')} value="quorin" onChange={() => undefined}>
          <option value="quorin">{t('modelParams.sourceQuorin')}</option>
          <option value="custom" disabled>
            {t('modelParams.sourceCustomUnavailable')}
          </option>
        </CardSelect>
        <CardSelect label={t('modelParams.model')} value={model.id} onChange={(v) => write({ model: v })}>
          {listMusicModels()
            .filter((m) => m.providerId === 'quorin')
            .map((m) => (
              <option key={m.id} value={m.id}>
                {m.displayName}
              </option>
            ))}
        </CardSelect>
        {model.id === 'quorin/suno-v4.5' ? (
          <CardSelect value={text(extra.mv) || 'chirp-v4-5'} onChange={(v) => write({ extraParams: { ...extra, mv: v } })}>
            {sunoVersions.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </CardSelect>
        ) : null}
      </div>
      {hasSlots ? (
        <GenerationSlotList targetNodeId={id} />
      ) : (
        <>
          {mode === 'song' ? (
            <label className="vz-node__field">
              {t('node.musicGen.lyricsLabel')}
              <textarea className="vz-prompt__input nowheel" data-testid="music-lyrics" placeholder={t('node.musicGen.lyricsPlaceholder')} value={text(data.prompt)} onKeyDown={shortcut} onChange={(e) => write({ prompt: e.target.value }, quiet)} />
            </label>
          ) : null}
          <label className="vz-node__field">
            {t('node.musicGen.styleLabel')}
            <textarea className="vz-prompt__input nowheel" data-testid="music-style" placeholder={t('node.musicGen.stylePlaceholder')} value={text(data.style)} onKeyDown={shortcut} onChange={(e) => write({ style: e.target.value }, quiet)} />
          </label>
        </>
      )}
      <div className="vz-node__row">
        <CardSelect value={mode} onChange={(v) => write({ mode: v, extraParams: { ...extra, make_instrumental: v === 'instrumental' ? 'instrumental' : 'song' } })}>
          <option value="song">{t('node.musicGen.modeSong')}</option>
          <option value="instrumental">{t('node.musicGen.modeInstrumental')}</option>
        </CardSelect>
        <CardSelect value={sampleRate} onChange={(v) => write({ sampleRate: v, extraParams: { ...extra, sample_rate: v } })}>
          {family.sampleRates.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </CardSelect>
        <CardSelect value={bitrate} onChange={(v) => write({ bitrate: v, extraParams: { ...extra, bitrate: v } })}>
          {family.bitrates.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </CardSelect>
      </div>
      <NodeNotes error={error} slotsWaiting={hasSlots && !slotsReady} />
      {confirming ? (
        <GenerationConfirmationDialog
          media="music"
          modelName={model.displayName}
          rows={[
            [t('node.generationConfirmation.mode'), t(mode === 'song' ? 'node.musicGen.modeSong' : 'node.musicGen.modeInstrumental')],
            [t('node.generationConfirmation.output'), `${sampleRate} Hz · ${Math.round(Number(bitrate) / 1000)} kbps`],
          ]}
          quote={model.pricing?.quote({}) ?? null}
          onClose={() => setConfirming(false)}
          onConfirm={() => void run(() => submitMusicGeneration(id))}
        />
      ) : null}
    </GenerationNodeShell>
  );
});
