// The preset picker a node hosts: a button that toggles the panel of the
// domain's system and custom presets; a preset's menu puts its text into the
// host's prompt by replacing it, after it or before it.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import type { InjectMode } from '../frame/promptText';
import { maxCustomPresets, useCustomPresetsStore, systemPresets, type PromptPreset } from './presetsStore';
import type { PromptDomain } from './promptBuilderStore';
import './presets.css';

const modes: { mode: InjectMode; label: string }[] = [
  { mode: 'replace', label: '替换全文' },
  { mode: 'append', label: '插入结尾' },
  { mode: 'prepend', label: '插入开头' },
];

export interface PromptPresetPickerProps {
  domain: PromptDomain;
  onInject: (text: string, mode: InjectMode) => void;
}

export function PromptPresetPicker({ domain, onInject }: PromptPresetPickerProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [chosen, setChosen] = useState<PromptPreset | null>(null);
  const area = useRef<HTMLDivElement>(null);
  const custom = useCustomPresetsStore((s) => s.customPresets[domain]);

  // A press outside the button and the panel, or Escape, closes it.
  useEffect(() => {
    if (!open) return;
    const press = (event: PointerEvent) => !area.current?.contains(event.target as Node) && setOpen(false);
    const key = (event: KeyboardEvent) => event.key === 'Escape' && setOpen(false);
    window.addEventListener('pointerdown', press, true);
    window.addEventListener('keydown', key);
    return () => {
      window.removeEventListener('pointerdown', press, true);
      window.removeEventListener('keydown', key);
    };
  }, [open]);

  const chip = (preset: PromptPreset) => (
    <button key={preset.id} type="button" className="vz-presets__chip" style={{ borderLeftColor: preset.color }} onClick={() => setChosen(preset)} data-testid="preset-chip">
      {preset.title}
    </button>
  );
  return (
    <div ref={area} className="vz-presets nodrag nowheel" onWheel={(e) => e.stopPropagation()}>
      <button
        type="button"
        className="vz-presets__button"
        onClick={() => {
          setOpen((o) => !o);
          setChosen(null);
        }}
        data-testid="preset-picker"
      >
        {t('promptBuilder.ui.presetLabel')}
      </button>
      {open ? (
        <div className="vz-presets__panel" data-testid="preset-panel">
          <div className="vz-presets__head">
            <span>预设</span>
            <button type="button" onClick={() => setOpen(false)} aria-label={t('common.close')}>
              ×
            </button>
          </div>
          <div className="vz-presets__section">系统预设</div>
          <div className="vz-presets__chips">{chip(systemPresets[domain])}</div>
          <div className="vz-presets__section">
            自定义预设 {custom.length}/{maxCustomPresets}
          </div>
          <div className="vz-presets__chips">{custom.length > 0 ? custom.map(chip) : <span className="vz-presets__empty">暂无自定义预设，点击右上角「+新建」创建</span>}</div>
          {chosen ? (
            <div className="vz-presets__modes" data-testid="preset-modes">
              {modes.map(({ mode, label }) => (
                <button
                  key={mode}
                  type="button"
                  onClick={() => {
                    onInject(chosen.content, mode);
                    setChosen(null);
                    setOpen(false);
                  }}
                  data-testid={`preset-mode-${mode}`}
                >
                  {label}
                </button>
              ))}
            </div>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
