// Built-in skill versions and the checks a GitHub skill draft must pass.
import { describe, expect, it } from 'vitest';

import { builtInSkillById, builtInSkills, createGithubSkillDraftPackage, type SkillManifest } from './skills';

const manifest: SkillManifest = {
  id: 'imported',
  version: 'github-abcdef123456',
  title: 'Imported',
  description: 'd',
  layer: 'craft',
  applicability: [],
  inputContract: [],
  outputContract: [],
  allowedToolIds: [],
  requiredContext: ['brief'],
  qualityChecks: [],
  risk: 'low',
  license: 'MIT',
};
const address = 'https://github.com/owner/repo/blob/main/skills/a.md';
const draft = (fields: Record<string, unknown> = {}) =>
  createGithubSkillDraftPackage({ sourceUrl: address, sourceRevision: 'abcdef1', license: 'MIT', manifest, instructions: 'Do x.', ...fields }, { now: () => 0 });

describe('built-in skills', () => {
  it('raise every version one minor step, quality review two; unknown ids give nothing', () => {
    expect(builtInSkills).toHaveLength(11);
    expect(builtInSkills.filter((s) => !['quality-review', 'editing-handoff'].includes(s.manifest.id)).every((s) => s.manifest.version === '2.1.0')).toBe(true);
    expect(builtInSkillById('quality-review')?.manifest.version).toBe('2.2.0');
    expect(builtInSkillById('editing-handoff')?.manifest.version).toBe('1.1.0');
    expect(builtInSkillById('nope')).toBeUndefined();
    expect(builtInSkillById('cost-producer')?.manifest.allowedToolIds).toEqual(['run-image-node', 'run-video-node', 'run-music-node', 'run-tts-node']);
    expect(builtInSkillById('creative-brief')?.descriptor.replacementReferences).toEqual(['main-brain:general-reasoning']);
  });

  it('hash without padding', () => {
    expect(builtInSkills.every((s) => /^fnv1a-[1-9a-f][0-9a-f]{0,7}$/.test(s.contentHash))).toBe(true);
  });
});

describe('GitHub drafts', () => {
  it.each([
    ['six hex digits', { sourceRevision: 'abcdef' }, 'pinned commit revision'],
    ['129 hex digits', { sourceRevision: 'a'.repeat(129) }, 'pinned commit revision'],
    ['a query', { sourceUrl: `${address}?plain=1` }, 'clean HTTPS GitHub Markdown blob address'],
    ['a tree segment', { sourceUrl: 'https://github.com/owner/repo/tree/main/a.md' }, 'clean HTTPS GitHub Markdown blob address'],
    ['four path segments', { sourceUrl: 'https://github.com/owner/repo/blob/a.md' }, 'clean HTTPS GitHub Markdown blob address'],
    ['a .markdown file', { sourceUrl: 'https://github.com/owner/repo/blob/main/a.markdown' }, 'clean HTTPS GitHub Markdown blob address'],
    ['another host', { sourceUrl: 'https://example.com/owner/repo/blob/main/a.md' }, 'clean HTTPS GitHub Markdown blob address'],
    ['white-space instructions', { instructions: ' \n ' }, 'license and instructions'],
    ['a white-space license', { license: '  ' }, 'license and instructions'],
    ['one byte over 200 KiB', { instructions: `${'中'.repeat(68_266)}abc` }, '200 KiB review limit'],
    ['tool access', { manifest: { ...manifest, allowedToolIds: ['run-image-node'] } }, 'runtime tool access'],
  ])('refuses %s', (_name, fields, message) => {
    const result = draft(fields);
    expect(result.status).toBe('rejected');
    expect(result.status === 'rejected' && result.message).toContain(message);
  });

  it('accepts seven or forty hex digits and exactly 200 KiB, as a disabled draft', () => {
    expect(draft({ sourceRevision: 'ABCDEF1' }).status).toBe('created');
    expect(draft({ sourceRevision: 'a'.repeat(40), instructions: `${'中'.repeat(68_266)}ab` }).status).toBe('created');
    const made = draft();
    expect(made.status === 'created' && [made.skill.reviewStatus, made.skill.descriptor.status, made.skill.manifest.source]).toEqual(['draft', 'disabled', 'github-draft']);
  });

  it('hashes the untrimmed text but stores it trimmed', () => {
    const a = draft({ instructions: 'Do x.' });
    const b = draft({ instructions: 'Do x.\n' });
    if (a.status !== 'created' || b.status !== 'created') throw new Error('expected drafts');
    expect(a.skill.instructions).toBe(b.skill.instructions);
    expect(a.skill.contentHash).not.toBe(b.skill.contentHash);
  });
});
