// The bridge's answer schemas: the records' field lists are the host's
// (answerFields.json, which the host's tests check from their side), and a
// wrong answer fails at the door with the command's name.
import * as v from 'valibot';
import { afterEach, describe, expect, it, vi } from 'vitest';

import contract from './answerFields.json';
import { answers, checkAnswer, hostRecords } from './answers';
import { passesFastCheck } from './fastCheck';
import { invoke } from './channel';
import { unexpectedHostAnswer } from './hostError';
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
    await expect(invoke(cmd)).rejects.toMatchObject({ code: unexpectedHostAnswer, message: expect.stringContaining(message) });
  });

  it('pass a right answer through unchanged, fields the page does not know included', async () => {
    const summary = { id: 'p', name: 'A', createdAt: 1, updatedAt: 2, nodeCount: 3, color: '', extra: true };
    answerWith([summary]);
    expect(await projectCommands.listProjectSummaries()).toEqual([summary]);
    answerWith(null);
    expect(await projectCommands.getProjectRecord('p')).toBeNull();
  });
});

describe('the plain check of long answers', () => {
  const asset = { id: 'a', name: 'A', type: 'image', categoryId: 'c', tagsJson: '[]', metadataJson: '{}', fileUrl: '/f.png', fileSize: 1, mimeType: 'image/png', createdAt: 1, updatedAt: 1, isFavorite: false, usageCount: 0 };
  const schemas = Object.entries(answers) as [string, v.GenericSchema][];
  // Each value against every schema: the plain check may only pass what valibot passes.
  it.each([
    ['an asset list', [asset, { ...asset, previewUrl: null, thumbnailUrl: '/t.png' }]],
    ['a key missing', [{ ...asset, usageCount: undefined }]],
    ['an optional key undefined', [{ ...asset, previewUrl: undefined }]],
    ['a fraction for an integer', [{ ...asset, fileSize: 1.5 }]],
    ['NaN', [{ ...asset, fileSize: Number.NaN }]],
    ['null for text', [{ ...asset, name: null }]],
    ['an array for an object', [[]]],
    ['extra keys', [{ ...asset, extra: { deep: 1 } }]],
    ['a project record', { id: 'p', name: 'A', createdAt: 1, updatedAt: 2, nodeCount: 3, nodesJson: '[]', edgesJson: '[]', viewportJson: '', historyJson: '', designerJson: '', color: '' }],
    ['null', null],
    ['text', 'x'],
    ['a number', 3],
  ])('agrees with valibot on %s', (_name, value) => {
    for (const [cmd, schema] of schemas) {
      if (passesFastCheck(schema, value)) expect([cmd, v.safeParse(schema, value).success]).toEqual([cmd, true]);
    }
    expect(passesFastCheck(answers.list_assets, value)).toBe(v.safeParse(answers.list_assets, value).success);
  });
});

describe('the asset rows of a list answer', () => {
  const asset = { id: 'a', name: 'A', type: 'image', categoryId: 'c', tagsJson: '[]', metadataJson: '{}', fileUrl: '/f.png', previewUrl: '/p.png', thumbnailUrl: null, fileSize: 1, mimeType: 'image/png', createdAt: 1, updatedAt: 1, isFavorite: false, usageCount: 0 };
  // The second row differs from a good one in one member; the verdict is valibot's, and so is the failure's place.
  it.each([
    ['id', 7, false],
    ['name', undefined, false],
    ['type', null, false],
    ['categoryId', ['c'], false],
    ['tagsJson', [], false],
    ['metadataJson', {}, false],
    ['fileUrl', null, false],
    ['previewUrl', undefined, true],
    ['previewUrl', 3, false],
    ['thumbnailUrl', '', true],
    ['thumbnailUrl', false, false],
    ['fileSize', -(2 ** 53), true],
    ['fileSize', '1', false],
    ['mimeType', 1, false],
    ['createdAt', Number.POSITIVE_INFINITY, false],
    ['updatedAt', 0.5, false],
    ['isFavorite', 1, false],
    ['isFavorite', true, true],
    ['usageCount', Number.NaN, false],
  ] as const)('%s as %o passes: %s', (key, value, passes) => {
    const rows = [asset, { ...asset, [key]: value }];
    const checked = checkAnswer('list_assets', rows);
    expect([checked.ok, v.safeParse(answers.list_assets, rows).success]).toEqual([passes, passes]);
    if (checked.ok) expect(checked.value).toBe(rows);
    else expect(checked.error).toMatch(new RegExp(`^list_assets: unexpected answer at 1\\.${key}: `));
  });

  it.each([['null', null], ['an array', []], ['text', 'a']])('refuses %s for a row', (_name, row) => {
    const checked = checkAnswer('list_assets', [asset, row]);
    expect(checked).toEqual({ ok: false, error: expect.stringMatching(/^list_assets: unexpected answer at 1[.:]/) as unknown });
  });
});
