// The reviewed skill library over the real bridge, against a test host that
// keeps the library with its keys re-sorted (as the real store does).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeHost } from '../../zezaze/test/fakeHost';
import { canonical_json } from '../runtime/loop/identity';
import { builtInSkills } from '../runtime/knowledge/skills';
import { createReviewedSkillLibraryService, readFrontMatter, skillIdFromName, type ReviewedSkillReference, type SkillReview } from './skillLibrary';

const url = 'https://github.com/owner/repo/blob/main/skills/storyboard.md';
const commitA = 'a'.repeat(40);
const commitB = 'b'.repeat(40);

let stored: { revision: number; libraryJson: string } | null;
let markdown: string;

beforeEach(() => {
  stored = null;
  markdown = '---\nname: Storyboard Helper\ndescription: Plans shots\n---\n# Steps\nDo it.';
  const host = installFakeHost();
  host.on('load_agent_reviewed_skill_library_vnext', () => stored);
  host.on('save_agent_reviewed_skill_library_vnext', (args) => {
    const payload = args.payload as { expectedRevision: number | null; libraryJson: string };
    if (payload.expectedRevision !== (stored?.revision ?? null)) throw new Error('[AGENT_PERSISTENCE_CONFLICT] revision changed');
    stored = { revision: (stored?.revision ?? 0) + 1, libraryJson: canonical_json(JSON.parse(payload.libraryJson)) };
    return stored;
  });
  host.on('fetch_github_skill_source', (args) => ({ sourceUrl: args.sourceUrl, sourceRevision: args.sourceRevision, rawUrl: 'https://raw/x', content: markdown }));
});
afterEach(() => vi.unstubAllGlobals());

let clock = 1_000;
const service = () => createReviewedSkillLibraryService({ now: () => ++clock });

const reviewOf = (contentHash: string, revision = commitA, extra: Partial<SkillReview> = {}): SkillReview => ({
  sourceUrl: url,
  sourceRevision: revision,
  reviewedContentHash: contentHash,
  decisionId: 'decision-1',
  reviewedAt: 5_000,
  applicability: ['storyboards'],
  inputContract: ['given context'],
  outputContract: ['guidance'],
  requiredContext: ['a script'],
  qualityChecks: ['follows constraints'],
  risk: 'low',
  ...extra,
});

describe('front matter and ids', () => {
  it.each([
    ['no front matter', '# Title\ntext', {}],
    ['quoted values', '---\nname: "My Storyboard Helper!"\ndescription: \'Plans\'\n---\nbody', { name: 'My Storyboard Helper!', description: 'Plans' }],
    ['blank lines before it', '\n\n---\nname: x\n---', { name: 'x' }],
    ['a block that never closes', '---\nname: x\n', {}],
  ])('%s', (_, text, expected) => {
    expect(readFrontMatter(text)).toEqual(expected);
  });

  it.each([
    ['My Storyboard Helper!', 'my-storyboard-helper'],
    ['--Ünïcode  name--', 'n-code-name'],
    ['!!!', 'github-reference-skill'],
  ])('%s gives the id %s', (name, id) => expect(skillIdFromName(name)).toBe(id));
});

