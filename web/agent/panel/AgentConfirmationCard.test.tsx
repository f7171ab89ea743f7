// The confirmation card as drawn: cost and rows, the dialog opening by itself
// once, the scope check, and what a decision leaves on screen.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { VNextPendingAction } from '../runtime/records/recordStores';
import { AgentConfirmationCard } from './AgentConfirmationCard';

const pending = {
  schemaVersion: 1,
  actionId: 'a1',
  projectId: 'p',
  threadId: 'th',
  turnId: 't',
  status: 'awaiting-confirmation',
  createdAt: 1,
  conclusion: { conclusionId: 'c', brainRole: 'action', conclusion: 'Make the poster image', result: { kind: 'action-proposal', proposals: [{ toolIds: ['media.image.submit'], expectedChanges: ['One image result'] }] } },
  confirmationSummary: {
    toolId: 'media.image.submit',
    parameters: [
      { key: 'target', value: 'Harbour poster' },
      { key: 'model', value: 'Poster v2' },
    ],
    quote: { status: 'available', amount: 0.8, maximumAmount: 1.2, currency: 'CNY', source: 'current-platform-active-range' },
  },
} as unknown as VNextPendingAction;

function card(onDecision: (...args: unknown[]) => Promise<void>) {
  const calls: unknown[][] = [];
  render(<AgentConfirmationCard pending={pending} busy={false} autoOpen onDecision={(...args) => (calls.push(args), onDecision(...args))} now={() => 0} />);
  return calls;
}

describe('AgentConfirmationCard', () => {
  afterEach(() => {
    delete (Element.prototype as { scrollIntoView?: unknown }).scrollIntoView;
  });

  // The dialog that opened by itself named nothing, so the user confirmed a card they were not looking at.
  it('names the target and the price of the card it confirms and brings that card into view', () => {
    const scrolled: Element[] = [];
    Element.prototype.scrollIntoView = vi.fn(function (this: Element) {
      scrolled.push(this);
    });
    card(async () => undefined);
    const dialog = screen.getByRole('dialog');
    expect(dialog.textContent).toContain('Make the poster image');
    expect(dialog.textContent).toContain('TargetHarbour poster');
    expect(dialog.textContent).toContain('Estimated costCN¥0.80–CN¥1.20');
    expect(scrolled).toEqual([screen.getByTestId('agent-confirmation-card')]);
  });

  it('shows what it will do and cost, refuses a limit below the estimate, then confirms a task scope and hides', async () => {
    const calls = card(async () => undefined);
    expect(screen.getByText('• One image result')).toBeTruthy();
    expect(screen.getByText('Poster v2')).toBeTruthy();
    expect(screen.getByTestId('confirmation-cost').textContent).toBe('CN¥0.80–CN¥1.20');
    expect(screen.getByText(/current price range across channels/)).toBeTruthy();

    // The dialog opened by itself.
    fireEvent.click(screen.getByLabelText('Authorization scope'));
    fireEvent.click(await screen.findByRole('option', { name: 'This task' }));
    fireEvent.change(screen.getByLabelText('Total cost limit'), { target: { value: '1' } });
    fireEvent.click(screen.getByRole('button', { name: 'Confirm and run' }));
    expect(screen.getByText(/Enter a total limit no lower than this estimate/)).toBeTruthy();
    expect(calls).toEqual([]);

    fireEvent.change(screen.getByLabelText('Total cost limit'), { target: { value: '2' } });
    fireEvent.click(screen.getByRole('button', { name: 'Confirm and run' }));
    await waitFor(() => expect(screen.queryByTestId('agent-confirmation-card')).toBeNull());
    expect(calls).toEqual([['a1', 'approved', { scope: 'task', maxCumulativeEstimatedCost: 2, expiresAt: 24 * 3_600_000 }]]);
  });

  it('keeps the card with its text when the decision fails, and does not open the dialog again', async () => {
    const calls = card(async () => {
      throw new Error('main-brain-pending-action-busy');
    });
    fireEvent.click(screen.getByRole('button', { name: 'Decide later' }));
    fireEvent.click(screen.getByRole('button', { name: 'Do not run' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('The task change was not saved. Please try again.'));
    expect(calls).toEqual([['a1', 'declined']]);
    await waitFor(() => expect(screen.queryByText('Confirm this action')).toBeNull());
    expect(screen.getByTestId('agent-confirmation-card')).toBeTruthy();
  });
});
