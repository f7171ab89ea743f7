// The memory view: which entries each view lists, the conflict lines, and what
// every action hands to the panel.
import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import type { ProjectMemoryEntry } from '../../runtime/records/projectMemory';
import { listMemory } from './memoryView';
import { ProjectMemoryPanel, type ProjectMemoryPanelProps } from './ProjectMemoryPanel';

const now = 1_000_000;

const entry = (id: string, overrides: Partial<ProjectMemoryEntry> = {}): ProjectMemoryEntry => ({
  id,
  projectId: 'p',
  category: 'confirmed-fact',
  status: 'active',
  key: `key-${id}`,
  value: `value-${id}`,
  confidence: 0.8,
  source: { kind: 'task-message', id: 'm' },
  createdAt: 1,
  updatedAt: 1,
  ...overrides,
});

describe('listMemory', () => {
  it.each([
    [
      'candidates first, then effective entries, newest first; revoked and expired left out',
      [
        entry('old-active', { updatedAt: 5 }),
        entry('new-active', { updatedAt: 9 }),
        entry('candidate', { status: 'candidate', updatedAt: 2 }),
        entry('revoked', { status: 'revoked', updatedAt: 50 }),
        entry('expired', { validUntil: now, updatedAt: 60 }),
        entry('still-valid', { validUntil: now + 1, updatedAt: 7 }),
      ],
      ['candidate', 'new-active', 'still-valid', 'old-active'],
      ['expired', 'revoked', 'new-active', 'still-valid', 'old-active', 'candidate'],
    ],
  ])('%s', (_name, entries, shown, history) => {
    const listing = listMemory(entries, now);
    expect(listing.shown.map((e) => e.id)).toEqual(shown);
    expect(listing.history.map((e) => e.id)).toEqual(history);
    expect([listing.activeCount, listing.candidateCount]).toEqual([3, 1]);
  });

  it('lists five of seven candidates in the compact view and has more to manage', () => {
    const entries = Array.from({ length: 7 }, (_, i) => entry(`c${i}`, { status: 'candidate', updatedAt: i }));
    const listing = listMemory(entries, now);
    expect(listing.compact.map((e) => e.id)).toEqual(['c6', 'c5', 'c4', 'c3', 'c2']);
    expect(listing.hasMore).toBe(true);
    expect(listMemory(entries.slice(0, 5), now).hasMore).toBe(false);
  });
});

function panel(entries: ProjectMemoryEntry[], overrides: Partial<ProjectMemoryPanelProps> = {}) {
  const props: ProjectMemoryPanelProps = {
    entries,
    editing: null,
    onEdit: vi.fn(),
    onActivate: vi.fn(),
    onRevoke: vi.fn(),
    onSetGovernance: vi.fn(),
    onClose: vi.fn(),
    onSaveCorrection: vi.fn(),
    now: () => now,
    ...overrides,
  };
  const view = render(<ProjectMemoryPanel {...props} />);
  return { props, view };
}

const row = (id: string) => document.querySelector(`[data-entry-id="${id}"]`) as HTMLElement;