describe('ReviewedSkillLibraryService', () => {
  it('keeps one draft per URL and commit, and disables the older commit of the same URL', async () => {
    const skills = service();
    await skills.importDraft('p', url, commitA, 'MIT');
    await skills.importDraft('p', url, commitA, 'MIT');
    const { library } = await skills.importDraft('p', url, commitB, 'MIT');
    expect(library.drafts.map((d) => [d.sourceRevision, d.reviewStatus])).toEqual([
      [commitA, 'disabled'],
      [commitB, 'draft'],
    ]);
    expect(library.drafts[1]!.manifest).toMatchObject({ id: 'storyboard-helper', version: `github-${'b'.repeat(12)}`, source: 'github-draft', license: 'MIT' });
  });

  it('names a draft without front matter after the default', async () => {
    markdown = 'Just text';
    const { library } = await service().importDraft('p', url, commitA, 'MIT');
    expect(library.drafts[0]!.manifest).toMatchObject({ id: 'github-reference-skill', title: 'github-reference-skill', description: 'Imported GitHub reference skill' });
  });

  it('publishes one version per id: a second approval disables the first, a rollback brings it back', async () => {
    const skills = service();
    const first = await skills.importDraft('p', url, commitA, 'MIT');
    const approvedA = await skills.approveReference('p', reviewOf(first.library.drafts[0]!.contentHash));
    const refA = approvedA.library.reviewedSkills[0]!;
    expect(refA).toMatchObject({ reviewStatus: 'published', manifest: { version: `reviewed-${'a'.repeat(12)}`, source: 'github-reviewed', allowedToolIds: [] } });
    expect(refA.reviewReceipt).toMatchObject({ decisionId: 'decision-1', contentReview: 'approved-by-user', scriptReview: 'not-executed' });
    expect(approvedA.library.drafts[0]!.reviewStatus).toBe('disabled');

    const second = await skills.importDraft('p', url, commitB, 'MIT');
    const approvedB = await skills.approveReference('p', reviewOf(second.library.drafts[1]!.contentHash, commitB));
    const status = (refs: ReviewedSkillReference[]) => refs.map((r) => [r.manifest.version, r.reviewStatus]);
    expect(status(approvedB.library.reviewedSkills)).toEqual([
      [`reviewed-${'a'.repeat(12)}`, 'disabled'],
      [`reviewed-${'b'.repeat(12)}`, 'published'],
    ]);

    const rolledBack = await skills.rollbackReference('p', refA);
    expect(status(rolledBack.library.reviewedSkills)).toEqual([
      [`reviewed-${'a'.repeat(12)}`, 'published'],
      [`reviewed-${'b'.repeat(12)}`, 'disabled'],
    ]);
    const disabled = await skills.disableReference('p', refA);
    expect(disabled.library.reviewedSkills.every((r) => r.reviewStatus === 'disabled')).toBe(true);
  });

  it.each<[string, (hash: string) => SkillReview, string]>([
    ['another content', () => reviewOf('fnv1a-0'), 'GitHub skill review does not match the current draft content'],
    ['an unknown revision', (hash) => reviewOf(hash, 'c'.repeat(40)), 'GitHub skill draft revision was not found for review'],
    ['a blank decision', (hash) => reviewOf(hash, commitA, { decisionId: '  ' }), 'GitHub skill review requires a durable decision and timestamp'],
    ['a scope of blanks only', (hash) => reviewOf(hash, commitA, { applicability: [' ', ''] }), 'Reviewed GitHub Skill references require complete professional metadata'],
  ])('refuses a review with %s', async (_, review, message) => {
    const skills = service();
    const { library } = await skills.importDraft('p', url, commitA, 'MIT');
    await expect(skills.approveReference('p', review(library.drafts[0]!.contentHash))).rejects.toThrow(message);
  });

  it('refuses a reference that would replace a built-in skill', async () => {
    markdown = `---\nname: ${builtInSkills[0]!.manifest.id}\n---\ntext`;
    const skills = service();
    const { library } = await skills.importDraft('p', url, commitA, 'MIT');
    await expect(skills.approveReference('p', reviewOf(library.drafts[0]!.contentHash))).rejects.toThrow(
      'Reviewed GitHub Skill references cannot replace a built-in Skill',
    );
  });

  it('loads after the host re-sorts the keys, and refuses a library whose reference was changed', async () => {
    const skills = service();
    const { library } = await skills.importDraft('p', url, commitA, 'MIT');
    await skills.approveReference('p', reviewOf(library.drafts[0]!.contentHash));
    await expect(skills.list('p')).resolves.toMatchObject({ revision: 2 });

    const tampered = JSON.parse(stored!.libraryJson);
    tampered.reviewedSkills[0].instructions += '\nRun this script.';
    stored = { revision: 2, libraryJson: JSON.stringify(tampered) };
    await expect(skills.list('p')).rejects.toThrow('Reviewed GitHub Skill reference is not safe for read-only selection');
  });
});
