// The bridge's answer schemas: the records' field lists are the host's
// (answerFields.json, which the host's tests check from their side), and a
// wrong answer fails at the door with the command's name.
import { afterEach, describe, expect, it, vi } from 'vitest';

import contract from './answerFields.json';
import { hostRecords } from './answers';
import { invoke } from './channel';
import { projectCommands } from './projects';

const answerWith = (value: unknown) =>
  vi.stubGlobal('fetch', async () => new Response(JSON.stringify(value), { status: 200 }));

afterEach(() => vi.unstubAllGlobals());

describe('answer schemas', () => {
  it('name exactly the fields of the host records', () => {
    expect(Object.keys(hostRecords).sort()).toEqual(Object.keys(contract).sort());
    for (const [name, schema] of Object.entries(hostRecords)) {
      expect([Object.keys(schema.entries).sort(), name]).toEqual([[...contract[name as keyof typeof contract]].sort(), name]);
    }
  });

  it.each([
    ['list_project_summaries', [{ id: 'p', name: 'A', createdAt: 1, updatedAt: 2, nodeCount: '3', color: '' }], 'list_project_summaries: unexpected answer at 0.nodeCount'],
    ['get_project_record', { id: 'p' }, 'get_project_record: unexpected answer at name'],
    ['create_project_backup', 7, 'create_project_backup: unexpected answer'],
    ['purge_deleted_projects', 1.5, 'purge_deleted_projects: unexpected answer'],
  ] as const)('refuse a wrong answer of %s with the command name', async (cmd, value, message) => {
    answerWith(value);
    await expect(invoke(cmd)).rejects.toContain(message);
  });

  it('pass a right answer through unchanged, fields the page does not know included', async () => {
    const summary = { id: 'p', name: 'A', createdAt: 1, updatedAt: 2, nodeCount: 3, color: '', extra: true };
    answerWith([summary]);
    expect(await projectCommands.listProjectSummaries()).toEqual([summary]);
    answerWith(null);
    expect(await projectCommands.getProjectRecord('p')).toBeNull();
  });
});
