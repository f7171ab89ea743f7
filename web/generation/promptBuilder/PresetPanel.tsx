// The preset panel: the domain's system preset and the user's own, each sent
// to the hosting node in one of three ways; the user's own can be made,
// edited and deleted, at most fifty per domain.
import { Plus, X } from 'lucide-react';
import { useState } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';

import { ignore, openErrorDialog } from '../../shell/errors';
import { ConfirmDialog, UiButton, UiModal, cx } from '../../shell/ui';
import { takeCodePoints } from '../../shell/text/codePoints';
import type { InjectMode } from '../frame/promptText';
import { maxCustomPresets, maxPresetContent, maxPresetTitle, presetColors, useCustomPresetsStore, type PromptPreset } from './presetsStore';
import type { PromptDomain } from './promptBuilderStore';

const modeKeys: Record<InjectMode, string> = { replace: 'promptBuilder.presets.replaceAll', append: 'promptBuilder.presets.appendToEnd', prepend: 'promptBuilder.presets.prependToStart' };
const codePointLength = (text: string) => [...text].length;

type Menu = { kind: 'inject' | 'context'; preset: PromptPreset; x: number; y: number };

function PresetEditor({ domain, editing, onClose }: { domain: PromptDomain; editing?: PromptPreset; onClose: () => void }) {
  const { t } = useTranslation();
  const [title, setTitle] = useState(editing?.title ?? '');
  const [content, setContent] = useState(editing?.content ?? '');
  const [color, setColor] = useState<string>(editing?.color ?? presetColors[0]);
  const save = () => {
    const store = useCustomPresetsStore.getState();
    if (editing) store.updateCustomPreset(domain, editing.id, { title, content, color });
    else if (!store.addCustomPreset(domain, { title, content, color })) {
      openErrorDialog(t('promptBuilder.presets.maxPresetReached', { count: maxCustomPresets }), t('common.error'));
      return;
    }
    onClose();
  };
  return (
    <UiModal
      isOpen
      onClose={onClose}
      title={t(editing ? 'promptBuilder.presets.editPreset' : 'promptBuilder.presets.newPreset')}
      footer={
        <div className="flex justify-end gap-2">
          <UiButton size="sm" variant="ghost" onClick={onClose}>
            {t('common.cancel')}
          </UiButton>
          <UiButton size="sm" variant="primary" disabled={!title.trim()} onClick={save} data-testid="pb-preset-save">
            {t('common.save')}
          </UiButton>
        </div>
      }
    >
      <div className="vz-pb-editor" data-testid="pb-preset-editor">
        <label>
          {t('promptBuilder.presets.titleField', { count: codePointLength(title), max: maxPresetTitle })}
          <input value={title} placeholder={t('promptBuilder.presets.titlePlaceholder')} data-testid="pb-preset-title" onChange={(e) => setTitle(takeCodePoints(e.target.value, maxPresetTitle))} />
        </label>
        <label>
          {t('promptBuilder.presets.contentField', { count: codePointLength(content), max: maxPresetContent })}
          <textarea rows={6} value={content} placeholder={t('promptBuilder.presets.contentPlaceholder')} data-testid="pb-preset-content" onChange={(e) => setContent(takeCodePoints(e.target.value, maxPresetContent))} />
        </label>
        <div className="vz-pb-editor__colors">
          <span>{t('promptBuilder.presets.color')}</span>
          {presetColors.map((c) => (
            <button key={c} type="button" aria-label={c} className={cx('vz-pb-swatch', c === color && 'is-current')} style={{ background: c }} onClick={() => setColor(c)} />
          ))}
        </div>
      </div>
    </UiModal>
  );
}

