// A project's memory: one list of entries per project under an updatedAt
// stamp. Reads keep only valid entries of the project; every change is a
// compare-and-save against the stamp read, so no edit is overwritten silently.
import { agentRecordCommands } from '../../../shell/host/agentRecords';

export const memoryCategories = [
  'confirmed-fact',
  'working-assumption',
  'agent-recommendation',
  'rejected-proposal',
  'engineering-fact',
  'pending-question',
] as const;
export const memoryStatuses = ['candidate', 'active', 'revoked'] as const;
export const memoryImportances = ['critical', 'standard', 'reference'] as const;
const sourceKinds = ['task-message', 'zezaze-node', 'action-package', 'review', 'user-correction'];

export const kMaxMemoryEntries = 250;
// The host refuses a longer memory text; past it every later change would fail.
export const kMaxMemoryBytes = 512_000;
export const kCorrectionKeyLimit = 120;
export const kCorrectionValueLimit = 800;

export type MemoryStatus = (typeof memoryStatuses)[number];
export type MemoryImportance = (typeof memoryImportances)[number];

export interface ProjectMemoryEntry {
  id: string;
  projectId: string;
  category: (typeof memoryCategories)[number];
  status: MemoryStatus;
  key: string;
  value: string;
  confidence: number;
  source: { kind: string; id: string; versionId?: string };
  importance?: MemoryImportance;
  validUntil?: number;
  conflictsWithEntryId?: string;
  conflictsWithEntryIds?: string[];
  createdAt: number;
  updatedAt: number;
  [extra: string]: unknown;
}

export interface ProjectMemoryRow {
  projectId: string;
  memoryJson: string;
  updatedAt: number;
}

export interface ProjectMemoryGateway {
  load(projectId: string): Promise<ProjectMemoryRow | null>;
  save(projectId: string, memoryJson: string, updatedAt: number): Promise<unknown>;
  saveIfUnchanged?(projectId: string, memoryJson: string, expectedUpdatedAt: number | null, updatedAt: number): Promise<boolean>;
}

export const projectMemoryGateway: ProjectMemoryGateway = {
  load: (projectId) => agentRecordCommands.loadAgentProjectMemory(projectId),
  save: (projectId, memoryJson, updatedAt) => agentRecordCommands.saveAgentProjectMemory(projectId, memoryJson, updatedAt),
  saveIfUnchanged: (projectId, memoryJson, expected, updatedAt) =>
    agentRecordCommands.compareAndSaveAgentProjectMemory(projectId, memoryJson, expected, updatedAt),
};

export class ProjectMemoryManagementConflictVNext extends Error {
  override readonly name = 'ProjectMemoryManagementConflictVNext';
  constructor() {
    super('PROJECT_MEMORY_CHANGED');
  }
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);
const isFiniteNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const isNonBlank = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '';
const oneOf = (values: readonly string[], value: unknown) => typeof value === 'string' && values.includes(value);

function readEntry(projectId: string, value: unknown): ProjectMemoryEntry | undefined {
  if (!isRecord(value) || value.projectId !== projectId || !isNonBlank(value.id)) return undefined;
  if (!oneOf(memoryCategories, value.category) || !oneOf(memoryStatuses, value.status)) return undefined;
  if (typeof value.key !== 'string' || typeof value.value !== 'string') return undefined;
  if (!isFiniteNumber(value.confidence) || !isFiniteNumber(value.createdAt) || !isFiniteNumber(value.updatedAt)) return undefined;
  const source = value.source;
  if (!isRecord(source) || !oneOf(sourceKinds, source.kind) || !isNonBlank(source.id)) return undefined;
  if (source.versionId !== undefined && typeof source.versionId !== 'string') return undefined;
  const entry = { ...value } as ProjectMemoryEntry;
  if (!isFiniteNumber(entry.validUntil)) delete entry.validUntil;
  if (!oneOf(memoryImportances, entry.importance)) delete entry.importance;
  return entry;
}

export function parse_project_memory(projectId: string, memoryJson: string): ProjectMemoryEntry[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(memoryJson);
  } catch {
    // corrupt memory reads as empty
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const entries: ProjectMemoryEntry[] = [];
  for (const value of parsed) {
    const entry = readEntry(projectId, value);
    if (entry) entries.push(entry);
  }
  return entries.slice(-kMaxMemoryEntries);
}

const utf8 = new TextEncoder();

/** The last 250 entries, fewer while their text is longer than the host takes: the oldest go first. */
function keptForSave(entries: ProjectMemoryEntry[]): { entries: ProjectMemoryEntry[]; text: string } {
  let kept = entries.slice(-kMaxMemoryEntries);
  let text = JSON.stringify(kept);
  while (kept.length > 0 && utf8.encode(text).length > kMaxMemoryBytes) {
    kept = kept.slice(1);
    text = JSON.stringify(kept);
  }
  return { entries: kept, text };
}

export function conflictIdsOf(entry: ProjectMemoryEntry): string[] {
  const ids = [...(Array.isArray(entry.conflictsWithEntryIds) ? entry.conflictsWithEntryIds : [])];
  if (typeof entry.conflictsWithEntryId === 'string') ids.push(entry.conflictsWithEntryId);
  return [...new Set(ids)];
}

