// Posing the selected figure: the pose tab (built-in and custom presets), the
// joint tab (one slider per rig axis) and the dialog that saves the figure's
// joints as a custom preset.
import { Star, Trash2, X } from 'lucide-react';
import { memo, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useStore } from 'zustand';

import { UiButton, UiModal, cx, useMountTransition } from '../../shell/ui';
import { SliderRow } from './controls';
import type { EditorSession } from './editorSession';
import { groupSliders, nonZeroRigAxes, rigGroups, rigTabs, shownValue, sliderTravel, storedAxis, storedValue, type RigSlider, type RigTab } from './jointRig';
import { maxCustomPresets, maxPresetNameLength, usePosePresetStore } from './posePresetStore';
import { builtInPoses, customPresetMatches, pressedPose } from './poses';
import type { Director3dActor } from './scene';

function PoseTabView({ session, actor }: { session: EditorSession; actor: Director3dActor }) {
  const { t } = useTranslation();
  const customPresets = usePosePresetStore((s) => s.customPresets);
  const press = (value: string) => {
    const { pose, rotations } = pressedPose(actor.pose, value);
    session.getState().applyPose(pose, rotations);
  };
  return (
    <div className="director3d-pose" data-testid="director3d-pose-tab">
      <div className="director3d-section__title">{t('zezaze.director3d.pose.title')}</div>
      <div className="director3d-muted">{t('zezaze.director3d.pose.defaultPresets')}</div>
      <div className="director3d-pose__grid">
        {builtInPoses.map((p) => (
          <button
            key={p.value}
            type="button"
            className={cx('director3d-chip', actor.pose === p.value && 'is-selected')}
            title={t(`${p.labelKey}Desc`)}
            data-testid={`director3d-pose-${p.value}`}
            data-active={actor.pose === p.value ? 'true' : undefined}
            onClick={() => press(p.value)}
          >
            {t(p.labelKey)}
          </button>
        ))}
      </div>
      <div className="director3d-muted">{t('zezaze.director3d.pose.customPresets')}</div>
      {customPresets.length === 0 ? <div className="director3d-muted director3d-empty">{t('zezaze.director3d.pose.customPresetsEmpty')}</div> : null}
      {customPresets.map((preset) => (
        <div
          key={preset.id}
          className={cx('director3d-preset', customPresetMatches(preset.jointRotations, actor.jointRotations) && 'is-selected')}
          data-testid="director3d-custom-preset"
          onClick={() => session.getState().applyPose(undefined, preset.jointRotations)}
        >
          <span className="truncate" data-cut-tooltip={preset.name}>
            {preset.name}
          </span>
          <button
            type="button"
            className="director3d-icon-button"
            title={t('common.delete')}
            onClick={(event) => {
              event.stopPropagation();
              session.getState().deletePreset(preset.id);
            }}
          >
            <Trash2 size={12} />
          </button>
        </div>
      ))}
      <div className="director3d-hint">{t('zezaze.director3d.pose.hint')}</div>
    </div>
  );
}

function JointSlider({ session, slider, actor }: { session: EditorSession; slider: RigSlider; actor: Director3dActor }) {
  const { t } = useTranslation();
  const stored = storedAxis(actor.jointRotations, slider.bone, slider.joint.axis);
  const shown = shownValue(slider, stored);
  const [min, max] = sliderTravel(slider.joint);
  const set = (value: number) => session.getState().changeJoint(slider.bone, slider.joint.axis, storedValue(slider, value));
  return (
    <SliderRow
      session={session}
      label={t(slider.joint.labelKey)}
      value={shown}
      min={min}
      max={max}
      step={1}
      title={t('zezaze.director3d.joint.resetDoubleClick')}
      testId={`director3d-joint-${slider.id}`}
      onChange={set}
      onDoubleClick={() => set(0)}
      extra={
        shown !== 0 ? (
          <button type="button" className="director3d-icon-button" title={t('zezaze.director3d.joint.resetSingle')} onClick={() => set(0)}>
            ×
          </button>
        ) : null
      }
    />
  );
}

