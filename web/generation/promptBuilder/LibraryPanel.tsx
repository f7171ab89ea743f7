// The library panel: the domain's categories with their tag chips, the
// selected tags, and the assembled prompt with copy, history and the inject
// dialog that hands the text to the hosting node.
import { ChevronDown, ChevronRight, X } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { UiButton, UiModal, cx } from '../../shell/ui';
import type { InjectMode } from '../frame/promptText';
import { assemblePrompt, type CatalogueCategory } from './assembly';
import { usePromptBuilderStore, type PromptDomain } from './promptBuilderStore';
import { categoryTags, tagCatalogue, type TagCategory } from './tagCatalogue';
import { ignore } from '../../shell/errors';

const copiedForMs = 1_500;
export const injectModes: readonly InjectMode[] = ['replace', 'append', 'prepend'];

/** The catalogue as the assembly reads it, with the category names in the interface's language. */
export function assemblyCategories(domain: PromptDomain, translate: (key: string) => string): CatalogueCategory[] {
  return tagCatalogue[domain].map((c) => ({
    id: c.id,
    label: translate(c.labelKey),
    labelEn: c.labelEn,
    needsPrefix: c.needsPrefix,
    ...(c.tags ? { tags: c.tags } : { subcategories: c.subcategories!.map((s) => ({ id: s.id, tags: s.tags })) }),
  }));
}

