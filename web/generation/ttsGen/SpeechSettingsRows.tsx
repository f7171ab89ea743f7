// The setting rows of the speech generation node: the provider and model, and
// the voices (a second one in dual mode), the speed and the single or dual mode.
import { useStore } from '@xyflow/react';
import { useTranslation } from 'react-i18next';

import { getProvider, listTtsModels } from '../../catalogue';
import { CardSelect, OptionSelect } from '../frame/nodeParts';
import { secondVoiceFor } from './speechRules';
import type { SpeechState } from './submitSpeech';
import { TTSVoicePicker } from './VoicePicker';

type Write = (patch: Record<string, unknown>) => void;

export function SpeechModelRow({ state, onWrite }: { state: SpeechState; onWrite: Write }) {
  const { t } = useTranslation();
  const { model } = state;
  const models = listTtsModels();
  const providers = [...new Set(models.map((m) => m.providerId))].sort();
  return (
    <div className="vz-node__row">
      <CardSelect label={t('modelParams.provider')} value={model.providerId} onChange={(v) => onWrite({ model: models.find((m) => m.providerId === v)?.id })}>
        {providers.map((p) => (
          <option key={p} value={p}>
            {getProvider(p).label}
          </option>
        ))}
        <option value="custom" disabled>
          {t('modelParams.sourceCustomUnavailable')}
        </option>
      </CardSelect>
      <CardSelect label={t('modelParams.model')} testId="tts-model" value={model.id} onChange={(v) => onWrite({ model: v })}>
        {models
          .filter((m) => m.providerId === model.providerId)
          .map((m) => (
            <option key={m.id} value={m.id}>
              {m.displayName}
            </option>
          ))}
      </CardSelect>
    </div>
  );
}

export function SpeechVoiceRow({ state, onWrite }: { state: SpeechState; onWrite: Write }) {
  const { t } = useTranslation();
  // The voice lists open over the page at the canvas's scale.
  const zoom = useStore((s) => s.transform[2]);
  const { model, mode } = state;
  return (
    <div className="vz-node__row">
      <TTSVoicePicker currentVoiceId={state.voiceId} modelId={model.id} zoom={zoom} label={t('node.ttsGen.voiceLabel')} onSelect={(voiceId) => onWrite({ voiceId })} />
      {mode === 'dual' ? (
        <TTSVoicePicker currentVoiceId={state.voice2Id} modelId={model.id} zoom={zoom} label={t('node.ttsGen.voiceLabel')} testId="voice2-picker" onSelect={(voice2Id) => onWrite({ voice2Id })} />
      ) : null}
      {model.supportedSpeeds.length ? <OptionSelect options={model.supportedSpeeds} label={t('node.ttsGen.speedLabel')} value={state.speed} onChange={(speed) => onWrite({ speed })} /> : null}
      {model.supportsDualMode !== false ? (
        <div className="vz-toggle" role="group">
          {(['single', 'dual'] as const).map((m) => (
            <button
              key={m}
              type="button"
              className={mode === m ? 'is-active' : undefined}
              data-testid={`tts-mode-${m}`}
              onClick={() => onWrite({ mode: m, voice2Id: secondVoiceFor(m, model.id, state.voiceId, state.voice2Id) })}
            >
              {t(m === 'dual' ? 'node.ttsGen.dualRole' : 'node.ttsGen.singleRole')}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}
