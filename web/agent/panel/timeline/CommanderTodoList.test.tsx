// The checklist: which plan of a thread is shown, its progress, and which items
// can still be adjusted (and what the composer is handed then).
import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { CommanderTodoList } from './CommanderTodoList';
import { newestTodoPlan, type TodoItem, type TodoPlan } from './todoPlan';

const item = (id: string, status: TodoItem['status'], reason?: string): TodoItem => ({
  id,
  key: id,
  title: `Step ${id}`,
  status,
  completionKind: 'semantic',
  evidenceConclusionIds: status === 'completed' ? ['c'] : [],
  ...(reason ? { reason } : {}),
});

const plan = (revision: number, updatedAt: number, items: TodoItem[] = [item('a', 'pending')]): TodoPlan => ({
  schemaVersion: 1,
  planId: `plan-${revision}-${updatedAt}`,
  projectId: 'p',
  threadId: 'th',
  revision,
  goal: 'Make a trailer',
  sourceConclusionId: 'c',
  updatedAt,
  items,
});

describe('newestTodoPlan', () => {
  it.each([
    ['the highest revision wins over a later update', [plan(2, 10), plan(3, 5), plan(1, 99)], 'plan-3-5'],
    ['a tie goes to the latest update', [plan(2, 10), plan(2, 30), plan(2, 20)], 'plan-2-30'],
    ['turns without a plan are passed over', [{}, plan(1, 1), {}], 'plan-1-1'],
    ['no plan at all', [{}, {}], undefined],
  ])('%s', (_name, plans, expected) => {
    const turns = plans.map((p) => ('planId' in p ? { todoPlan: p as unknown as Record<string, unknown> } : {}));
    expect(newestTodoPlan(turns)?.planId).toBe(expected);
  });
});

describe('CommanderTodoList', () => {
  it('counts completed and skipped items, strikes closed ones and offers adjusting only the open ones', () => {
    const drafts: unknown[] = [];
    const listen = (e: Event) => drafts.push((e as CustomEvent).detail);
    window.addEventListener('zezaze-agent:focus-composer', listen);
    render(<CommanderTodoList plan={plan(4, 1, [item('a', 'completed'), item('b', 'skipped'), item('c', 'active'), item('d', 'cancelled', 'Not needed')])} />);

    expect(screen.getByTestId('agent-todo-progress').textContent).toBe('2 / 4 complete');
    expect(screen.getByText('Step a').className).toContain('line-through');
    expect(screen.getByText('Step c').className).not.toContain('line-through');
    expect(screen.getByText('Not needed')).toBeTruthy();
    expect(screen.getByText('In progress')).toBeTruthy();
    expect(screen.getByText('Checklist revision 4')).toBeTruthy();

    const adjustButtons = screen.getAllByRole('button');
    expect(adjustButtons.map((b) => b.getAttribute('aria-label'))).toEqual(['Adjust “Step c”']);
    fireEvent.click(adjustButtons[0]!);
    expect(drafts).toEqual([{ draft: 'Please adjust “Step c” in the checklist: ' }]);
    window.removeEventListener('zezaze-agent:focus-composer', listen);
  });
});