type MemoryChange = (entries: ProjectMemoryEntry[], changeTime: number) => ProjectMemoryEntry[] | undefined;

export class ProjectMemoryManager {
  constructor(
    private readonly gateway: ProjectMemoryGateway = projectMemoryGateway,
    private readonly now: () => number = Date.now,
    private readonly newId: () => string = () => crypto.randomUUID(),
  ) {}

  async load(projectId: string): Promise<ProjectMemoryEntry[]> {
    const row = await this.gateway.load(projectId);
    return row ? parse_project_memory(projectId, row.memoryJson) : [];
  }

  /** A change answering undefined (its entry is unknown) writes nothing. */
  private async change(projectId: string, apply: MemoryChange): Promise<ProjectMemoryEntry[]> {
    const saveIfUnchanged = this.gateway.saveIfUnchanged?.bind(this.gateway);
    if (!saveIfUnchanged) throw new Error('PROJECT_MEMORY_COMPARE_AND_SAVE_UNAVAILABLE');
    const row = await this.gateway.load(projectId);
    const loaded = row ? parse_project_memory(projectId, row.memoryJson) : [];
    const changeTime = Math.max(this.now(), (row?.updatedAt ?? 0) + 1);
    const changed = apply(structuredClone(loaded), changeTime);
    if (!changed) return loaded;
    const { entries, text } = keptForSave(changed);
    if (!(await saveIfUnchanged(projectId, text, row ? row.updatedAt : null, changeTime))) {
      throw new ProjectMemoryManagementConflictVNext();
    }
    return entries;
  }

  setStatus(projectId: string, entryId: string, status: MemoryStatus): Promise<ProjectMemoryEntry[]> {
    return this.change(projectId, (entries, time) => {
      const target = entries.find((entry) => entry.id === entryId);
      if (!target) return undefined;
      const toRevoke = new Set(status === 'active' ? conflictIdsOf(target) : []);
      if (status === 'active' && target.status === 'revoked') {
        for (const entry of entries) {
          if (entry.status !== 'active') continue;
          const correctsTarget = entry.source.kind === 'user-correction' && entry.source.id === entryId;
          if (conflictIdsOf(entry).includes(entryId) || correctsTarget) toRevoke.add(entry.id);
        }
      }
      return entries.map((entry) => {
        if (entry === target) {
          const next = { ...entry, status, updatedAt: time };
          if (status === 'active' && next.validUntil !== undefined && next.validUntil <= time) delete next.validUntil;
          return next;
        }
        if (entry.status === 'active' && toRevoke.has(entry.id)) return { ...entry, status: 'revoked', updatedAt: time };
        return entry;
      });
    });
  }

  async setGovernance(
    projectId: string,
    entryId: string,
    governance: { importance?: MemoryImportance; validUntil?: number | null },
  ): Promise<ProjectMemoryEntry[]> {
    if (governance.importance !== undefined && !oneOf(memoryImportances, governance.importance)) {
      throw new Error('PROJECT_MEMORY_IMPORTANCE_UNSUPPORTED');
    }
    const validUntil = governance.validUntil;
    if (validUntil != null && (!isFiniteNumber(validUntil) || validUntil <= this.now())) {
      throw new Error('PROJECT_MEMORY_VALIDITY_INVALID');
    }
    return this.change(projectId, (entries, time) => {
      if (!entries.some((entry) => entry.id === entryId)) return undefined;
      return entries.map((entry) => {
        if (entry.id !== entryId) return entry;
        const next = { ...entry, updatedAt: time };
        if (governance.importance !== undefined) next.importance = governance.importance;
        if (validUntil === null) delete next.validUntil;
        else if (validUntil !== undefined) next.validUntil = validUntil;
        return next;
      });
    });
  }

  async correct(projectId: string, entryId: string, correction: { key: string; value: string }): Promise<ProjectMemoryEntry[]> {
    const key = correction.key.trim().slice(0, kCorrectionKeyLimit);
    const value = correction.value.trim().slice(0, kCorrectionValueLimit);
    if (!key || !value) throw new Error('PROJECT_MEMORY_CORRECTION_EMPTY');
    return this.change(projectId, (entries, time) => {
      const corrected = entries.find((entry) => entry.id === entryId);
      if (!corrected) return undefined;
      const replacement: ProjectMemoryEntry = {
        ...corrected,
        id: this.newId(),
        status: 'active',
        key,
        value,
        confidence: 1,
        source: { kind: 'user-correction', id: corrected.id },
        conflictsWithEntryId: corrected.id,
        conflictsWithEntryIds: [corrected.id],
        createdAt: time,
        updatedAt: time,
      };
      const revoked = entries.map((entry) => (entry === corrected ? { ...entry, status: 'revoked' as const, updatedAt: time } : entry));
      return [...revoked, replacement];
    });
  }
}

/** The page's one manager. */
export const projectMemoryManager = new ProjectMemoryManager();
