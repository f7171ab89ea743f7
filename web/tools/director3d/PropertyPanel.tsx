// The character tab: the selected actor's name, colour (palette, custom text,
// system picker, recent colours), place, turn, scale and shape parameters.
import { memo, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useStore } from 'zustand';

import { cx } from '../../shell/ui';
import { SliderRow } from './controls';
import type { EditorSession } from './editorSession';
import { colorPalette, isHexColor, polyhedronFaceCounts, shapeParam, shapeParamDefs, type Director3dActor, type PrimitiveKind, type Vec3 } from './scene';

const recentLimit = 4;
const axes = ['X', 'Y', 'Z'] as const;

function ColorFieldView({ actor, session }: { actor: Director3dActor; session: EditorSession }) {
  const { t } = useTranslation();
  const [text, setText] = useState(actor.color);
  const [recent, setRecent] = useState<string[]>([]);
  const choose = (color: string) => {
    session.getState().updateSelected({ color });
    setText(color);
    setRecent((list) => [color, ...list.filter((c) => c !== color)].slice(0, recentLimit));
  };
  const onText = (value: string) => {
    const withHash = value && !value.startsWith('#') ? `#${value}` : value;
    setText(withHash.slice(0, 7));
    if (isHexColor(withHash)) choose(withHash.toLowerCase());
  };
  const custom = !colorPalette.includes(actor.color as (typeof colorPalette)[number]);
  return (
    <section className="director3d-section">
      <div className="director3d-section__title">颜色</div>
      <div className="director3d-swatches">
        {colorPalette.map((color) => (
          <button key={color} type="button" className={cx('director3d-swatch', actor.color === color && 'is-selected')} style={{ background: color }} onClick={() => choose(color)} />
        ))}
      </div>
      <div className="director3d-custom-color">
        <span className="director3d-muted">{t('common.customColor')}</span>
        <span className={cx('director3d-swatch', custom && 'is-selected')} style={{ background: actor.color }} />
        <input
          className={cx('director3d-input', !isHexColor(text) && 'is-invalid')}
          maxLength={7}
          placeholder="#RRGGBB"
          value={text}
          onChange={(event) => onText(event.target.value)}
          data-testid="director3d-color-text"
        />
        <input type="color" className="director3d-color-picker" value={actor.color} onChange={(event) => choose(event.target.value)} />
      </div>
      {recent.length > 0 ? (
        <div className="director3d-custom-color">
          <span className="director3d-muted">{t('common.recentColors')}</span>
          {recent.map((color) => (
            <button key={color} type="button" className="director3d-swatch" style={{ background: color }} onClick={() => choose(color)} />
          ))}
        </div>
      ) : null}
    </section>
  );
}

interface VectorSlidersProps {
  session: EditorSession;
  title: string;
  value: Vec3;
  min: number;
  max: number;
  step: number;
  onChange: (v: Vec3) => void;
  testId: string;
}

function VectorSlidersView({ session, title, value, min, max, step, onChange, testId }: VectorSlidersProps) {
  return (
    <section className="director3d-section">
      <div className="director3d-section__title">{title}</div>
      {axes.map((axis, i) => (
        <SliderRow
          key={axis}
          session={session}
          label={axis}
          value={value[i]!}
          min={min}
          max={max}
          step={step}
          testId={`${testId}-${axis.toLowerCase()}`}
          onChange={(v) => {
            const next = [...value] as Vec3;
            next[i] = v;
            onChange(next);
          }}
        />
      ))}
    </section>
  );
}

