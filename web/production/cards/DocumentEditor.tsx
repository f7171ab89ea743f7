// The body of the creative document dialog, in the interface kit: a shot
// script's shots (numbered, moved, removed, each field its own box) or a
// document's sections, written through the one patch the dialog applies as a
// draft.
import type { TFunction } from 'i18next';
import { ChevronDown, ChevronUp, Plus, Trash2 } from 'lucide-react';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { UiButton, UiIconButton, UiInput, UiTextAreaField } from '../../shell/ui';
import { createScriptShot, type CreativeRevision, type DocumentSection, type ScriptShot } from '../../documents';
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
              <b className="min-w-0 flex-1 truncate">{t('node.creativeDocument.shot.title', { number: shot.displayNumber || i + 1 })}</b>
              <UiInput
                className="!h-8 !w-24"
                disabled={!editable}
                aria-label={t('node.creativeDocument.shot.number')}
                placeholder={t('node.creativeDocument.shot.number')}
                value={shot.displayNumber}
                onChange={(e) => setShot(i, { displayNumber: e.target.value })}
              />
              <RowButton label={t('node.creativeDocument.shot.moveUp')} disabled={!editable || i === 0} onClick={() => move(i, -1)}>
                <ChevronUp size={14} />
              </RowButton>
              <RowButton label={t('node.creativeDocument.shot.moveDown')} disabled={!editable || i === shots.length - 1} onClick={() => move(i, 1)}>
                <ChevronDown size={14} />
              </RowButton>
              <RowButton label={t('node.creativeDocument.shot.remove')} disabled={!editable} onClick={() => onWrite({ shots: shots.filter((_, k) => k !== i) })} testId="remove-shot">
                <Trash2 size={14} />
              </RowButton>
            </div>
            <div className="production-fields is-pairs">
              {shotFields.map((field) => (
                <label key={field} className="production-field">
                  <span className="production-field__head">{t(`node.creativeDocument.shot.${field}`)}</span>
                  <UiTextAreaField
                    rows={2}
                    disabled={!editable}
                    placeholder={t(`node.creativeDocument.shot.${field}Placeholder`)}
                    value={shot[field]}
                    onChange={(e) => setShot(i, { [field]: e.target.value })}
                    data-testid={`shot-${field}`}
                  />
                </label>
              ))}
            </div>
          </div>
        ))}
        <UiButton size="sm" className="self-start" disabled={!editable} onClick={() => onWrite({ shots: [...shots, createScriptShot(shots.length + 1)] })} data-testid="add-shot">
          <Plus size={14} />
          {t('node.creativeDocument.shot.add')}
        </UiButton>
      </section>
    );
  }
  const sections = revision.sections;
  const setSection = (index: number, patch: Partial<DocumentSection>) => onWrite({ sections: sections.map((s, i) => (i === index ? { ...s, ...patch } : s)) });
  return (
    <section className="production-editor">
      {sections.map((section, i) => (
        <div className="production-editor__card" key={section.id} data-testid="section-editor">
          <div className="production-editor__row">
            <UiInput
              className="!h-9 font-medium"
              disabled={!editable}
              aria-label={inferredSectionHeading(section, i, t)}
              placeholder={inferredSectionHeading(section, i, t)}
              value={section.title ?? ''}
              onChange={(e) => setSection(i, { title: e.target.value })}
            />
            <RowButton label={t('node.creativeDocument.removeSection')} disabled={!editable} onClick={() => onWrite({ sections: sections.filter((_, k) => k !== i) })} testId="remove-section">
              <Trash2 size={14} />
            </RowButton>
          </div>
          <UiTextAreaField
            rows={4}
            disabled={!editable}
            placeholder={t('node.creativeDocument.sectionPlaceholder')}
            value={section.content}
            onChange={(e) => setSection(i, { content: e.target.value })}
            data-testid="section-content"
          />
        </div>
      ))}
      <UiButton
        size="sm"
        className="self-start"
        disabled={!editable}
        onClick={() =>
          onWrite({
            sections: [...sections, { id: crypto.randomUUID(), title: t('node.creativeDocument.defaultSectionTitle', { number: sections.length + 1 }), content: '', required: false }],
          })
        }
        data-testid="add-section"
      >
        <Plus size={14} />
        {t('node.creativeDocument.addSection')}
      </UiButton>
    </section>
  );
}

/** A square button of a shot's or a section's row, named by its tooltip. */
function RowButton({ label, disabled, onClick, testId, children }: { label: string; disabled: boolean; onClick: () => void; testId?: string; children: ReactNode }) {
  return (
    <UiIconButton className="!h-8 !w-8 shrink-0" disabled={disabled} onClick={onClick} aria-label={label} data-tooltip={label} data-testid={testId}>
      {children}
    </UiIconButton>
  );
}
