// The voice picker: a trigger with the voice's gender sign and name, and a
// popup in the page's top layer that filters the model's voices by gender,
// scene and name. Sample clips belong to the outside services and are not
// shipped, so voices have no play button.
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';

import { voiceListOf, type Voice } from './speechRules';

const columns = 5;
const rowHeight = 52;
const chromeHeight = 80;
const maxHeight = 360;
const minWidth = 360;
const gap = 8;
const margin = 8;
/** The scene filter's first entry, a fixed text of the voice service's own. */
export const allScenes = '全部场景';

export const genderSign = (voice: Pick<Voice, 'gender'>) => (voice.gender === 'female' ? '♀' : '♂');

export interface TriggerBox {
  top: number;
  bottom: number;
  left: number;
  width: number;
}

export interface PopupPlacement {
  top: number;
  left: number;
  width: number;
  height: number;
}

/** Below the trigger, above when there is no room below but enough above, held 8 px inside the window; sizes on screen, zoom applied. */
export function voicePopupPlacement(trigger: TriggerBox, shown: number, zoom: number, viewport: { width: number; height: number }): PopupPlacement {
  const width = Math.max(trigger.width, minWidth * zoom);
  const height = Math.min(Math.ceil(shown / columns) * rowHeight + chromeHeight, maxHeight) * zoom;
  const below = trigger.bottom + gap;
  const above = trigger.top - gap - height;
  const top = below + height > viewport.height - margin && above >= margin ? above : below;
  const clamp = (v: number, size: number, limit: number) => Math.max(margin, Math.min(v, limit - size - margin));
  return { top: clamp(top, height, viewport.height), left: clamp(trigger.left, width, viewport.width), width, height };
}

export interface VoiceFilter {
  gender: 'all' | Voice['gender'];
  scene: string;
  query: string;
}

export function filterVoices(voices: readonly Voice[], filter: VoiceFilter): Voice[] {
  const query = filter.query.trim().toLowerCase();
  return voices.filter(
    (v) =>
      (filter.gender === 'all' || v.gender === filter.gender) &&
      (filter.scene === allScenes || v.scene === filter.scene) &&
      (!query || v.name.toLowerCase().includes(query) || v.id.toLowerCase().includes(query)),
  );
}

export interface TTSVoicePickerProps {
  currentVoiceId: string;
  onSelect: (voiceId: string) => void;
  modelId: string;
  zoom?: number;
  label?: string;
  testId?: string;
}

const samePlacement = (a: PopupPlacement | null, b: PopupPlacement) => !!a && a.top === b.top && a.left === b.left && a.width === b.width && a.height === b.height;

export function TTSVoicePicker({ currentVoiceId, onSelect, modelId, zoom = 1, label, testId = 'voice-picker' }: TTSVoicePickerProps) {
  const { t } = useTranslation();
  const trigger = useRef<HTMLButtonElement>(null);
  const popup = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState<VoiceFilter>({ gender: 'all', scene: allScenes, query: '' });
  const [placement, setPlacement] = useState<PopupPlacement | null>(null);
  const { voices } = voiceListOf(modelId);
  const current = voices.find((v) => v.id === currentVoiceId);
  const shown = filterVoices(voices, filter);
  const ofGender = filterVoices(voices, { gender: filter.gender, scene: allScenes, query: '' });
  const scenes = [...new Set(voices.map((v) => v.scene).filter((s): s is string => !!s))].sort();

  const close = () => {
    setOpen(false);
    trigger.current?.focus();
  };

  useEffect(() => {
    if (!open) return;
    let frame = 0;
    const follow = () => {
      const box = trigger.current?.getBoundingClientRect();
      if (box) {
        const next = voicePopupPlacement(box, shown.length, zoom, { width: window.innerWidth, height: window.innerHeight });
        setPlacement((previous) => (samePlacement(previous, next) ? previous : next));
      }
      frame = requestAnimationFrame(follow);
    };
    follow();
    return () => cancelAnimationFrame(frame);
  }, [open, shown.length, zoom]);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      const target = e.target as Node;
      if (!popup.current?.contains(target) && !trigger.current?.contains(target)) close();
    };
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && close();
    document.addEventListener('pointerdown', onDown, true);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onDown, true);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);

  const genders: VoiceFilter['gender'][] = ['all', 'female', 'male'];
  const genderKey = { all: 'node.ttsGen.genderAll', female: 'node.ttsGen.genderFemale', male: 'node.ttsGen.genderMale' } as const;
  const countOf = (gender: VoiceFilter['gender']) => filterVoices(voices, { gender, scene: allScenes, query: '' }).length;

  return (
    <>
      <button
        ref={trigger}
        type="button"
        className="vz-voice__trigger nodrag"
        aria-label={label}
        aria-expanded={open}
        data-testid={testId}
        onClick={() => setOpen((o) => !o)}
      >
        {current ? `${genderSign(current)} ${current.name}` : currentVoiceId}
      </button>
      {open && placement
        ? createPortal(
            <div
              ref={popup}
              className="vz-voice__popup"
              role="dialog"
              data-testid={`${testId}-popup`}
              style={{ top: placement.top, left: placement.left, width: placement.width / zoom, maxHeight: placement.height / zoom, transform: `scale(${zoom})` }}
            >
              <div className="vz-voice__heading">
                {t('node.ttsGen.selectVoice')} {shown.length}/{ofGender.length}
              </div>
              <div className="vz-voice__filters" role="group">
                {genders.map((g) => (
                  <button key={g} type="button" className={filter.gender === g ? 'is-active' : undefined} onClick={() => setFilter((f) => ({ ...f, gender: g }))}>
                    {t(genderKey[g])} ({countOf(g)})
                  </button>
                ))}
              </div>
              {scenes.length ? (
                <div className="vz-voice__filters" role="group">
                  <button type="button" className={filter.scene === allScenes ? 'is-active' : undefined} onClick={() => setFilter((f) => ({ ...f, scene: allScenes }))}>
                    {allScenes}
                  </button>
                  {scenes.map((scene) => (
                    <button key={scene} type="button" className={filter.scene === scene ? 'is-active' : undefined} onClick={() => setFilter((f) => ({ ...f, scene }))}>
                      {scene} ({voices.filter((v) => v.scene === scene).length})
                    </button>
                  ))}
                </div>
              ) : null}
              <input
                className="vz-voice__search"
                autoFocus
                value={filter.query}
                placeholder={t('node.ttsGen.voiceSearchPlaceholder')}
                data-testid={`${testId}-search`}
                onChange={(e) => setFilter((f) => ({ ...f, query: e.target.value }))}
              />
              {shown.length ? (
                <div className="vz-voice__grid" role="listbox">
                  {shown.map((voice) => (
                    <button
                      key={voice.id}
                      type="button"
                      role="option"
                      aria-selected={voice.id === currentVoiceId}
                      title={voice.description || voice.id}
                      data-cut-tooltip={`${genderSign(voice)} ${voice.name}`}
                      className={voice.id === currentVoiceId ? 'is-active' : undefined}
                      onClick={() => {
                        onSelect(voice.id);
                        close();
                      }}
                    >
                      {genderSign(voice)} {voice.name}
                    </button>
                  ))}
                </div>
              ) : (
                <p className="vz-voice__empty">{t('node.ttsGen.noVoiceMatch')}</p>
              )}
            </div>,
            document.body,
          )
        : null}
    </>
  );
}
