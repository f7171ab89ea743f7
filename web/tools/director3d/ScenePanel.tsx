// The editor's left panel: the actor list (select, rename in place), the add
// menu of figures and primitives, and deleting the selected actor.
import { Box, Trash2, User } from 'lucide-react';
import { memo, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useStore } from 'zustand';

import { cx } from '../../shell/ui';
import type { EditorSession } from './editorSession';
import { actorKinds, isFigure, type Director3dActor } from './scene';

interface ActorRowProps {
  actor: Director3dActor;
  selected: boolean;
  session: EditorSession;
}

/** A row shows the actor's name, kind and colour: moving or posing it leaves the row as it is. */
const sameRow = (a: ActorRowProps, b: ActorRowProps) =>
  a.session === b.session && a.selected === b.selected && a.actor.id === b.actor.id && a.actor.name === b.actor.name && a.actor.shape === b.actor.shape && a.actor.color === b.actor.color;

const ActorRow = memo(function ActorRow({ actor, selected, session }: ActorRowProps) {
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(actor.name);
  const finish = (keep: boolean) => {
    if (keep) session.getState().renameActor(actor.id, draft);
    setEditing(false);
  };
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') finish(true);
    if (event.key === 'Escape') {
      event.stopPropagation();
      finish(false);
    }
  };
  const Icon = isFigure(actor.shape) ? User : Box;
  return (
    <div
      className={cx('director3d-actor', selected && 'is-selected')}
      data-testid="director3d-actor-row"
      data-actor-id={actor.id}
      onClick={(event) => {
        event.stopPropagation();
        session.getState().select(actor.id);
      }}
      onDoubleClick={() => {
        setDraft(actor.name);
        setEditing(true);
      }}
    >
      <Icon size={14} />
      {editing ? (
        <input autoFocus className="director3d-actor__rename" value={draft} onChange={(e) => setDraft(e.target.value)} onKeyDown={onKey} onBlur={() => finish(true)} />
      ) : (
        <span className="truncate" data-cut-tooltip={actor.name}>
          {actor.name}
        </span>
      )}
      <span className="director3d-actor__swatch" style={{ background: actor.color }} />
    </div>
  );
}, sameRow);

const SceneHeader = memo(function SceneHeader({ count }: { count: number }) {
  const { t } = useTranslation();
  return (
    <header className="director3d-panel__header">
      <span>{t('zezaze.director3d.scene')}</span>
      <span className="director3d-muted">{t('zezaze.director3d.characterCount', { count })}</span>
    </header>
  );
});

export function ScenePanel({ session, actors }: { session: EditorSession; actors: readonly Director3dActor[] }) {
  const { t } = useTranslation();
  const selectedId = useStore(session, (s) => s.selectedId);
  const [menuOpen, setMenuOpen] = useState(false);
  const menu = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!menuOpen) return;
    const close = (event: MouseEvent) => {
      if (!menu.current?.contains(event.target as Node)) setMenuOpen(false);
    };
    document.addEventListener('mousedown', close);
    return () => document.removeEventListener('mousedown', close);
  }, [menuOpen]);
  const add = (shape: string) => {
    session.getState().addActor(shape);
    setMenuOpen(false);
  };
  const group = (labelKey: string, shapes: readonly (typeof actorKinds)[number][]) => (
    <div className="director3d-menu__group">
      <div className="director3d-menu__title">{t(labelKey)}</div>
      {shapes.map((kind) => (
        <button key={kind.shape} type="button" className="director3d-menu__item" data-testid={`director3d-add-${kind.shape}`} onClick={() => add(kind.shape)}>
          {t(kind.labelKey)}
        </button>
      ))}
    </div>
  );
  return (
    <aside className="director3d-scene" data-testid="director3d-scene-panel">
      <SceneHeader count={actors.length} />
      <div className="director3d-scene__list" onClick={() => session.getState().select(null)}>
        {actors.length === 0 ? <div className="director3d-muted director3d-empty">{t('zezaze.director3d.noCharacter')}</div> : null}
        {actors.map((actor) => (
          <ActorRow key={actor.id} actor={actor} selected={actor.id === selectedId} session={session} />
        ))}
      </div>
      <footer className="director3d-scene__footer">
        <div className="relative flex-1" ref={menu}>
          <button type="button" className="director3d-button w-full" data-testid="director3d-add-model" onClick={() => setMenuOpen((open) => !open)}>
            {t('zezaze.director3d.addModel')}
          </button>
          {menuOpen ? (
            <div className="director3d-menu" data-testid="director3d-add-menu">
              {group('zezaze.director3d.characterCategory', actorKinds.filter((k) => isFigure(k.shape)))}
              {group('zezaze.director3d.primitiveCategory', actorKinds.filter((k) => !isFigure(k.shape)))}
            </div>
          ) : null}
        </div>
        {selectedId ? (
          <button type="button" className="director3d-icon-button" title={t('common.delete')} data-testid="director3d-delete-actor" onClick={() => session.getState().deleteActor(selectedId)}>
            <Trash2 size={14} />
          </button>
        ) : null}
      </footer>
    </aside>
  );
}
