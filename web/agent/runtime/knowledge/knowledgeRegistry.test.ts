// The knowledge register: its sources and versions, the capability cards it is
// made from, and the per-turn guidance selection with its reason rules.
import { describe, expect, it } from 'vitest';

import { fnv1aHex } from '../../../shell/text/fnv1a';
import { catalogue } from '../../../zezaze';
import {
  build_capability_card_catalog,
  build_model_capability_cards,
  create_guidance_package_selection,
  guidance_catalog_entry,
  guidance_package,
  knowledge_content_hash,
  list_guidance_entries,
  list_knowledge_sources,
  read_guidance_reference_list,
} from './knowledgeRegistry';

const guides: [string, string, number, number, number, number][] = [
  ['knowledge:screenwriting-craft', '短片与短剧编剧方法', 3, 6, 6, 2],
  ['knowledge:storyboard-craft', '分镜与镜头设计方法', 3, 4, 4, 2],
  ['knowledge:image-development-craft', '图片与关键帧开发方法', 3, 6, 4, 3],
  ['knowledge:video-generation-craft', '视频镜头与运动设计方法', 4, 4, 4, 2],
  ['knowledge:music-direction-craft', '叙事音乐设计方法', 3, 4, 4, 2],
  ['knowledge:voice-direction-craft', '配音与旁白指导方法', 4, 5, 5, 2],
  ['knowledge:creative-quality-review', '已生成媒体质量检查方法', 3, 4, 4, 3],
];

describe('knowledge sources', () => {
  const sources = list_knowledge_sources();
  const byReference = new Map(sources.map((s) => [s.reference, s]));

  it('lists the fifteen sources in order, each versioned by the hash of its content', () => {
    expect(sources.map((s) => s.reference)).toEqual([
      'knowledge:project-agent-rules',
      'knowledge:canvas-node-capabilities',
      'knowledge:canvas-semantic-capabilities',
      'knowledge:canvas-node-combinations',
      'knowledge:canvas-tool-capabilities',
      'knowledge:model-capabilities',
      'knowledge:generation-model-profiles',
      'knowledge:document-and-storyboard-structure',
      ...guides.map((g) => g[0]),
    ]);
    for (const source of sources) {
      expect(source.contentHash).toBe(`fnv1a-${fnv1aHex(source.content)}`);
      expect([source.version, source.descriptor.version]).toEqual([`v1:${source.contentHash}`, `v1:${source.contentHash}`]);
      expect(source.descriptor.verifiedAt).toBe(source.updatedAt);
    }
    expect(byReference.get('knowledge:canvas-semantic-capabilities')!.updatedAt).toBe('2026-08-15');
    expect(byReference.get('knowledge:project-agent-rules')!.content.split('\n')).toHaveLength(6);
    expect(byReference.get('knowledge:document-and-storyboard-structure')!.content.split('\n')).toHaveLength(5);
  });

  it.each([
    ['knowledge:project-agent-rules', 'product-fact', 'stable'],
    ['knowledge:model-capabilities', 'real-time-fact', 'on-demand'],
    ['knowledge:generation-model-profiles', 'real-time-fact', 'on-demand'],
    ['knowledge:storyboard-craft', 'professional-reference', 'stable'],
  ])('%s is a %s fact, %s', (reference, factClass, freshness) => {
    expect(byReference.get(reference)!.descriptor).toMatchObject({ factClass, freshness });
  });

  it('hashes without leading zeros, and one changed character changes hash and version', () => {
    let text = '';
    for (let i = 0; fnv1aHex(text, { padded: true })[0] !== '0'; i++) text = `rule ${i}`;
    expect(knowledge_content_hash(text)).toBe(`fnv1a-${fnv1aHex(text, { padded: true }).replace(/^0+/, '')}`);
    expect(knowledge_content_hash('Never claim a receipt.')).not.toBe(knowledge_content_hash('Never claim a receipt!'));
  });

  it.each(guides)('%s (%s) holds %i principles, %i steps, %i checks and %i limits', (reference, title, ...counts) => {
    const source = byReference.get(reference)!;
    const content = JSON.parse(source.content);
    expect(source.title).toBe(title);
    expect([content.principles, content.workingMethod, content.qualityChecks, content.limits].map((list: string[]) => list.length)).toEqual(counts);
  });

  it('holds every knowledge reference and skill that a node type points the agent to', () => {
    const entries = new Set(list_guidance_entries().map((e) => e.reference));
    for (const definition of catalogue) {
      for (const reference of definition.semanticReferences.knowledgeReferences) expect(entries, reference).toContain(reference);
      for (const id of definition.semanticReferences.professionalSkillIds) expect(entries, id).toContain(`skill:${id}`);
    }
  });

  it('generates the combinations from the relationship contracts', () => {
    const { combinations } = JSON.parse(byReference.get('knowledge:canvas-node-combinations')!.content);
    expect(combinations).toContainEqual({ sourceType: 'storyboardWorkbenchNode', targetType: 'shotBridgeNode', roles: ['workbench-shot-to-bridge'] });
    expect(combinations.some((c: { sourceType: string }) => c.sourceType === 'groupNode')).toBe(false);
  });
});

