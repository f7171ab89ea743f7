// The project dialogs: sort preferences and order, the name dialog's trimming,
// the colour labels and how long ago a trashed project was deleted.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { ProjectSummary } from '../../shell/host';
import { installFakeHost, type FakeHost } from '../test/fakeHost';
import { deletedAgo, readSortPrefs, sortPrefsKey, sortProjects } from './listing';
import { ProjectListDialog } from './ProjectListDialog';
import { ProjectNameDialog } from './ProjectNameDialog';
import { initialProjectState, useProjectStore } from './projectStore';

const project = (id: string, name: string, updatedAt: number, createdAt = 0, color = ''): ProjectSummary => ({ id, name, updatedAt, createdAt, nodeCount: 0, color });

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  useProjectStore.setState(initialProjectState());
});
afterEach(() => vi.unstubAllGlobals());

describe('sorting', () => {
  it('falls back to newest change first for missing, empty or unreadable preferences, and writes them back', () => {
    for (const stored of ['{}', 'not json', '{"field":"size","direction":"up"}', '']) {
      localStorage.setItem(sortPrefsKey, stored);
      expect(readSortPrefs(), stored).toEqual({ field: 'updatedAt', direction: 'desc' });
    }
    localStorage.setItem(sortPrefsKey, 'not json');
    render(<ProjectListDialog isOpen onClose={() => {}} />);
    expect(JSON.parse(localStorage.getItem(sortPrefsKey)!)).toEqual({ field: 'updatedAt', direction: 'desc' });
  });

  it('compares names without case and keeps ties in list order', () => {
    const list = [project('1', 'apple', 3), project('2', 'Banana', 2), project('3', 'Apple', 1)];
    expect(sortProjects(list, { field: 'name', direction: 'asc' }).map((p) => p.id)).toEqual(['1', '3', '2']);
    expect(sortProjects(list, { field: 'name', direction: 'desc' }).map((p) => p.id)).toEqual(['2', '1', '3']);
    expect(sortProjects(list, { field: 'updatedAt', direction: 'asc' }).map((p) => p.id)).toEqual(['3', '2', '1']);
  });
});

describe('name dialog', () => {
  it('confirms the trimmed name and never an empty one', () => {
    const onConfirm = vi.fn();
    const onClose = vi.fn();
    render(<ProjectNameDialog isOpen title="New" onClose={onClose} onConfirm={onConfirm} />);
    const input = screen.getByTestId('project-name-input');
    fireEvent.change(input, { target: { value: '   ' } });
    expect((screen.getByTestId('project-name-confirm') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onConfirm).not.toHaveBeenCalled();
    fireEvent.change(input, { target: { value: '  Alpha  ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onConfirm).toHaveBeenCalledWith('Alpha');
    expect(onClose).toHaveBeenCalled();
  });
});

describe('colour labels', () => {
  it('store the chosen colour, and "none" clears it and the card border', async () => {
    useProjectStore.setState({ projects: [project('p', 'Coloured', 5, 1, '#22c55e')] });
    render(<ProjectListDialog isOpen onClose={() => {}} />);
    const card = await screen.findByTestId('project-card');
    expect(card.style.borderLeft).toContain('3px solid');
    fireEvent.click(screen.getByTestId('project-color-button'));
    fireEvent.click(screen.getByTestId('project-color-none'));
    await waitFor(() => expect(screen.getByTestId('project-card').style.borderLeft).toBe(''));
    expect(host.calls.filter((c) => c.cmd === 'update_project_color').map((c) => c.args)).toEqual([{ projectId: 'p', color: '' }]);
    expect(screen.queryByTestId('project-color-panel')).toBeNull();
  });
});

describe('trash times', () => {
  it('count minutes, then hours, then days, and a clock set back reads "just now"', () => {
    const now = 100 * 86_400_000;
    const minute = 60_000;
    const cases: [number, ReturnType<typeof deletedAgo>][] = [
      [59 * minute + 59_000, { key: 'project.trash.minutesAgo', count: 59 }],
      [60 * minute, { key: 'project.trash.hoursAgo', count: 1 }],
      [(23 * 60 + 59) * minute, { key: 'project.trash.hoursAgo', count: 23 }],
      [24 * 60 * minute, { key: 'project.trash.daysAgo', count: 1 }],
      [30_000, { key: 'project.trash.justNow' }],
      [-5 * minute, { key: 'project.trash.justNow' }],
    ];
    for (const [ago, shown] of cases) expect(deletedAgo(now - ago, now), String(ago)).toEqual(shown);
  });
});
