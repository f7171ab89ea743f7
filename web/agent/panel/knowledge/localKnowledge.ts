// The project's local knowledge library: versioned text entries the user adds
// by hand or imports from a file. Several entries may share an id (versions of
// one piece of knowledge); at most one of them is active. Every load and every
// save checks the whole library, and a save goes against the loaded revision.
import * as v from 'valibot';

import { agentRecordCommands } from '../../../shell/host';
import { fnv1aFingerprint } from '../../runtime/facts/canvasFacts';

export interface LocalKnowledgeEntry {
  schemaVersion: 1;
  id: string;
  projectId: string;
  title: string;
  summary: string;
  content: string;
  sourceLabel: string;
  version: string;
  scopes: string[];
  conflictsWith: string[];
  status: 'active' | 'disabled';
  createdAt: number;
  updatedAt: number;
  contentHash: string;
}

export interface LocalKnowledgeLibrary {
  schemaVersion: 1;
  projectId: string;
  entries: LocalKnowledgeEntry[];
  updatedAt: number;
}

export interface LoadedKnowledgeLibrary {
  library: LocalKnowledgeLibrary;
  /** 0 for a library not stored yet. */
  revision: number;
  stored: boolean;
}

export interface LocalKnowledgeInput {
  title: string;
  summary: string;
  content: string;
  sourceLabel: string;
  scopes: readonly string[];
  conflictsWith: readonly string[];
}

export const kKnowledgeContentLimitBytes = 65_536;
export const kKnowledgeEntryLimit = 500;

export const knowledgeErrors = {
  projectIdMissing: 'A local knowledge library needs a project id.',
  libraryMissing: 'The local knowledge library does not exist.',
  entryInvalid: 'The local knowledge entry is invalid or changed after versioning.',
  libraryInvalid: 'The local knowledge library is invalid.',
  otherProject: 'A local knowledge entry belongs to another project.',
} as const;

const utf8 = new TextEncoder();
export const utf8Length = (text: string) => utf8.encode(text).length;

const fail = (message: string): never => {
  throw new Error(message);
};
const blank = (value: unknown) => typeof value !== 'string' || value.trim() === '';
const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

/** Trimmed, non-empty, first occurrence kept. */
const uniqueTrimmed = (values: readonly string[]) => [...new Set(values.map((v) => v.trim()).filter((v) => v !== ''))];

/** The fingerprint leaves the status out, so switching a version on or off keeps its hash. */
export function knowledgeEntryHash(entry: Omit<LocalKnowledgeEntry, 'status' | 'contentHash'> & Partial<LocalKnowledgeEntry>): string {
  const { schemaVersion, id, projectId, title, summary, content, sourceLabel, version, scopes, conflictsWith, createdAt, updatedAt } = entry;
  return fnv1aFingerprint(
    JSON.stringify({ schemaVersion, id, projectId, title, summary, content, sourceLabel, version, scopes, conflictsWith, createdAt, updatedAt }),
  );
}

const safeTime = (v: unknown): v is number => Number.isSafeInteger(v);

const filledText = v.pipe(
  v.string(),
  v.check((text) => !blank(text)),
);
const storedTime = v.pipe(v.number(), v.safeInteger(), v.minValue(0));
/** An entry's fields as stored; the time order, the size and the hash are checked beside it. */
const knowledgeEntrySchema = v.object({
  schemaVersion: v.literal(1),
  id: filledText,
  projectId: filledText,
  title: filledText,
  summary: filledText,
  content: filledText,
  sourceLabel: filledText,
  version: filledText,
  scopes: v.array(v.string()),
  conflictsWith: v.array(v.string()),
  status: v.picklist(['active', 'disabled']),
  createdAt: storedTime,
  updatedAt: storedTime,
  contentHash: v.string(),
});

export function isValidKnowledgeEntry(entry: unknown): entry is LocalKnowledgeEntry {
  if (!v.is(knowledgeEntrySchema, entry)) return false;
  const e: LocalKnowledgeEntry = entry;
  if (e.updatedAt < e.createdAt) return false;
  if (utf8Length(e.content) > kKnowledgeContentLimitBytes) return false;
  return e.contentHash === knowledgeEntryHash(e);
}

export function checkKnowledgeLibrary(library: unknown, projectId: string): asserts library is LocalKnowledgeLibrary {
  if (!isObject(library)) fail(knowledgeErrors.libraryInvalid);
  const l = library as LocalKnowledgeLibrary;
  if (l.schemaVersion !== 1 || blank(l.projectId) || !safeTime(l.updatedAt) || l.updatedAt < 0) fail(knowledgeErrors.libraryInvalid);
  if (!Array.isArray(l.entries) || l.entries.length > kKnowledgeEntryLimit) fail(knowledgeErrors.libraryInvalid);
  if (l.projectId !== projectId) fail(knowledgeErrors.otherProject);
  for (const entry of l.entries) {
    if (!isValidKnowledgeEntry(entry)) fail(knowledgeErrors.libraryInvalid);
    if (entry.projectId !== l.projectId) fail(knowledgeErrors.otherProject);
  }
}

export interface KnowledgePorts {
  load: typeof agentRecordCommands.loadAgentLocalKnowledgeLibrary;
  save: typeof agentRecordCommands.saveAgentLocalKnowledgeLibrary;
  now: () => number;
  newId: () => string;
}

