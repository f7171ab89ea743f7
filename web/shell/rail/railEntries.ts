// The rail's panel entries in display order, and the canvas offset rule.
export type PanelId =
  | 'myProjects'
  | 'myAssets'
  | 'generationHistory'
  | 'zezazeAgent'
  | 'webNavigation'
  | 'usageStats'
  | 'storage';

export interface RailEntry {
  id: PanelId;
  group: 1 | 2;
  labelKey: string;
}

export const railEntries: readonly RailEntry[] = [
  { id: 'myProjects', group: 1, labelKey: 'sidebar.myProjects' },
  { id: 'myAssets', group: 1, labelKey: 'myAssets.title' },
  { id: 'generationHistory', group: 1, labelKey: 'generationHistory.title' },
  { id: 'zezazeAgent', group: 2, labelKey: 'zezazeAgent.v2.title' },
  { id: 'webNavigation', group: 2, labelKey: 'webNavigation.title' },
  { id: 'usageStats', group: 2, labelKey: 'sidebar.usageStats' },
  { id: 'storage', group: 2, labelKey: 'sidebar.storage' },
];

export function isPanelId(value: unknown): value is PanelId {
  return railEntries.some((e) => e.id === value);
}

/** The canvas starts after the rail, and after the panel while one (other than the project list) is shown. */
export function canvasOffset(railWidth: number, panelWidth: number, active: PanelId | null, panelVisible: boolean): number {
  return active && active !== 'myProjects' && panelVisible ? railWidth + panelWidth : railWidth;
}
