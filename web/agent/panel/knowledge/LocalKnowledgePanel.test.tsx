// The knowledge panel against the test host: add, edit into a new revision,
// disable and restore, an import that only fills the form, and its texts.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeHost, type FakeHost } from '../../../zezaze/test/fakeHost';
import { LocalKnowledgePanel } from './LocalKnowledgePanel';
import { createLocalKnowledgeStore } from './localKnowledge';
import type { KnowledgeFileResult } from './readKnowledgeFile';

let host: FakeHost;
let stored: { revision: number; libraryJson: string } | null;

beforeEach(() => {
  stored = null;
  host = installFakeHost();
  host.on('load_agent_local_knowledge_library_vnext', () => stored);
  host.on('save_agent_local_knowledge_library_vnext', (args) => {
    const payload = args.payload as { libraryJson: string };
    stored = { revision: (stored?.revision ?? 0) + 1, libraryJson: payload.libraryJson };
    return stored;
  });
});
afterEach(() => vi.unstubAllGlobals());

const fill = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const valueOf = (label: string) => (screen.getByLabelText(label) as HTMLInputElement).value;
const labels = {
  name: 'Knowledge name',
  summary: 'Short summary',
  content: 'Knowledge content',
  source: 'Source, such as a client document or file name',
  scopes: 'Applicable scopes, separated by commas, such as character or storyboard',
  conflicts: 'Conflicting knowledge IDs, separated by commas (optional)',
};
const savedEntries = () => (JSON.parse(stored!.libraryJson) as { entries: { id: string; status: string; scopes: string[]; content: string }[] }).entries;

describe('LocalKnowledgePanel', () => {
  it('adds an entry, edits it into a new revision, disables it and restores the first', async () => {
    render(<LocalKnowledgePanel projectId="p" />);
    await screen.findByText('Enabled (0)');
    fireEvent.click(screen.getByRole('button', { name: 'Add and enable' }));
    expect(screen.getByRole('alert').textContent).toBe('Enter a name, summary, content, source, and at least one applicable scope.');

    fill(labels.name, 'Palette');
    fill(labels.summary, 'Warm tones');
    fill(labels.content, 'Amber and teal');
    fill(labels.source, 'brief.md');
    fill(labels.scopes, ' character，storyboard , ');
    fireEvent.click(screen.getByRole('button', { name: 'Add and enable' }));
    await screen.findByText('Enabled (1)');
    expect(savedEntries()[0]!.scopes).toEqual(['character', 'storyboard']);
    expect(valueOf(labels.name)).toBe('');

    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    expect(valueOf(labels.scopes)).toBe('character, storyboard');
    fill(labels.content, 'Amber only');
    fireEvent.click(screen.getByRole('button', { name: 'Save new revision' }));
    await screen.findByText('Revision history (1)');
    expect(savedEntries().map((e) => [e.content, e.status])).toEqual([
      ['Amber and teal', 'disabled'],
      ['Amber only', 'active'],
    ]);
    expect(screen.getByRole('button', { name: 'Add and enable' })).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Disable' }));
    await screen.findByText('Revision history (2)');
    fireEvent.click(screen.getAllByRole('button', { name: 'Restore this revision' })[0]!);
    await screen.findByText('Enabled (1)');
    expect(savedEntries().map((e) => e.status)).toEqual(['active', 'disabled']);
  });

  it('fills the form from an imported file and shows a rejected file by its reason', async () => {
    const results: KnowledgeFileResult[] = [
      { status: 'ready', title: 'my notes', summary: 'Intro', content: 'Intro\n\nMore', sourceLabel: 'my_notes.pdf · 2 pages' },
      { status: 'rejected', reason: 'too-many-pages' },
    ];
    const readFile = vi.fn(async () => results.shift()!);
    render(<LocalKnowledgePanel projectId="p" readFile={readFile} />);
    await screen.findByText('Enabled (0)');
    const input = screen.getByTestId('local-knowledge-file');
    expect(input.getAttribute('accept')).toBe('.md,.markdown,.txt,.pdf,text/plain,text/markdown,application/pdf');

    fireEvent.change(input, { target: { files: [new File(['x'], 'my_notes.pdf')] } });
    await waitFor(() => expect(valueOf(labels.name)).toBe('my notes'));
    expect(valueOf(labels.source)).toBe('my_notes.pdf · 2 pages');
    expect(host.calls.some((c) => c.cmd === 'save_agent_local_knowledge_library_vnext')).toBe(false);

    fireEvent.change(input, { target: { files: [new File(['x'], 'long.pdf')] } });
    expect((await screen.findByRole('alert')).textContent).toBe('The PDF has too many pages. Split it and try again.');
  });

  it('updates an entry from a file: its title and scopes kept, the text and source taken from the file', async () => {
    await createLocalKnowledgeStore().add('p', { title: 'Palette', summary: 'Old', content: 'Old text', sourceLabel: 'old.md', scopes: ['character'], conflictsWith: ['k-9'] });
    const readFile = vi.fn(async (): Promise<KnowledgeFileResult> => ({ status: 'ready', title: 'new file', summary: 'New', content: 'New text', sourceLabel: 'new.md' }));
    render(<LocalKnowledgePanel projectId="p" readFile={readFile} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Update from file' }));
    fireEvent.change(screen.getByTestId('local-knowledge-file'), { target: { files: [new File(['x'], 'new.md')] } });
    await screen.findByRole('button', { name: 'Save new revision' });
    expect(Object.values(labels).map(valueOf)).toEqual(['Palette', 'New', 'New text', 'new.md', 'character', 'k-9']);
  });

  it('shows the load and save failure texts', async () => {
    host.on('load_agent_local_knowledge_library_vnext', () => Promise.reject(new Error('disk')));
    const { unmount } = render(<LocalKnowledgePanel projectId="p" />);
    expect((await screen.findByRole('alert')).textContent).toBe('Project Knowledge could not be loaded. Please try again.');
    unmount();

    host.on('load_agent_local_knowledge_library_vnext', () => null);
    host.on('save_agent_local_knowledge_library_vnext', () => Promise.reject(new Error('[AGENT_PERSISTENCE_CONFLICT] taken')));
    render(<LocalKnowledgePanel projectId="p" />);
    await screen.findByText('Enabled (0)');
    for (const [label, value] of Object.entries({ name: 'a', summary: 'b', content: 'c', source: 'd', scopes: 'e' })) fill(labels[label as keyof typeof labels], value);
    fireEvent.click(screen.getByRole('button', { name: 'Add and enable' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Project Knowledge could not be saved. Please try again.');
    expect(valueOf(labels.name)).toBe('a');
  });
});
