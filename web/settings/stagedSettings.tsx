// The preferences the settings dialog stages: shown from the store at each
// opening, changed in the dialog only, and written together by Save.
import { useEffect, useRef, useState } from 'react';

import { SwitchRow } from './settingsRows';
import { useSettingsStore, type SettingsState } from '../settingsStore';

const stagedFields = [
  'useUploadFilenameAsNodeTitle',
  'storyboardGenAutoInferEmptyFrame',
  'storyboardGenKeepStyleConsistent',
  'storyboardGenDisableTextInImage',
  'ignoreAtTagWhenCopyingAndGenerating',
  'uiRadiusPreset',
  'zezazeEdgeRoutingMode',
  'showConsumptionOverlay',
  'snapNodesToGridOnDragEnd',
  'showExperimentalAgentLibraries',
  'agentAutoApprovePaidGeneration',
  'agentMaxSingleGenerationCost',
  'agentMaxCumulativeGenerationCost',
  'nodeSelectionColor',
  'accentColor',
  'autoCheckAppUpdateOnLaunch',
  'enableUpdateDialog',
] as const;
export type StagedField = (typeof stagedFields)[number];
export type Staged = Pick<SettingsState, StagedField>;
type SwitchField = { [F in StagedField]: Staged[F] extends boolean ? F : never }[StagedField];
export type StageField = <K extends StagedField>(field: K, value: Staged[K]) => void;

/** How Save writes each staged field: through the store's own setter, which normalises the value. */
const stagedSetters: { [F in StagedField]: (s: SettingsState) => (value: Staged[F]) => void } = {
  useUploadFilenameAsNodeTitle: (s: SettingsState) => s.setUseUploadFilenameAsNodeTitle,
  storyboardGenAutoInferEmptyFrame: (s: SettingsState) => s.setStoryboardGenAutoInferEmptyFrame,
  storyboardGenKeepStyleConsistent: (s: SettingsState) => s.setStoryboardGenKeepStyleConsistent,
  storyboardGenDisableTextInImage: (s: SettingsState) => s.setStoryboardGenDisableTextInImage,
  ignoreAtTagWhenCopyingAndGenerating: (s: SettingsState) => s.setIgnoreAtTagWhenCopyingAndGenerating,
  uiRadiusPreset: (s: SettingsState) => s.setUiRadiusPreset,
  zezazeEdgeRoutingMode: (s: SettingsState) => s.setZezazeEdgeRoutingMode,
  showConsumptionOverlay: (s: SettingsState) => s.setShowConsumptionOverlay,
  snapNodesToGridOnDragEnd: (s: SettingsState) => s.setSnapNodesToGridOnDragEnd,
  showExperimentalAgentLibraries: (s: SettingsState) => s.setShowExperimentalAgentLibraries,
  agentAutoApprovePaidGeneration: (s: SettingsState) => s.setAgentAutoApprovePaidGeneration,
  agentMaxSingleGenerationCost: (s: SettingsState) => s.setAgentMaxSingleGenerationCost,
  agentMaxCumulativeGenerationCost: (s: SettingsState) => s.setAgentMaxCumulativeGenerationCost,
  nodeSelectionColor: (s: SettingsState) => s.setNodeSelectionColor,
  accentColor: (s: SettingsState) => s.setAccentColor,
  autoCheckAppUpdateOnLaunch: (s: SettingsState) => s.setAutoCheckAppUpdateOnLaunch,
  enableUpdateDialog: (s: SettingsState) => s.setEnableUpdateDialog,
};

/** The store's state holds every staged field; the dialog reads it only through them. */
const stagedFromStore = (): Staged => useSettingsStore.getState();

function writeStaged<F extends StagedField>(state: SettingsState, staged: Staged, field: F): void {
  stagedSetters[field](state)(staged[field]);
}

function saveStaged(staged: Staged): void {
  const state = useSettingsStore.getState();
  for (const field of stagedFields) writeStaged(state, staged, field);
}

/** How long "saved" shows after a Save. */
const savedNoticeMs = 2000;

/** The staged values: each opening shows the stored values again, so unsaved changes of an earlier opening are gone. */
export function useStagedSettings(isOpen: boolean) {
  const isHydrated = useSettingsStore((s) => s.isHydrated);
  const [staged, setStaged] = useState<Staged>(stagedFromStore);
  const [saved, setSaved] = useState(false);
  const savedTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  useEffect(() => {
    if (!isOpen || !isHydrated) return;
    setStaged(stagedFromStore());
  }, [isOpen, isHydrated]);
  useEffect(() => () => clearTimeout(savedTimer.current), []);

  const stage: StageField = (field, value) => setStaged((s) => ({ ...s, [field]: value }));
  const save = () => {
    saveStaged(staged);
    setStaged(stagedFromStore());
    setSaved(true);
    clearTimeout(savedTimer.current);
    savedTimer.current = setTimeout(() => setSaved(false), savedNoticeMs);
  };
  return { staged, stage, save, saved };
}

/** What a category that shows staged values is given. */
export interface StagedCategoryProps {
  staged: Staged;
  stage: StageField;
  save: () => void;
  saved: boolean;
}

const switchKeys: Record<SwitchField, readonly [string, string]> = {
  ignoreAtTagWhenCopyingAndGenerating: ['settings.ignoreAtTagWhenCopyingAndGenerating', 'settings.ignoreAtTagWhenCopyingAndGeneratingDesc'],
  useUploadFilenameAsNodeTitle: ['settings.useUploadFilenameAsNodeTitle', 'settings.useUploadFilenameAsNodeTitleDesc'],
  snapNodesToGridOnDragEnd: ['settings.snapNodesToGridOnDragEnd', 'settings.snapNodesToGridOnDragEndDesc'],
  agentAutoApprovePaidGeneration: ['settings.agentAutoApprovePaidGeneration', 'settings.agentAutoApprovePaidGenerationDesc'],
  storyboardGenAutoInferEmptyFrame: ['settings.storyboardGenAutoInferEmptyFrame', 'settings.storyboardGenAutoInferEmptyFrameDesc'],
  storyboardGenKeepStyleConsistent: ['settings.storyboardGenKeepStyleConsistent', 'settings.storyboardGenKeepStyleConsistentDesc'],
  storyboardGenDisableTextInImage: ['settings.storyboardGenDisableTextInImage', 'settings.storyboardGenDisableTextInImageDesc'],
  showConsumptionOverlay: ['settings.showConsumptionOverlay', 'settings.showConsumptionOverlayDesc'],
  showExperimentalAgentLibraries: ['settings.showExperimentalAgentLibraries', 'settings.showExperimentalAgentLibrariesDesc'],
  autoCheckAppUpdateOnLaunch: ['settings.autoCheckUpdateOnLaunch', 'settings.autoCheckUpdateOnLaunchDesc'],
  enableUpdateDialog: ['settings.enableUpdateDialog', 'settings.enableUpdateDialogDesc'],
};

/** A staged on/off preference. */
export function StagedSwitch({ field, staged, stage }: { field: SwitchField; staged: Staged; stage: StageField }) {
  const [titleKey, descKey] = switchKeys[field];
  return <SwitchRow titleKey={titleKey} descKey={descKey} checked={staged[field]} onChange={(v) => stage(field, v)} testId={`settings-switch-${field}`} />;
}