export function PresetPanel({ domain, onInject, onClose }: { domain: PromptDomain; onInject: (text: string, mode: InjectMode) => void; onClose: () => void }) {
  const { t } = useTranslation();
  const custom = useCustomPresetsStore((s) => s.customPresets[domain]);
  const system = useCustomPresetsStore.getState().getPresetsForDomain(domain).filter((p) => p.isSystem);
  const [menu, setMenu] = useState<Menu | null>(null);
  const [editor, setEditor] = useState<{ editing?: PromptPreset } | null>(null);
  const [previewing, setPreviewing] = useState<PromptPreset | null>(null);
  const [deleting, setDeleting] = useState<PromptPreset | null>(null);

  const chip = (preset: PromptPreset) => (
    <button
      key={preset.id}
      type="button"
      className="vz-pb-preset"
      style={{ borderLeftColor: preset.color }}
      data-testid={`pb-preset-${preset.id}`}
      onClick={(e) => setMenu({ kind: 'inject', preset, x: e.clientX, y: e.clientY })}
      onContextMenu={(e) => {
        e.preventDefault();
        setMenu({ kind: 'context', preset, x: e.clientX, y: e.clientY });
      }}
    >
      {preset.title}
    </button>
  );
  const run = (action: () => void) => () => {
    setMenu(null);
    action();
  };

  return (
    <div className="vz-pb-panel" data-testid="pb-presets">
      <header className="vz-pb-panel__head">
        <span>{t('promptBuilder.presets.title')}</span>
        <button type="button" aria-label={t('common.close')} onClick={onClose}>
          <X size={14} />
        </button>
      </header>
      <div className="vz-pb-panel__body">
        <h4>{t('promptBuilder.presets.systemPresets')}</h4>
        <div className="vz-pb-chips">{system.map(chip)}</div>
        <div className="vz-pb-presets__head">
          <h4>
            {t('promptBuilder.presets.customPresets')} {custom.length}/{maxCustomPresets}
          </h4>
          <button type="button" disabled={custom.length >= maxCustomPresets} data-testid="pb-preset-new" onClick={() => setEditor({})}>
            <Plus size={12} />
            {t('promptBuilder.presets.new')}
          </button>
        </div>
        {custom.length ? <div className="vz-pb-chips">{custom.map(chip)}</div> : <p className="vz-pb-empty">{t('promptBuilder.presets.emptyCustom')}</p>}
      </div>
      {menu
        ? createPortal(
            <div className="vz-menu-backdrop vz-pb-menu" onClick={() => setMenu(null)} onContextMenu={(e) => (e.preventDefault(), setMenu(null))}>
              <div className="vz-menu" style={{ left: menu.x, top: menu.y }} role="menu" onClick={(e) => e.stopPropagation()} data-testid="pb-preset-menu">
                {menu.kind === 'inject' ? (
                  (Object.keys(modeKeys) as InjectMode[]).map((mode) => (
                    <button key={mode} type="button" role="menuitem" data-testid={`pb-preset-${mode}`} onClick={run(() => onInject(menu.preset.content, mode))}>
                      {t(modeKeys[mode])}
                    </button>
                  ))
                ) : (
                  <>
                    <button type="button" role="menuitem" onClick={run(() => setPreviewing(menu.preset))}>
                      {t('promptBuilder.presets.preview')}
                    </button>
                    {!menu.preset.isSystem ? (
                      <button type="button" role="menuitem" onClick={run(() => setEditor({ editing: menu.preset }))}>
                        {t('promptBuilder.presets.edit')}
                      </button>
                    ) : null}
                    {!menu.preset.isSystem ? (
                      <button type="button" role="menuitem" onClick={run(() => setDeleting(menu.preset))}>
                        {t('promptBuilder.presets.delete')}
                      </button>
                    ) : null}
                    <button type="button" role="menuitem" onClick={() => setMenu({ ...menu, kind: 'inject' })}>
                      {t('promptBuilder.presets.send')}
                    </button>
                    <button type="button" role="menuitem" onClick={run(() => void navigator.clipboard?.writeText(menu.preset.content).catch(ignore('clipboard refused')))}>
                      {t('promptBuilder.presets.copy')}
                    </button>
                  </>
                )}
              </div>
            </div>,
            document.body,
          )
        : null}
      {editor ? <PresetEditor domain={domain} editing={editor.editing} onClose={() => setEditor(null)} /> : null}
      {previewing ? (
        <UiModal isOpen onClose={() => setPreviewing(null)} title={previewing.title}>
          <pre className="vz-pb-preview-text">{previewing.content}</pre>
        </UiModal>
      ) : null}
      <ConfirmDialog
        isOpen={deleting !== null}
        onClose={() => setDeleting(null)}
        onConfirm={() => deleting && useCustomPresetsStore.getState().deleteCustomPreset(domain, deleting.id)}
        title={t('promptBuilder.presets.confirmDelete')}
        message={t('promptBuilder.presets.deleteConfirmMessage', { title: deleting?.title ?? '' })}
        confirmText={t('promptBuilder.presets.delete')}
        cancelText={t('common.cancel')}
      />
    </div>
  );
}
