// The speech generation node: model, voices, speed and mode, the text (or the
// text slots feeding it) with role markers in dual mode, the model's extra
// parameters, the confirmation and the submission.
import { Mic } from 'lucide-react';
import { memo, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { nodeTitle, useZezazeStore, type NodeCardProps } from '../../zezaze';
import { GenerateButton, GenerationNodeShell } from '../frame/NodeFrame';
import { GenerationConfirmationDialog } from '../frame/GenerationConfirmationDialog';
import { NodeNotes, OptionSelect, useNodeSubmission } from '../frame/nodeParts';
import { incomingEdges } from '../inputCollector';
import { GenerationSlotList } from '../submission/GenerationSlotList';
import { SpeechModelRow, SpeechVoiceRow } from './SpeechSettingsRows';
import { findStandardVoice } from './speechRules';
import { extraParamsOf } from '../submission/flow';
import { resolveSpeechState, speechWriteBack, submitSpeechGeneration } from './submitSpeech';
import { genderSign } from './VoicePicker';

const quiet = { history: 'skip', graph: 'skip' } as const;
const sizes = { minWidth: 360, minHeight: 280, maxWidth: 1200, maxHeight: 800 };
const text = (v: unknown) => (typeof v === 'string' ? v : '');

export const TtsGenNode = memo(function TtsGenNode({ id, data, selected }: NodeCardProps<'ttsGenNode'>) {
  const { t } = useTranslation();
  const edges = useZezazeStore((s) => s.edges);
  const [confirming, setConfirming] = useState(false);
  const { submitting, error, run } = useNodeSubmission();
  const state = resolveSpeechState(data);
  const { model, mode } = state;
  const write = (patch: Record<string, unknown>, options?: typeof quiet) => useZezazeStore.getState().updateNodeData(id, patch, options);

  useEffect(() => {
    const patch = speechWriteBack(data, state);
    if (patch) write(patch, quiet);
  });

  const hasSlots = incomingEdges(edges, id).some((e) => e.data?.inputSlot);
  const slotsReady = !hasSlots || data.validationState === 'valid';
  const prompt = text(data.prompt);
  const schema = model.extraParamsSchema ?? [];
  const shown: Record<string, string> = Object.fromEntries(
    schema.map((p) => [p.key, text({ ...(model.defaultExtraParams ?? {}), ...extraParamsOf(data) }[p.key]) || (p.options[0]?.value ?? '')]),
  );
  const speedLabel = model.supportedSpeeds.find((s) => s.value === state.speed)?.label ?? state.speed;
  const modeLabel = t(mode === 'dual' ? 'node.ttsGen.dualRole' : 'node.ttsGen.singleRole');

  const roleVoices = [state.voiceId, state.voice2Id].map((voiceId, i) => ({ role: i + 1, voice: findStandardVoice(voiceId) }));

  return (
    <GenerationNodeShell
      nodeId={id}
      nodeType="ttsGenNode"
      selected={!!selected}
      icon={<Mic size={14} />}
      title={nodeTitle('ttsGenNode', data)}
      onTitleChange={(title) => write({ displayName: title })}
      colorLabel={typeof data.colorLabel === 'string' ? data.colorLabel : undefined}
      resizeHandle={sizes}
      footerSlot={<GenerateButton label={t('node.ttsGen.generate')} isGenerating={submitting} disabled={!slotsReady} onGenerate={() => setConfirming(true)} />}
    >
      <SpeechModelRow state={state} onWrite={write} />
      <SpeechVoiceRow state={state} onWrite={write} />
      {hasSlots ? (
        <GenerationSlotList targetNodeId={id} />
      ) : (
        <label className="vz-node__field">
          {t('node.ttsGen.promptLabel')}
          <textarea
            className="vz-prompt__input nowheel"
            data-testid="tts-text"
            placeholder={t(mode === 'dual' ? 'node.ttsGen.promptPlaceholderDual' : 'node.ttsGen.promptPlaceholder')}
            value={prompt}
            onKeyDown={(e) => {
              if ((e.ctrlKey || e.metaKey) && e.key === 'Enter' && slotsReady) {
                e.preventDefault();
                setConfirming(true);
              }
            }}
            onChange={(e) => write({ prompt: e.target.value }, quiet)}
          />
        </label>
      )}
      {mode === 'dual' ? (
        <div className="vz-node__row">
          {roleVoices.map(({ role, voice }) =>
            voice ? (
              <button key={role} type="button" className="vz-chip" title={t('node.ttsGen.insertRoleTag', { role })} onClick={() => write({ prompt: `${prompt}{角色${role}}` }, quiet)}>
                {genderSign(voice)} {voice.name}
              </button>
            ) : null,
          )}
          <span className="vz-node__hint">{t('node.ttsGen.hintRoleTag')}</span>
        </div>
      ) : null}
      {schema.length ? (
        <div className="vz-node__row">
          {schema.map((p) => (
            <OptionSelect
              key={p.key}
              options={p.options}
              label={p.label}
              value={shown[p.key] ?? ''}
              disabled={p.key === 'emotion_scale' && (!shown.emotion || shown.emotion === 'auto')}
              onChange={(value) => write({ extraParams: { ...shown, [p.key]: value } })}
            />
          ))}
        </div>
      ) : null}
      <NodeNotes error={error} slotsWaiting={hasSlots && !slotsReady} />
      {confirming ? (
        <GenerationConfirmationDialog
          media="tts"
          modelName={model.displayName}
          rows={[
            [t('node.generationConfirmation.mode'), modeLabel],
            [t('node.generationConfirmation.input'), t('node.generationConfirmation.characters', { count: prompt.trim().length })],
            [t('node.generationConfirmation.speed'), speedLabel],
          ]}
          quote={model.pricing?.quote({ characterCount: prompt.trim().length }) ?? null}
          onClose={() => setConfirming(false)}
          onConfirm={() => void run(() => submitSpeechGeneration(id))}
        />
      ) : null}
    </GenerationNodeShell>
  );
});