const defaultPorts = (): KnowledgePorts => ({
  load: agentRecordCommands.loadAgentLocalKnowledgeLibrary,
  save: agentRecordCommands.saveAgentLocalKnowledgeLibrary,
  now: Date.now,
  newId: () => crypto.randomUUID(),
});

function parseView(view: { revision: number; libraryJson: string }, projectId: string): LoadedKnowledgeLibrary {
  let parsed: unknown;
  try {
    parsed = JSON.parse(view.libraryJson);
  } catch {
    return fail(knowledgeErrors.libraryInvalid);
  }
  checkKnowledgeLibrary(parsed, projectId);
  return { library: parsed, revision: view.revision, stored: true };
}

/** The library's load and save over the two host commands, checked on both ways. */
export function createLocalKnowledgePersistence(ports: Partial<KnowledgePorts> = {}) {
  const io = { ...defaultPorts(), ...ports };
  const requireProject = (projectId: string) => {
    if (blank(projectId)) fail(knowledgeErrors.projectIdMissing);
  };
  return {
    now: io.now,
    newId: io.newId,
    create(projectId: string): LoadedKnowledgeLibrary {
      requireProject(projectId);
      return { library: { schemaVersion: 1, projectId, entries: [], updatedAt: io.now() }, revision: 0, stored: false };
    },
    async load(projectId: string): Promise<LoadedKnowledgeLibrary | null> {
      requireProject(projectId);
      const view = await io.load(projectId);
      return view ? parseView(view, projectId) : null;
    },
    async save(loaded: LoadedKnowledgeLibrary, library: LocalKnowledgeLibrary): Promise<LoadedKnowledgeLibrary> {
      checkKnowledgeLibrary(library, loaded.library.projectId);
      const view = await io.save({
        projectId: library.projectId,
        libraryJson: JSON.stringify(library),
        updatedAt: library.updatedAt,
        expectedRevision: loaded.stored ? loaded.revision : null,
      });
      return parseView(view, library.projectId);
    },
  };
}

export type LocalKnowledgePersistence = ReturnType<typeof createLocalKnowledgePersistence>;

/** The knowledge entries a user works with: list, add, revise, switch a version on or off. */
export function createLocalKnowledgeStore(persistence: LocalKnowledgePersistence = createLocalKnowledgePersistence()) {
  const list = async (projectId: string) => (await persistence.load(projectId)) ?? persistence.create(projectId);
  const existing = async (projectId: string) => (await persistence.load(projectId)) ?? fail(knowledgeErrors.libraryMissing);
  const nextTime = (library: LocalKnowledgeLibrary) => Math.max(persistence.now(), library.updatedAt + 1);

  const buildEntry = (projectId: string, id: string, input: LocalKnowledgeInput, time: number): LocalKnowledgeEntry => {
    const fields = {
      schemaVersion: 1 as const,
      id,
      projectId,
      title: input.title.trim(),
      summary: input.summary.trim(),
      content: input.content.trim(),
      sourceLabel: input.sourceLabel.trim(),
      version: `local-${time}`,
      scopes: uniqueTrimmed(input.scopes),
      conflictsWith: uniqueTrimmed(input.conflictsWith),
      createdAt: time,
      updatedAt: time,
    };
    const entry: LocalKnowledgeEntry = { ...fields, status: 'active', contentHash: knowledgeEntryHash(fields) };
    if (!isValidKnowledgeEntry(entry)) fail(knowledgeErrors.entryInvalid);
    return entry;
  };
  const sameVersion = (a: LocalKnowledgeEntry, b: LocalKnowledgeEntry) => a.id === b.id && a.version === b.version && a.contentHash === b.contentHash;

  return {
    list,
    async add(projectId: string, input: LocalKnowledgeInput) {
      const loaded = await list(projectId);
      const time = nextTime(loaded.library);
      const entry = buildEntry(projectId, persistence.newId(), input, time);
      return persistence.save(loaded, { ...loaded.library, entries: [...loaded.library.entries, entry], updatedAt: time });
    },
    async revise(projectId: string, previous: LocalKnowledgeEntry, input: LocalKnowledgeInput) {
      const loaded = await existing(projectId);
      const time = nextTime(loaded.library);
      const entry = buildEntry(projectId, previous.id, input, time);
      const entries = loaded.library.entries.map((e): LocalKnowledgeEntry => (e.id === previous.id && e.status === 'active' ? { ...e, status: 'disabled' } : e));
      return persistence.save(loaded, { ...loaded.library, entries: [...entries, entry], updatedAt: time });
    },
    async setActive(projectId: string, target: LocalKnowledgeEntry, active: boolean) {
      const loaded = await existing(projectId);
      const entries = loaded.library.entries.map((e): LocalKnowledgeEntry => {
        if (e.id !== target.id) return e;
        if (active) return { ...e, status: sameVersion(e, target) ? 'active' : 'disabled' };
        return sameVersion(e, target) ? { ...e, status: 'disabled' } : e;
      });
      return persistence.save(loaded, { ...loaded.library, entries, updatedAt: nextTime(loaded.library) });
    },
  };
}

export type LocalKnowledgeStore = ReturnType<typeof createLocalKnowledgeStore>;