function ShapeParamsView({ actor, session }: { actor: Director3dActor; session: EditorSession }) {
  const { t } = useTranslation();
  const defs = shapeParamDefs[actor.shape as PrimitiveKind];
  const set = (key: string, value: number) => session.getState().updateSelected({ shapeParams: { ...actor.shapeParams, [key]: value } });
  if (!defs && actor.shape !== 'polyhedron') return null;
  return (
    <section className="director3d-section">
      <div className="director3d-section__title">{t('zezaze.director3d.shapeParams.sectionTitle')}</div>
      {(defs ?? []).map((def) => (
        <SliderRow key={def.key} session={session} label={t(def.labelKey)} value={shapeParam(actor, def.key)} min={def.min} max={def.max} step={def.step} onChange={(v) => set(def.key, v)} />
      ))}
      {actor.shape === 'polyhedron' ? (
        <div>
          <div className="director3d-muted">{t('zezaze.director3d.shapeParams.faceCount')}</div>
          <div className="director3d-chips">
            {polyhedronFaceCounts.map((count) => (
              <button key={count} type="button" className={cx('director3d-chip', shapeParam(actor, 'faceCount') === count && 'is-selected')} onClick={() => set('faceCount', count)}>
                {t(`zezaze.director3d.shapeParams.polyhedronFaces.${count}`)}
              </button>
            ))}
          </div>
        </div>
      ) : null}
    </section>
  );
}

// While the gizmo moves an actor this panel renders every frame; its parts render only when what they show changes.
// Their change handlers go through the session, so a handler from an earlier render does the same.
type ActorPart = { actor: Director3dActor; session: EditorSession };
const ColorField = memo(ColorFieldView, (a: ActorPart, b: ActorPart) => a.session === b.session && a.actor.id === b.actor.id && a.actor.color === b.actor.color);
const ShapeParams = memo(
  ShapeParamsView,
  (a: ActorPart, b: ActorPart) => a.session === b.session && a.actor.shape === b.actor.shape && a.actor.shapeParams === b.actor.shapeParams,
);
const VectorSliders = memo(
  VectorSlidersView,
  (a: VectorSlidersProps, b: VectorSlidersProps) =>
    a.session === b.session && a.title === b.title && a.min === b.min && a.max === b.max && a.step === b.step && a.testId === b.testId && a.value.every((v, i) => v === b.value[i]),
);

export function PropertyPanel({ session, actor }: { session: EditorSession; actor: Director3dActor | undefined }) {
  const { t } = useTranslation();
  const uniform = useStore(session, (s) => s.uniformScale);
  const titles = useMemo(() => ({ position: t('zezaze.director3d.position'), rotation: t('zezaze.director3d.rotation'), scale: t('zezaze.director3d.scale') }), [t]);
  if (!actor) return <div className="director3d-muted director3d-empty">{t('zezaze.director3d.selectCharacter')}</div>;
  const update = (patch: Partial<Director3dActor>) => session.getState().updateSelected(patch);
  return (
    <div className="director3d-properties" data-testid="director3d-property-panel">
      <section className="director3d-section">
        <label className="director3d-section__title" htmlFor="director3d-name">
          名称
        </label>
        <input
          id="director3d-name"
          className="director3d-input w-full"
          value={actor.name}
          data-testid="director3d-name-input"
          onFocus={() => session.getState().beginTransaction()}
          onChange={(event) => update({ name: event.target.value })}
          onBlur={() => session.getState().commitTransaction()}
        />
      </section>
      <ColorField key={actor.id} actor={actor} session={session} />
      <VectorSliders session={session} title={titles.position} value={actor.position} min={-10} max={10} step={0.1} onChange={(position) => update({ position })} testId="director3d-position" />
      <VectorSliders session={session} title={titles.rotation} value={actor.rotation} min={-180} max={180} step={1} onChange={(rotation) => update({ rotation })} testId="director3d-rotation" />
      <section className="director3d-section">
        <div className="director3d-section__title">
          {titles.scale}
          <button type="button" className="director3d-chip" data-testid="director3d-uniform" onClick={() => session.getState().setUniformScale(!uniform)}>
            {uniform ? '等比' : '自由'}
          </button>
        </div>
        {uniform ? (
          <SliderRow session={session} label="S" value={actor.scale[0]} min={0.1} max={5} step={0.1} onChange={(s) => update({ scale: [s, s, s] })} testId="director3d-scale-s" />
        ) : (
          axes.map((axis, i) => (
            <SliderRow
              key={axis}
              session={session}
              label={axis}
              value={actor.scale[i]!}
              min={0.1}
              max={5}
              step={0.1}
              onChange={(v) => {
                const scale = [...actor.scale] as Vec3;
                scale[i] = v;
                update({ scale });
              }}
            />
          ))
        )}
      </section>
      <ShapeParams actor={actor} session={session} />
    </div>
  );
}
