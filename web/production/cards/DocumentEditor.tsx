// The body of the creative document dialog: a shot script's shots (numbered,
// moved, removed, each field its own box) or a document's sections, written
// through the one patch the dialog applies as a draft.
import type { TFunction } from 'i18next';
import { useTranslation } from 'react-i18next';

import { createScriptShot, type CreativeRevision, type DocumentSection, type ScriptShot } from '../model';
import type { DocumentPatch } from './useCreativeDocument';

const shotFields = ['scene', 'narrativeSource', 'action', 'dialogue', 'emotion', 'visualIntent'] as const;

/** A section's heading when it has no title, told from its content. */
export function inferredSectionHeading(section: DocumentSection, index: number, t: TFunction): string {
  if (section.title?.trim()) return section.title;
  const c = section.content.toLowerCase();
  if (/已确认|确认设定|confirmed/.test(c)) return t('node.creativeDocument.inferred.confirmedSetting');
  if (/主角|角色|人物|性格|character/.test(c)) return t('node.creativeDocument.inferred.character');
  if (/情绪|基调|氛围|风格|画风|色调|style|mood/.test(c)) return t('node.creativeDocument.inferred.styleMood');
  if (/故事|主题|项目|前提|场景|story|premise/.test(c)) return t('node.creativeDocument.inferred.storyOverview');
  return t('node.creativeDocument.inferred.section', { number: index + 1 });
}

export function DocumentEditor({
  revision,
  shotScript,
  editable,
  onWrite,
}: {
  revision: CreativeRevision;
  shotScript: boolean;
  editable: boolean;
  onWrite: (patch: DocumentPatch) => void;
}) {
  const { t } = useTranslation();
  if (shotScript) {
    const shots = revision.shots ?? [];
    const setShot = (index: number, patch: Partial<ScriptShot>) => onWrite({ shots: shots.map((s, i) => (i === index ? { ...s, ...patch } : s)) });
    const move = (index: number, by: number) => {
      const next = [...shots];
      [next[index], next[index + by]] = [next[index + by]!, next[index]!];
      onWrite({ shots: next });
    };
    return (
      <section className="production-editor">
        {shots.map((shot, i) => (
          <div className="production-editor__card" key={shot.shotId} data-testid="shot-editor">
            <div className="production-editor__row">
              <b>{t('node.creativeDocument.shot.title', { number: shot.displayNumber || i + 1 })}</b>
              <input disabled={!editable} aria-label={t('node.creativeDocument.shot.number')} value={shot.displayNumber} onChange={(e) => setShot(i, { displayNumber: e.target.value })} />
              <button type="button" disabled={!editable || i === 0} onClick={() => move(i, -1)}>{t('node.creativeDocument.shot.moveUp')}</button>
              <button type="button" disabled={!editable || i === shots.length - 1} onClick={() => move(i, 1)}>{t('node.creativeDocument.shot.moveDown')}</button>
              <button type="button" disabled={!editable} onClick={() => onWrite({ shots: shots.filter((_, k) => k !== i) })} data-testid="remove-shot">{t('node.creativeDocument.shot.remove')}</button>
            </div>
            {shotFields.map((field) => (
              <label key={field}>
                {t(`node.creativeDocument.shot.${field}`)}
                <textarea
                  disabled={!editable}
                  placeholder={t(`node.creativeDocument.shot.${field}Placeholder`)}
                  value={shot[field]}
                  onChange={(e) => setShot(i, { [field]: e.target.value })}
                  data-testid={`shot-${field}`}
                />
              </label>
            ))}
          </div>
        ))}
        <button type="button" disabled={!editable} onClick={() => onWrite({ shots: [...shots, createScriptShot(shots.length + 1)] })} data-testid="add-shot">
          {t('node.creativeDocument.shot.add')}
        </button>
      </section>
    );
  }
  const sections = revision.sections;
  const setSection = (index: number, patch: Partial<DocumentSection>) => onWrite({ sections: sections.map((s, i) => (i === index ? { ...s, ...patch } : s)) });
  return (
    <section className="production-editor">
      {sections.map((section, i) => (
        <div className="production-editor__card" key={section.id}>
          <div className="production-editor__row">
            <input disabled={!editable} placeholder={inferredSectionHeading(section, i, t)} value={section.title ?? ''} onChange={(e) => setSection(i, { title: e.target.value })} />
            <button type="button" disabled={!editable} onClick={() => onWrite({ sections: sections.filter((_, k) => k !== i) })}>{t('node.creativeDocument.removeSection')}</button>
          </div>
          <textarea disabled={!editable} placeholder={t('node.creativeDocument.sectionPlaceholder')} value={section.content} onChange={(e) => setSection(i, { content: e.target.value })} data-testid="section-content" />
        </div>
      ))}
      <button
        type="button"
        disabled={!editable}
        onClick={() =>
          onWrite({
            sections: [...sections, { id: crypto.randomUUID(), title: t('node.creativeDocument.defaultSectionTitle', { number: sections.length + 1 }), content: '', required: false }],
          })
        }
      >
        {t('node.creativeDocument.addSection')}
      </button>
    </section>
  );
}
