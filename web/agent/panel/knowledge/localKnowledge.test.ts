// The knowledge library over the real bridge, against a test host that keeps
// the library with its keys re-sorted and checks the expected revision.
import { beforeEach, describe, expect, it, vi, afterEach } from 'vitest';

import { installFakeHost, type FakeHost } from '../../../zezaze/test/fakeHost';
import { canonical_json } from '../../runtime/loop/identity';
import { createLocalKnowledgePersistence, createLocalKnowledgeStore, knowledgeEntryHash, knowledgeErrors, type LocalKnowledgeEntry, type LocalKnowledgeInput } from './localKnowledge';

let host: FakeHost;
let stored: { revision: number; libraryJson: string } | null;
let clock: number;
let ids: number;

beforeEach(() => {
  stored = null;
  clock = 1_000;
  ids = 0;
  host = installFakeHost();
  host.on('load_agent_local_knowledge_library_vnext', () => stored);
  host.on('save_agent_local_knowledge_library_vnext', (args) => {
    const payload = args.payload as { expectedRevision: number | null; libraryJson: string };
    if (payload.expectedRevision !== (stored?.revision ?? null)) throw new Error('[AGENT_PERSISTENCE_CONFLICT] revision changed');
    stored = { revision: (stored?.revision ?? 0) + 1, libraryJson: canonical_json(JSON.parse(payload.libraryJson)) };
    return stored;
  });
});
afterEach(() => vi.unstubAllGlobals());

const store = () => createLocalKnowledgeStore(createLocalKnowledgePersistence({ now: () => clock, newId: () => `k-${++ids}` }));
const input = (extra: Partial<LocalKnowledgeInput> = {}): LocalKnowledgeInput => ({
  title: ' Palette ',
  summary: 'Warm tones',
  content: 'Use amber and teal.',
  sourceLabel: 'brief.md',
  scopes: [' character ', 'storyboard', 'character', ''],
  conflictsWith: [],
  ...extra,
});
const statuses = (entries: LocalKnowledgeEntry[]) => entries.map((e) => `${e.id}@${e.version}:${e.status}`);

describe('LocalKnowledgeStore', () => {
  it('lists an empty unsaved library, then adds a first entry with no expected revision', async () => {
    const listed = await store().list('p');
    expect(listed).toMatchObject({ revision: 0, stored: false, library: { projectId: 'p', entries: [], updatedAt: 1_000 } });
    expect(host.calls.some((c) => c.cmd === 'save_agent_local_knowledge_library_vnext')).toBe(false);

    const saved = await store().add('p', input());
    const entry = saved.library.entries[0]!;
    expect(entry).toMatchObject({ id: 'k-1', title: 'Palette', version: 'local-1001', status: 'active', scopes: ['character', 'storyboard'], createdAt: 1_001 });
    expect((host.calls.at(-1)!.args.payload as { expectedRevision: unknown }).expectedRevision).toBeNull();
    expect(saved.revision).toBe(1);
  });

  it('revises to a new version of the same id, leaving one active, and restores an older one', async () => {
    await store().add('p', input());
    const first = (await store().list('p')).library.entries[0]!;
    // The clock stands still: every change still moves past the library's time.
    const revised = await store().revise('p', first, input({ content: 'Use amber only.' }));
    expect(statuses(revised.library.entries)).toEqual(['k-1@local-1001:disabled', 'k-1@local-1002:active']);
    expect(revised.library.updatedAt).toBe(1_002);

    const restored = await store().setActive('p', revised.library.entries[0]!, true);
    expect(statuses(restored.library.entries)).toEqual(['k-1@local-1001:active', 'k-1@local-1002:disabled']);

    const off = await store().setActive('p', restored.library.entries[0]!, false);
    expect(statuses(off.library.entries)).toEqual(['k-1@local-1001:disabled', 'k-1@local-1002:disabled']);
    expect(off.revision).toBe(4);
  });

  it('keeps the hash when only the status changes', () => {
    const fields = { schemaVersion: 1 as const, id: 'a', projectId: 'p', title: 't', summary: 's', content: 'c', sourceLabel: 'l', version: 'local-1', scopes: ['x'], conflictsWith: [], createdAt: 1, updatedAt: 1 };
    expect(knowledgeEntryHash({ ...fields, status: 'active' })).toBe(knowledgeEntryHash({ ...fields, status: 'disabled' }));
    expect(knowledgeEntryHash(fields)).not.toBe(knowledgeEntryHash({ ...fields, content: 'd' }));
  });

  it.each<[string, (json: Record<string, unknown>) => void, string]>([
    ['an entry whose content changed after versioning', (l) => ((l.entries as LocalKnowledgeEntry[])[0]!.content = 'tampered'), knowledgeErrors.libraryInvalid],
    ['an entry of another project', (l) => {
      const entry = (l.entries as LocalKnowledgeEntry[])[0]!;
      entry.projectId = 'q';
      entry.contentHash = knowledgeEntryHash(entry);
    }, knowledgeErrors.otherProject],
    ['a library of another project', (l) => (l.projectId = 'q'), knowledgeErrors.otherProject],
    ['a wrong schema version', (l) => (l.schemaVersion = 2), knowledgeErrors.libraryInvalid],
  ])('refuses to load %s', async (_, spoil, message) => {
    await store().add('p', input());
    const library = JSON.parse(stored!.libraryJson) as Record<string, unknown>;
    spoil(library);
    stored = { ...stored!, libraryJson: JSON.stringify(library) };
    await expect(store().list('p')).rejects.toThrow(message);
  });

  it.each<[string, () => Promise<unknown>, string]>([
    ['a blank project id', () => store().list(' '), knowledgeErrors.projectIdMissing],
    ['revising without a library', () => store().revise('p', {} as LocalKnowledgeEntry, input()), knowledgeErrors.libraryMissing],
    ['a blank summary', () => store().add('p', input({ summary: '  ' })), knowledgeErrors.entryInvalid],
    ['content above 64 KiB of UTF-8', () => store().add('p', input({ content: '字'.repeat(21_846) })), knowledgeErrors.entryInvalid],
  ])('fails on %s', async (_, run, message) => {
    await expect(run()).rejects.toThrow(message);
  });

  it('fails a save another window got in before', async () => {
    await store().add('p', input());
    const view = stored!;
    host.on('load_agent_local_knowledge_library_vnext', () => view);
    await store().add('p', input({ title: 'Other window' }));
    // This window still loads the older revision, so its save names a stale one.
    await expect(store().add('p', input())).rejects.toThrow('revision changed');
  });
});
