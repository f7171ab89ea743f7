// One turn's professional guidance over the built-in knowledge and skills: the
// package selection limits and reasons, the consultation counter and its
// reasons, and results recorded once per consultation of this turn.
import { beforeEach, describe, expect, it } from 'vitest';

import { list_knowledge_sources } from '../../runtime/knowledge/knowledgeRegistry';
import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import { createGuidanceTools, ProfessionalConsultationSession } from './guidanceTools';

const signal = new AbortController().signal;
const knowledge = list_knowledge_sources().filter((s) => s.status === 'active');
let tools: Record<string, AgentTool>;
let session: ProfessionalConsultationSession;
beforeEach(() => {
  session = new ProfessionalConsultationSession();
  tools = Object.fromEntries(createGuidanceTools({ session }).map((t) => [t.definition.name, t]));
});
const run = (name: string, args: unknown) => tools[name]!.execute(args as never, signal, { callId: 'c', turn: 1 }) as Promise<Record<string, unknown>>;
const read = (references: string[], secondPackageReason?: string) => run('read_professional_guidance_packages', { references, ...(secondPackageReason !== undefined ? { secondPackageReason } : {}) });
const consult = (skillId: string, extra: Record<string, unknown> = {}) => run('consult_professional_skill', { skillId, question: '怎么拆镜头？', ...extra });
const result = (consultationId: string) => run('record_professional_consultation_result', { consultationId, facts: ['f'], advice: [' a '], assumptions: [], acceptanceCriteria: ['c'] });

describe('guidance packages', () => {
  it('lists knowledge first, then skills, within the per-turn limits', async () => {
    const catalog = await run('read_professional_guidance_catalog', {});
    expect(catalog).toMatchObject({ readOnly: true, maximumKnowledgePackageReads: 2, maximumSkillPackageReads: 2 });
    const kinds = (catalog.entries as { kind: string }[]).map((e) => e.kind);
    expect(kinds.indexOf('skill')).toBeGreaterThan(kinds.lastIndexOf('knowledge'));
  });

  it('needs a reason for the second package of a kind, none for the first or a repeat, and refuses a third', async () => {
    const [k1, k2, k3] = knowledge.map((k) => k.reference);
    await expect(read([k1!], 'why')).rejects.toThrow('main-brain-professional-guidance-second-package-reason-unexpected');
    await expect(read([k1!, 'skill:screenwriter'])).resolves.toMatchObject({ selectedPackages: { knowledgeReferences: [k1], skillIds: ['screenwriter'] } });
    await expect(read([k1!])).resolves.toMatchObject({ readOnly: true });
    await expect(read([k2!])).rejects.toThrow('main-brain-professional-guidance-second-package-reason-required');
    await expect(read([k2!], ' 需要对照 ')).resolves.toMatchObject({ consultationSelection: { secondPackageReason: '需要对照' }, selectedPackages: { additionalPackageReason: '需要对照' } });
    await expect(read([k3!], 'more')).rejects.toThrow('main-brain-professional-guidance-knowledge-selection-limit-exceeded');
  });

  it.each([
    ['an empty list', [], 'main-brain-professional-guidance-invalid-arguments:references'],
    ['a repeated reference', ['skill:screenwriter', ' skill:screenwriter'], 'main-brain-professional-guidance-duplicate-reference:references'],
    ['an unknown reference', ['skill:nobody'], 'main-brain-professional-guidance-reference-unavailable'],
  ])('refuses %s', async (_name, references, code) => {
    await expect(read(references as string[])).rejects.toThrow(code);
  });
});

describe('consultations', () => {
  it('consults only a read skill, twice at most, the second with a reason, and records each result once', async () => {
    await expect(consult('screenwriter')).rejects.toThrow('main-brain-professional-consultation-skill-package-not-read');
    await read(['skill:screenwriter']);
    await read(['skill:storyboard-director'], '分镜');
    await expect(consult('screenwriter', { secondSkillReason: 'x' })).rejects.toThrow('main-brain-professional-consultation-second-skill-reason-unexpected');
    const first = await consult('screenwriter');
    expect(first).toMatchObject({ consultationNumber: 1, consultationId: 'professional-consultation:1', consultation: { executionAuthority: 'none', skillPin: { skillId: 'screenwriter' } } });
    await expect(consult('storyboard-director')).rejects.toThrow('main-brain-professional-consultation-second-skill-reason-required');
    await expect(consult('storyboard-director', { secondSkillReason: ' ' })).rejects.toThrow('main-brain-professional-consultation-invalid-second-skill-reason');
    await expect(consult('storyboard-director', { secondSkillReason: '对照' })).resolves.toMatchObject({ consultationNumber: 2, secondSkillReason: '对照' });
    await expect(consult('screenwriter', { secondSkillReason: '再来' })).rejects.toThrow('main-brain-professional-consultation-limit-exceeded');
    await expect(result('professional-consultation:1')).resolves.toMatchObject({ persistedToProjectMemory: false, result: { advice: ['a'], executionAuthority: 'none' } });
    await expect(result('professional-consultation:1')).rejects.toThrow('main-brain-professional-consultation-result-already-recorded');
    expect(session.snapshot(() => undefined)).toEqual([expect.objectContaining({ consultationId: 'professional-consultation:1', freshness: 'current' })]);
  });

  it('knows nothing of an earlier turn and refuses bad inputs by their codes', async () => {
    await expect(result('professional-consultation:1')).rejects.toThrow('main-brain-professional-consultation-result-unavailable');
    await expect(run('record_professional_consultation_result', { consultationId: 'x', facts: [''], advice: [], assumptions: [], acceptanceCriteria: [] })).rejects.toThrow(
      'main-brain-professional-consultation-result-invalid-facts',
    );
    await expect(consult('screenwriter', { question: 'q'.repeat(2001) })).rejects.toThrow('main-brain-professional-consultation-invalid-question');
    const pair = { objectId: 'a', version: 'v' };
    await expect(consult('screenwriter', { objectVersionReferences: [pair, pair] })).rejects.toThrow('main-brain-professional-consultation-duplicate-object-version-reference');
  });

  it('marks a recorded result reference-only once an object it relied on moved on', async () => {
    await read(['skill:screenwriter']);
    const { consultationId } = await consult('screenwriter', { objectVersionReferences: [{ objectId: 'n1', version: 'v1' }] });
    await result(consultationId as string);
    expect(session.snapshot(() => 'v2')[0]).toMatchObject({ freshness: 'reference-only', staleObjectVersionReferences: [{ objectId: 'n1', version: 'v1' }] });
  });
});
