// Project memory: what a stored text reads as, the change time, status and
// governance rules, corrections, the stamp check and the host's size cap.
import { describe, expect, it } from 'vitest';

import {
  kMaxMemoryBytes,
  parse_project_memory,
  ProjectMemoryManagementConflictVNext,
  ProjectMemoryManager,
  type ProjectMemoryEntry,
  type ProjectMemoryGateway,
  type ProjectMemoryRow,
} from './projectMemory';

const entry = (id: string, fields: Partial<ProjectMemoryEntry> = {}): ProjectMemoryEntry => ({
  id,
  projectId: 'p',
  category: 'confirmed-fact',
  status: 'active',
  key: `k-${id}`,
  value: `v-${id}`,
  confidence: 0.5,
  source: { kind: 'task-message', id: 'm1' },
  createdAt: 1,
  updatedAt: 1,
  ...fields,
});

class MemoryGateway implements ProjectMemoryGateway {
  row: ProjectMemoryRow | null = null;
  writes = 0;
  constructor(entries?: unknown[], updatedAt = 100) {
    if (entries) this.row = { projectId: 'p', memoryJson: JSON.stringify(entries), updatedAt };
  }
  async load() {
    return this.row;
  }
  async save() {
    throw new Error('unconditional save is not used');
  }
  async saveIfUnchanged(projectId: string, memoryJson: string, expected: number | null, updatedAt: number) {
    if ((this.row?.updatedAt ?? null) !== expected) return false;
    this.writes += 1;
    this.row = { projectId, memoryJson, updatedAt };
    return true;
  }
  stored(): ProjectMemoryEntry[] {
    return JSON.parse(this.row!.memoryJson) as ProjectMemoryEntry[];
  }
}

const manager = (gateway: ProjectMemoryGateway, now = 1_000) => new ProjectMemoryManager(gateway, () => now, () => 'new-id');

describe('parse_project_memory', () => {
  it('reads only valid entries of the project, the last 250', () => {
    expect(parse_project_memory('p', 'not json')).toEqual([]);
    expect(parse_project_memory('p', '{"a":1}')).toEqual([]);
    const mixed = [
      entry('a', { importance: 'huge' as never, validUntil: 'soon' as never, extra: 'kept' }),
      entry('b', { projectId: 'other' }),
      entry('c', { category: 'fact' as never }),
      entry('d', { source: { kind: 'review', id: ' ' } }),
      [1],
    ];
    const read = parse_project_memory('p', JSON.stringify(mixed));
    expect(read.map((e) => e.id)).toEqual(['a']);
    expect(read[0]).not.toHaveProperty('importance');
    expect(read[0]).not.toHaveProperty('validUntil');
    expect(read[0]!.extra).toBe('kept');
    const many = Array.from({ length: 260 }, (_, i) => entry(`e${i}`));
    const last = parse_project_memory('p', JSON.stringify(many));
    expect(last).toHaveLength(250);
    expect(last[0]!.id).toBe('e10');
  });
});

describe('ProjectMemoryManager', () => {
  it('changes at a time strictly after the stored stamp and keeps 250 on write', async () => {
    const gateway = new MemoryGateway(Array.from({ length: 260 }, (_, i) => entry(`e${i}`)), 5_000);
    await manager(gateway, 4_000).setStatus('p', 'e259', 'candidate');
    expect(gateway.row!.updatedAt).toBe(5_001);
    expect(gateway.stored()).toHaveLength(250);
    expect(gateway.stored().at(-1)).toMatchObject({ status: 'candidate', updatedAt: 5_001 });
  });

  it('revokes the conflicts of an activated entry, and a reinstated entry revokes its correction', async () => {
    const gateway = new MemoryGateway([
      entry('a', { status: 'candidate', conflictsWithEntryId: 'b', conflictsWithEntryIds: ['c'] }),
      entry('b'),
      entry('c'),
      entry('d'),
    ]);
    const after = await manager(gateway).setStatus('p', 'a', 'active');
    expect(after.map((e) => [e.id, e.status])).toEqual([
      ['a', 'active'],
      ['b', 'revoked'],
      ['c', 'revoked'],
      ['d', 'active'],
    ]);

    const corrected = await manager(gateway, 2_000).correct('p', 'd', { key: 'k'.repeat(130), value: '  new  ' });
    expect(corrected.at(-1)).toMatchObject({
      id: 'new-id',
      status: 'active',
      key: 'k'.repeat(120),
      value: 'new',
      confidence: 1,
      source: { kind: 'user-correction', id: 'd' },
      conflictsWithEntryIds: ['d'],
      createdAt: 2_000,
    });
    expect(corrected.find((e) => e.id === 'd')!.status).toBe('revoked');
    const reinstated = await manager(gateway, 3_000).setStatus('p', 'd', 'active');
    expect(reinstated.find((e) => e.id === 'new-id')!.status).toBe('revoked');
    expect(reinstated.find((e) => e.id === 'd')!.status).toBe('active');
  });

  it('checks governance and corrections before loading, and writes nothing for an unknown entry', async () => {
    const gateway = new MemoryGateway([entry('a', { validUntil: 5_000 })]);
    const memory = manager(gateway, 1_000);
    await expect(memory.setGovernance('p', 'a', { validUntil: 1_000 })).rejects.toThrow('PROJECT_MEMORY_VALIDITY_INVALID');
    await expect(memory.setGovernance('p', 'a', { importance: 'top' as never })).rejects.toThrow('PROJECT_MEMORY_IMPORTANCE_UNSUPPORTED');
    await expect(memory.correct('p', 'a', { key: 'k', value: '   ' })).rejects.toThrow('PROJECT_MEMORY_CORRECTION_EMPTY');
    const cleared = await memory.setGovernance('p', 'a', { importance: 'critical', validUntil: null });
    expect(cleared[0]).toMatchObject({ importance: 'critical' });
    expect(cleared[0]).not.toHaveProperty('validUntil');
    const writes = gateway.writes;
    expect(await memory.setStatus('p', 'missing', 'active')).toEqual(cleared);
    expect(gateway.writes).toBe(writes);
  });

  it('refuses a change when the stamp moved, and one without compare-and-save', async () => {
    const gateway = new MemoryGateway([entry('a')]);
    const racing: ProjectMemoryGateway = {
      load: async () => gateway.row,
      save: async () => undefined,
      saveIfUnchanged: async () => false,
    };
    await expect(manager(racing).setStatus('p', 'a', 'revoked')).rejects.toBeInstanceOf(ProjectMemoryManagementConflictVNext);
    await expect(manager(racing).setStatus('p', 'a', 'revoked')).rejects.toThrow('PROJECT_MEMORY_CHANGED');
    const plain: ProjectMemoryGateway = { load: async () => null, save: async () => undefined };
    await expect(manager(plain).setStatus('p', 'a', 'revoked')).rejects.toThrow('PROJECT_MEMORY_COMPARE_AND_SAVE_UNAVAILABLE');
  });

  it('drops the oldest entries until the text fits what the host takes', async () => {
    const wide = Array.from({ length: 200 }, (_, i) => entry(`e${i}`, { value: '字'.repeat(1_000) }));
    const gateway = new MemoryGateway(wide);
    const after = await manager(gateway).setStatus('p', 'e199', 'candidate');
    const bytes = new TextEncoder().encode(gateway.row!.memoryJson).length;
    expect(bytes).toBeLessThanOrEqual(kMaxMemoryBytes);
    expect(after.length).toBeLessThan(200);
    expect(after.at(-1)!.id).toBe('e199');
    expect(after[0]!.id).toBe(`e${200 - after.length}`);
  });
});