describe('ProjectMemoryPanel', () => {
  it('shows the compact view with its headings, conflict lines and candidate actions', () => {
    const entries = [
      entry('style', { key: 'Style', updatedAt: 3 }),
      entry('tone', { key: 'Tone', updatedAt: 2 }),
      entry('one', { status: 'candidate', conflictsWithEntryId: 'style', updatedAt: 9 }),
      entry('many', { status: 'candidate', conflictsWithEntryIds: ['style', 'tone', 'missing'], updatedAt: 8 }),
      entry('plain', { status: 'candidate', category: 'pending-question', importance: 'critical', updatedAt: 7 }),
    ];
    const { props } = panel(entries);
    expect(screen.getByText('2 confirmed · 3 awaiting confirmation')).toBeTruthy();
    const headings = [...document.querySelectorAll('h4')].map((h) => h.textContent);
    expect(headings).toEqual(['Awaiting confirmation', 'Confirmed settings']);

    expect(within(row('one')).getByText('Will replace confirmed “Style”')).toBeTruthy();
    expect(within(row('many')).getByText('Will replace 2 confirmed records for this setting')).toBeTruthy();
    expect(within(row('plain')).getByText('Pending question')).toBeTruthy();
    expect(within(row('plain')).getByText('Critical')).toBeTruthy();

    fireEvent.click(within(row('one')).getByText('Replace confirmed setting'));
    fireEvent.click(within(row('plain')).getByText('Confirm'));
    fireEvent.click(within(row('plain')).getByText('Revoke'));
    fireEvent.click(within(row('plain')).getByText('Correct'));
    expect(props.onActivate).toHaveBeenNthCalledWith(1, 'one');
    expect(props.onActivate).toHaveBeenNthCalledWith(2, 'plain');
    expect(props.onRevoke).toHaveBeenCalledWith('plain');
    expect(props.onEdit).toHaveBeenCalledWith({ id: 'plain', key: 'key-plain', value: 'value-plain' });
    // Confirmed entries carry no actions in the compact view.
    expect(within(row('style')).queryAllByRole('button')).toEqual([]);
    expect(screen.queryByText('Manage all memory')).toBeNull();
  });

  it('shows the full history with expired and revoked entries, restore, importance and validity', () => {
    const entries = [
      entry('expired', { validUntil: now - 1, updatedAt: 4 }),
      entry('revoked', { status: 'revoked', updatedAt: 3 }),
      entry('timed', { validUntil: now + 5, importance: 'critical', updatedAt: 2, sourceHistory: [{}, {}] }),
    ];
    const { props } = panel(entries);
    expect(row('expired')).toBeNull();
    fireEvent.click(screen.getByText('Manage all memory'));

    expect(within(row('expired')).getByTestId('agent-memory-status').textContent).toBe('Expired');
    expect(within(row('timed')).getByText('Merged 2 traceable sources')).toBeTruthy();
    fireEvent.click(within(row('revoked')).getByText('Restore this version'));
    expect(props.onActivate).toHaveBeenCalledWith('revoked');
    expect(within(row('revoked')).queryByText('Revoke')).toBeNull();

    fireEvent.click(within(row('timed')).getByText('Unmark critical'));
    fireEvent.click(within(row('expired')).getByText('Mark critical'));
    expect(props.onSetGovernance).toHaveBeenNthCalledWith(1, 'timed', { importance: 'standard' });
    expect(props.onSetGovernance).toHaveBeenNthCalledWith(2, 'expired', { importance: 'critical' });

    const validity = within(row('timed')).getByLabelText('Validity') as HTMLSelectElement;
    expect(validity.selectedOptions[0]!.textContent).toBe('Time-limited');
    fireEvent.change(validity, { target: { value: '7d' } });
    fireEvent.change(validity, { target: { value: 'permanent' } });
    expect(props.onSetGovernance).toHaveBeenNthCalledWith(3, 'timed', { validUntil: now + 10_080 * 60_000 });
    expect(props.onSetGovernance).toHaveBeenNthCalledWith(4, 'timed', { validUntil: null });
    fireEvent.change(within(row('expired')).getByLabelText('Validity'), { target: { value: '30d' } });
    expect(props.onSetGovernance).toHaveBeenNthCalledWith(5, 'expired', { validUntil: now + 720 * 3_600_000 });

    fireEvent.click(screen.getByText('Collapse history'));
    expect(row('revoked')).toBeNull();
  });

  it('edits a correction in place and hands it over to be saved', () => {
    const { props, view } = panel([entry('a', { status: 'candidate' })], { editing: { id: 'a', key: 'Style', value: 'Ink' } });
    fireEvent.change(screen.getByLabelText('Memory value'), { target: { value: 'Ink wash' } });
    expect(props.onEdit).toHaveBeenCalledWith({ id: 'a', key: 'Style', value: 'Ink wash' });
    fireEvent.click(screen.getByText('Save correction'));
    expect(props.onSaveCorrection).toHaveBeenCalledWith({ id: 'a', key: 'Style', value: 'Ink' });
    view.rerender(<ProjectMemoryPanel {...props} editing={{ id: 'a', key: ' ', value: 'Ink' }} />);
    expect((screen.getByText('Save correction').closest('button') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText('Cancel'));
    expect(props.onEdit).toHaveBeenLastCalledWith(null);
  });

  it('says so when there is no memory', () => {
    panel([]);
    expect(screen.getByText('No project memory yet.')).toBeTruthy();
  });
});