describe('capability cards', () => {
  const cards = build_capability_card_catalog().cards;
  const card = (id: string) => cards.find((c) => c.id === id)!;

  it('gives every card its own id and judges the task tools risk by name', () => {
    expect(new Set(cards.map((c) => c.id)).size).toBe(cards.length);
    expect([card('task-tool:delete-nodes').risk, card('task-tool:read-canvas').risk, card('task-tool:update-node').risk]).toEqual(['high', 'low', 'high']);
    expect(card('task-tool:migrate-production-reference').title).toBe('migrate production reference');
    expect(card('task-tool:layout-nodes').tags).toEqual(['layout', 'nodes']);
    expect(card('node:videoGenNode')).toMatchObject({ access: 'agent-action', risk: 'high', inputContract: ['prompt'] });
    expect(card('node:shotBridgeNode')).toMatchObject({ access: 'human-only', risk: 'low', inputContract: [] });
    expect(card('connector:github-skill-draft')).toMatchObject({ availability: 'draft-only', access: 'human-only' });
  });

  it('keeps a model the archive does not recommend for review only, and chat models enabled', () => {
    const models = [
      { id: 'quorin/chat', displayName: 'Chat', description: '', mediaType: 'chat', providerId: 'quorin' },
      { id: 'quorin/img-a', displayName: 'A', description: 'fast', mediaType: 'image', providerId: 'quorin' },
      { id: 'quorin/img-b', displayName: 'B', description: '', mediaType: 'image', providerId: 'quorin' },
    ];
    const entry = (id: string, eligible: boolean) => ({
      id,
      displayName: id,
      media: 'image',
      registered: true as const,
      recommendationEligible: eligible,
      verification: eligible ? ('registered-runtime-guarded' as const) : ('local-review-required' as const),
      parameters: [{ name: 'size', required: true }],
    });
    const archive = { version: 'v1', refreshedAt: 'x', entries: [entry('quorin/img-a', true), entry('quorin/img-b', false)] };
    const [chat, a, b] = build_model_capability_cards(archive, [], models);
    expect(chat).toMatchObject({ availability: 'enabled', access: 'agent-action', risk: 'low', inputContract: ['messages'] });
    expect(a).toMatchObject({ availability: 'enabled', access: 'agent-action', inputContract: ['registered generation draft', 'size'] });
    expect(a!.description).toBe('fast Archive status: registered-runtime-guarded; eligible for recommendation.');
    expect(b).toMatchObject({ availability: 'conditional', access: 'unavailable', risk: 'high' });
    expect(b!.description).toMatch(/review only\.$/);
  });
});

describe('guidance package selection', () => {
  type Read = { k?: string[]; s?: string[]; r?: string };
  it.each<[string, Read[], string]>([
    ['one package with a reason', [{ k: ['a'], r: 'why' }], 'second-package-reason-unexpected'],
    ['a blank reason for one package', [{ k: ['a'], r: ' ' }], 'second-package-reason-unexpected'],
    ['two at once without a reason', [{ k: ['a', 'b'] }], 'second-package-reason-required'],
    ['two skills with a blank reason', [{ s: ['x', 'y'], r: ' ' }], 'second-package-reason-required'],
    ['a second one later without a reason', [{ k: ['a'] }, { k: ['b'] }], 'second-package-reason-required'],
    ['a third knowledge package', [{ k: ['a', 'b'], r: 'why' }, { k: ['c'], r: 'why' }], 'knowledge-selection-limit-exceeded'],
    ['three skills at once', [{ s: ['x', 'y', 'z'], r: 'why' }], 'skill-selection-limit-exceeded'],
  ])('refuses %s', (_, reads, code) => {
    const selection = create_guidance_package_selection();
    const record = (read: Read) => selection.recordPackages({ knowledgeReferences: read.k ?? [], skillIds: read.s ?? [], secondPackageReason: read.r });
    reads.slice(0, -1).forEach(record);
    expect(() => record(reads.at(-1)!)).toThrow(`main-brain-professional-guidance-${code}`);
  });

  it('counts a package read again as nothing new and keeps the trimmed reason', () => {
    const selection = create_guidance_package_selection();
    selection.recordPackages({ knowledgeReferences: ['a'], skillIds: [] });
    selection.recordPackages({ knowledgeReferences: ['a'], skillIds: ['x'] });
    selection.recordPackages({ knowledgeReferences: ['b', 'a'], skillIds: [], secondPackageReason: '  needs both  ' });
    expect(selection.snapshot()).toEqual({ knowledgeReferences: ['a', 'b'], skillIds: ['x'], additionalPackageReason: 'needs both' });
    expect([selection.hasKnowledgeReference('b'), selection.hasSkillId('y')]).toEqual([true, false]);
  });

  it('reads reference lists strictly', () => {
    expect(read_guidance_reference_list({ references: [' knowledge:a ', 'skill:b'] }, 'references')).toEqual(['knowledge:a', 'skill:b']);
    for (const args of [null, {}, { references: [] }, { references: ['a', ' '] }, { references: 'a' }]) {
      expect(() => read_guidance_reference_list(args, 'references')).toThrow('main-brain-professional-guidance-invalid-arguments:references');
    }
    expect(() => read_guidance_reference_list({ references: ['a', ' a'] }, 'references')).toThrow('main-brain-professional-guidance-duplicate-reference:references');
  });

  it('views a skill as a professional skill and a knowledge package with its content', () => {
    const entries = list_guidance_entries();
    const skill = entries.find((e) => e.kind === 'skill')!;
    const knowledge = entries.find((e) => e.reference === 'knowledge:storyboard-craft')!;
    expect(guidance_catalog_entry(skill)).toMatchObject({ kind: 'skill', category: 'professional-skill' });
    expect(guidance_package(knowledge)).toMatchObject({ kind: 'knowledge', category: 'professional-guidance', content: expect.stringContaining('叙事目的') });
  });
});