function BoneControlView({ session, actor }: { session: EditorSession; actor: Director3dActor }) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<RigTab>('upper-body');
  const changed = nonZeroRigAxes(actor.jointRotations);
  const resetAll = () => {
    const s = session.getState();
    s.beginTransaction();
    s.changeJoints(changed.map((slider) => ({ bone: slider.bone, axis: slider.joint.axis, degrees: 0 })));
    s.commitTransaction();
  };
  return (
    <div className="director3d-joints" data-testid="director3d-joint-tab">
      <div className="director3d-section__title">
        {t('zezaze.director3d.joint.title')}
        {changed.length > 0 ? (
          <button type="button" className="director3d-chip" title={t('zezaze.director3d.joint.resetAllTitle')} onClick={resetAll} data-testid="director3d-joint-reset-all">
            {t('zezaze.director3d.joint.resetAll')}
          </button>
        ) : null}
      </div>
      <div className="director3d-tabs">
        {rigTabs.map((r) => (
          <button key={r.tab} type="button" className={cx('director3d-tab', tab === r.tab && 'is-selected')} onClick={() => setTab(r.tab)} data-testid={`director3d-rig-tab-${r.tab}`}>
            {t(r.labelKey)}
          </button>
        ))}
      </div>
      {rigGroups
        .filter((g) => g.tab === tab)
        .map((group) => {
          const lists = groupSliders(group);
          return (
            <section key={group.id} className="director3d-section">
              {lists.length === 1 ? <div className="director3d-muted">{t(`zezaze.director3d.joint.${group.id}`)}</div> : null}
              {lists.map((list, side) => (
                <div key={side}>
                  {lists.length === 2 ? <div className="director3d-muted">{t(`zezaze.director3d.joint.${group.id}${side === 0 ? 'Left' : 'Right'}`)}</div> : null}
                  {list.map((slider) => (
                    <JointSlider key={slider.id} session={session} slider={slider} actor={actor} />
                  ))}
                </div>
              ))}
            </section>
          );
        })}
      <div className="director3d-hint">{t('zezaze.director3d.joint.hint')}</div>
      <button type="button" className="director3d-button w-full" onClick={() => session.getState().setSavePresetOpen(true)} data-testid="director3d-save-preset">
        <Star size={12} /> {t('zezaze.director3d.pose.savePreset')}
      </button>
    </div>
  );
}

interface PosingProps {
  session: EditorSession;
  actor: Director3dActor;
}
/** The pose panels show only a figure's pose and joints: moving the figure leaves them as they are. */
const samePosing = (a: PosingProps, b: PosingProps) =>
  a.session === b.session && a.actor.id === b.actor.id && a.actor.pose === b.actor.pose && a.actor.jointRotations === b.actor.jointRotations;
export const PoseTab = memo(PoseTabView, samePosing);
export const BoneControlPanel = memo(BoneControlView, samePosing);

/** Closed (once it has faded out), the dialog mounts nothing, so the editor's frames never render it. */
export const SavePresetDialog = memo(function SavePresetDialog({ session }: { session: EditorSession }) {
  const open = useStore(session, (s) => s.savePresetOpen);
  const { mounted } = useMountTransition(open);
  return mounted ? <SavePresetDialogView session={session} open={open} /> : null;
});

function SavePresetDialogView({ session, open }: { session: EditorSession; open: boolean }) {
  const { t } = useTranslation();
  const [name, setName] = useState('');
  const [error, setError] = useState('');
  const close = () => {
    setName('');
    setError('');
    session.getState().setSavePresetOpen(false);
  };
  const save = () => {
    const presets = usePosePresetStore.getState();
    const trimmed = name.trim();
    if (!trimmed) return setError(t('zezaze.director3d.pose.savePresetDialogEmpty'));
    if ([...trimmed].length > maxPresetNameLength) return setError(t('zezaze.director3d.pose.savePresetDialogMaxLength', { max: maxPresetNameLength }));
    if (presets.isDuplicateName(trimmed)) return setError(t('zezaze.director3d.pose.savePresetDialogDup'));
    // A full list is said so, and the dialog stays for the user to decide.
    if (presets.isCustomPresetCountMaxed()) return setError(t('zezaze.director3d.pose.savePresetDialogLimit', { max: maxCustomPresets }));
    session.getState().savePreset(trimmed);
    close();
  };
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') save();
  };
  return (
    <UiModal
      isOpen={open}
      onClose={close}
      title={t('zezaze.director3d.pose.savePresetDialogTitle')}
      footer={
        <div className="flex justify-end gap-2">
          <UiButton variant="ghost" onClick={close}>
            {t('common.cancel')}
          </UiButton>
          <UiButton variant="primary" onClick={save} data-testid="director3d-save-preset-confirm">
            {t('common.save')}
          </UiButton>
        </div>
      }
    >
      <div data-testid="director3d-save-preset-dialog">
        <div className="flex items-center gap-2">
          <input
            autoFocus
            className={cx('director3d-input flex-1', error && 'is-invalid')}
            maxLength={maxPresetNameLength}
            placeholder={t('zezaze.director3d.pose.savePresetDialogPlaceholder')}
            value={name}
            onChange={(event) => {
              setName(event.target.value);
              setError('');
            }}
            onKeyDown={onKey}
            data-testid="director3d-save-preset-name"
          />
          <span className="director3d-muted">
            {[...name].length}/{maxPresetNameLength}
          </span>
        </div>
        {error ? (
          <div className="director3d-error" data-testid="director3d-save-preset-error">
            <X size={12} /> {error}
          </div>
        ) : null}
      </div>
    </UiModal>
  );
}