function CategorySection({ category, index, selectedIds, negativeIds }: { category: TagCategory; index: number; selectedIds: Set<string>; negativeIds: Set<string> }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [tab, setTab] = useState<string>('all');
  const store = usePromptBuilderStore.getState;
  const all = categoryTags(category);
  const count = new Set(all.filter((e) => selectedIds.has(e.tag.id)).map((e) => e.tag.id)).size;
  const tabbed = !!category.subcategories && category.id !== 'purpose';
  const shown = tabbed && tab !== 'all' ? all.filter((e) => e.subcategoryId === tab) : all;
  return (
    <section className="vz-pb-section" data-testid={`pb-category-${category.id}`}>
      <button type="button" className="vz-pb-section__head" onClick={() => setOpen((o) => !o)} aria-expanded={open}>
        {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
        <span>{index + 1}. {t(category.labelKey)}</span>
        {count > 0 ? <span className="vz-pb-section__count">{t('promptBuilder.selectedCount', { count })}</span> : null}
      </button>
      {open ? (
        <>
          {tabbed ? (
            <div className="vz-pb-tabs" role="tablist">
              {[{ id: 'all', labelKey: 'promptBuilder.subcategory.all' }, ...category.subcategories!].map((s) => (
                <button key={s.id} type="button" role="tab" aria-selected={tab === s.id} className={cx(tab === s.id && 'is-active')} onClick={() => setTab(s.id)}>
                  {t(s.labelKey)}
                </button>
              ))}
            </div>
          ) : null}
          <div className="vz-pb-chips">
            {shown.map(({ subcategoryId, tag }) => {
              const active = selectedIds.has(tag.id);
              const negative = negativeIds.has(tag.id);
              return (
                <button
                  key={`${subcategoryId}-${tag.id}`}
                  type="button"
                  className={cx('vz-pb-chip', active && 'is-active', negative && 'is-negative')}
                  style={active && !negative && category.color ? { borderLeftColor: category.color } : undefined}
                  title={negative ? `${tag.en}${t('promptBuilder.negativeMarker')}` : tag.en}
                  data-testid={`pb-tag-${tag.id}`}
                  onClick={() => store().toggleTag(category.id, subcategoryId, tag.id)}
                  onContextMenu={(e) => {
                    e.preventDefault();
                    store().toggleNegative(category.id, subcategoryId, tag.id);
                  }}
                >
                  {negative ? '✕ ' : ''}
                  {tag.label}
                </button>
              );
            })}
          </div>
        </>
      ) : null}
    </section>
  );
}

export function InjectModeDialog({ onChoose, onClose }: { onChoose: (mode: InjectMode) => void; onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <UiModal isOpen onClose={onClose} title={t('promptBuilder.injectMode.title')}>
      <div className="vz-pb-modes" data-testid="pb-inject-modes">
        {injectModes.map((mode) => (
          <button key={mode} type="button" className="vz-pb-mode" data-testid={`pb-inject-${mode}`} onClick={() => onChoose(mode)}>
            <strong>{t(`promptBuilder.injectMode.${mode}`)}</strong>
            <span>{t(`promptBuilder.injectMode.${mode}Desc`)}</span>
          </button>
        ))}
      </div>
    </UiModal>
  );
}

export function LibraryPanel({ domain, onInject, onClose }: { domain: PromptDomain; onInject: (text: string, mode: InjectMode) => void; onClose: () => void }) {
  const { t } = useTranslation();
  const selections = usePromptBuilderStore((s) => s.selections[domain]);
  const outputLang = usePromptBuilderStore((s) => s.outputLang);
  const prompt = usePromptBuilderStore((s) => s.assembledPrompt);
  const history = usePromptBuilderStore((s) => s.history);
  const store = usePromptBuilderStore.getState;
  const [copied, setCopied] = useState(false);
  const [injecting, setInjecting] = useState(false);
  const [showHistory, setShowHistory] = useState(false);
  const categories = useMemo(() => assemblyCategories(domain, t), [domain, t]);
  const allTags = tagCatalogue[domain].flatMap(categoryTags);
  const known = selections.filter((s, i, list) => allTags.some((e) => e.tag.id === s.tagId) && list.findIndex((x) => x.tagId === s.tagId) === i);
  const selectedIds = new Set(selections.map((s) => s.tagId));
  const negativeIds = new Set(selections.filter((s) => s.negative).map((s) => s.tagId));

  // The preview follows the tags and the language; a manual edit lasts until the next change.
  useEffect(() => {
    store().setAssembledPrompt(assemblePrompt(categories, selections, outputLang));
  }, [categories, selections, outputLang, store]);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), copiedForMs);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = () => {
    store().pushHistory(prompt);
    void navigator.clipboard?.writeText(prompt).catch(ignore('clipboard refused'));
    setCopied(true);
  };

  return (
    <div className="vz-pb-panel" data-testid="pb-library">
      <header className="vz-pb-panel__head">
        <span>{t('promptBuilder.ui.libraryLabel')}</span>
        <button type="button" aria-label={t('common.close')} onClick={onClose}>
          <X size={14} />
        </button>
      </header>
      {known.length > 0 ? (
        <div className="vz-pb-selected" data-testid="pb-selected">
          <span>{t('promptBuilder.selectedTags.label', { count: known.length })}</span>
          {known.map((s) => (
            <button key={`${s.categoryId}-${s.subcategoryId}-${s.tagId}`} type="button" className="vz-pb-chip is-active" onClick={() => store().toggleTag(s.categoryId, s.subcategoryId, s.tagId)}>
              {allTags.find((e) => e.tag.id === s.tagId)!.tag.label} ×
            </button>
          ))}
        </div>
      ) : null}
      <div className="vz-pb-panel__body">
        {tagCatalogue[domain].map((category, index) => (
          <CategorySection key={category.id} category={category} index={index} selectedIds={selectedIds} negativeIds={negativeIds} />
        ))}
      </div>
      <footer className="vz-pb-preview">
        <div className="vz-pb-preview__bar">
          <span>{t('promptBuilder.preview.title')}</span>
          <div className="vz-pb-lang" role="group">
            {(['zh', 'en'] as const).map((lang) => (
              <button key={lang} type="button" className={cx(outputLang === lang && 'is-active')} data-testid={`pb-lang-${lang}`} onClick={() => store().setOutputLang(lang)}>
                {lang === 'zh' ? '中' : 'EN'}
              </button>
            ))}
          </div>
          {history.length > 0 ? (
            <button type="button" onClick={() => setShowHistory(true)} data-testid="pb-history">
              {t('promptBuilder.history.label', { count: history.length })}
            </button>
          ) : null}
          {prompt ? (
            <button type="button" onClick={() => store().clearSelections()}>
              {t('promptBuilder.preview.clear')}
            </button>
          ) : null}
        </div>
        <textarea rows={3} value={prompt} placeholder={t('promptBuilder.preview.placeholder')} data-testid="pb-preview" onChange={(e) => store().setAssembledPrompt(e.target.value)} />
        <div className="vz-pb-preview__actions">
          <UiButton size="sm" variant="ghost" disabled={!prompt} onClick={copy}>
            {copied ? t('promptBuilder.preview.copied') : t('promptBuilder.preview.copy')}
          </UiButton>
          <UiButton
            size="sm"
            variant="primary"
            disabled={!prompt}
            data-testid="pb-inject"
            onClick={() => {
              store().pushHistory(prompt);
              setInjecting(true);
            }}
          >
            {t('promptBuilder.preview.inject')}
          </UiButton>
        </div>
      </footer>
      {injecting ? (
        <InjectModeDialog
          onClose={() => setInjecting(false)}
          onChoose={(mode) => {
            setInjecting(false);
            onInject(prompt, mode);
          }}
        />
      ) : null}
      {showHistory ? (
        <UiModal isOpen onClose={() => setShowHistory(false)} title={t('promptBuilder.history.label', { count: history.length })}>
          <ul className="vz-pb-history">
            {history.map((entry) => (
              <li key={entry}>
                <button
                  type="button"
                  onClick={() => {
                    store().setAssembledPrompt(entry);
                    setShowHistory(false);
                  }}
                >
                  {entry}
                </button>
              </li>
            ))}
          </ul>
        </UiModal>
      ) : null}
    </div>
  );
}
