// The skill library panel against the test host: import, approve with the
// scope and the default contracts, disable and restore, and its failure text.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeHost, type FakeHost } from '../../zezaze/test/fakeHost';
import { ReviewedSkillLibraryPanel } from './ReviewedSkillLibraryPanel';

let host: FakeHost;
let stored: { revision: number; libraryJson: string } | null;

beforeEach(() => {
  stored = null;
  host = installFakeHost();
  host.on('load_agent_reviewed_skill_library_vnext', () => stored);
  host.on('save_agent_reviewed_skill_library_vnext', (args) => {
    const payload = args.payload as { libraryJson: string };
    stored = { revision: (stored?.revision ?? 0) + 1, libraryJson: payload.libraryJson };
    return stored;
  });
  host.on('fetch_github_skill_source', (args) => ({ sourceUrl: args.sourceUrl, sourceRevision: args.sourceRevision, rawUrl: 'r', content: '---\nname: Shot Planner\ndescription: Plans shots\n---\nSteps.' }));
});
afterEach(() => vi.unstubAllGlobals());

const fill = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe('ReviewedSkillLibraryPanel', () => {
  it('imports a draft, approves it with its scope, then disables and restores it', async () => {
    render(<ReviewedSkillLibraryPanel projectId="p" newDecisionId={() => 'd-1'} now={() => 42} />);
    await screen.findByText('Pending review (0)');
    const importButton = screen.getByRole('button', { name: 'Import for review' }) as HTMLButtonElement;
    expect(importButton.disabled).toBe(true);
    fill('GitHub Markdown file URL (blob URL)', ' https://github.com/o/r/blob/main/plan.md ');
    fill('Git commit hash', 'abcdef1234567');
    fireEvent.click(importButton);
    await screen.findByText('Pending review (1)');
    expect(host.calls.find((c) => c.cmd === 'fetch_github_skill_source')?.args).toEqual({ sourceUrl: 'https://github.com/o/r/blob/main/plan.md', sourceRevision: 'abcdef1234567' });
    expect((screen.getByLabelText('What tasks is this method suitable for?') as HTMLTextAreaElement).value).toBe('Plans shots');

    fill('What tasks is this method suitable for?', '  storyboards  ');
    fireEvent.click(screen.getByRole('button', { name: 'Approve and enable as read-only' }));
    await screen.findByText('Enabled (1)');
    const reference = JSON.parse(stored!.libraryJson).reviewedSkills[0];
    expect(reference.manifest).toMatchObject({
      applicability: ['storyboards'],
      inputContract: ['Use only context supplied by and permitted for the current task'],
      qualityChecks: ['The result must follow current project constraints and state any uncertainty'],
    });
    expect(reference.reviewReceipt).toMatchObject({ decisionId: 'd-1', reviewedAt: 42 });

    fireEvent.click(screen.getByRole('button', { name: 'Disable' }));
    await screen.findByText('Revision history (1)');
    fireEvent.click(screen.getByRole('button', { name: 'Restore this revision' }));
    await screen.findByText('Enabled (1)');
  });

  it('takes the description for a blank scope, and keeps the last library when a save fails', async () => {
    host.on('fetch_github_skill_source', (args) => ({ sourceUrl: args.sourceUrl, sourceRevision: args.sourceRevision, rawUrl: 'r', content: '---\nname: X\ndescription: ""\n---\nBody' }));
    render(<ReviewedSkillLibraryPanel projectId="p" />);
    await screen.findByText('Pending review (0)');
    fill('GitHub Markdown file URL (blob URL)', 'https://github.com/o/r/blob/main/x.md');
    fill('Git commit hash', 'abcdef1234567');
    fireEvent.click(screen.getByRole('button', { name: 'Import for review' }));
    await screen.findByText('Pending review (1)');

    fill('What tasks is this method suitable for?', ' ');
    fireEvent.click(screen.getByRole('button', { name: 'Approve and enable as read-only' }));
    // An empty description in the front matter falls back to the default one, which is the scope then.
    await screen.findByText('Enabled (1)');

    host.on('save_agent_reviewed_skill_library_vnext', () => {
      throw new Error('[AGENT_PERSISTENCE_CONFLICT] revision changed');
    });
    fireEvent.click(screen.getByRole('button', { name: 'Disable' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Reviewed Skills could not be saved. Please try again.'));
    expect(screen.getByText('Enabled (1)')).toBeTruthy();
  });
});
