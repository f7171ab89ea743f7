// The read tools: which tools the supplied sources give and in what order, the
// id-list rule, the candidate catalog's availability per listed model, the
// candidate prices, and the model profiles built from the registered models.
import { describe, expect, it } from 'vitest';

import { listImageModels, type ImageModelDefinition } from '../../../generation';
import { candidateKeyMissing, createCandidateFactReader, type CandidatePlatform } from '../facts/candidateFacts';
import { modelCandidates, modelProfileCatalog, type ModelCandidate } from '../knowledge/modelProfiles';
import { createZezazeFactTools } from './factTools';

const signal = new AbortController().signal;
const call = { callId: 'c1', turn: 1 };
const candidate = (id: string, platformNames: string[]): ModelCandidate => ({ id, name: id, description: '', expectedDurationMs: 1, options: {}, platformNames });
const fixture = [candidate('quorin/a', ['a-live']), candidate('quorin/b', ['b-off']), candidate('quorin/c', ['c-refused']), candidate('quorin/d', ['d-missing'])];

function platform(overrides: Partial<CandidatePlatform> = {}) {
  const priced: string[] = [];
  const parts: CandidatePlatform = {
    apiKey: () => 'sk',
    listModels: async () => ({
      models: [
        { name: 'a-live', description: 'A', is_active: true },
        { name: 'b-off', is_active: false },
        { name: 'c-refused', available_for_this_key: false },
      ],
    }),
    readPrice: async (_key, name) => {
      priced.push(name);
      if (name === 'c-refused') throw new Error('Pricing API error (403 Forbidden): no');
      return { model: name, price: 0.2 };
    },
    now: () => Date.UTC(2026, 11, 16),
    ...overrides,
  };
  return { parts, priced };
}

const names = (tools: { definition: { name: string } }[]) => tools.map((t) => t.definition.name);

describe('read tools', () => {
  it('offers one tool per supplied source in the table order, or the stub', async () => {
    const read = async () => ({});
    const reader = createCandidateFactReader('image', platform().parts, () => fixture);
    const tools = createZezazeFactTools({
      sourceWindows: async () => [],
      externalReceipts: read,
      mediaObservation: read,
      candidates: { tts: reader, image: reader },
      objects: read,
      directory: read,
    });
    expect(names(tools)).toEqual([
      'read_zezaze_directory',
      'read_zezaze_objects',
      'read_image_candidate_catalog',
      'read_image_candidate_pricing',
      'read_tts_candidate_catalog',
      'read_tts_candidate_pricing',
      'read_media_observation',
      'read_external_generation_receipts',
      'read_task_navigation_source_windows',
    ]);
    expect(await tools.at(-1)!.execute({}, signal, call)).toEqual({ source: 'task-navigation-card', windows: [] });
    const [stub] = createZezazeFactTools({});
    expect(stub!.definition).toMatchObject({ name: 'read_creative_facts', description: 'This fact source is not available in the current isolated session.' });
    await expect(stub!.execute({}, signal, call)).rejects.toThrow('main-brain-fact-source-unavailable:read_creative_facts');
  });

  it('reads objects by objectIds, trimmed and once each, and refuses empty, blank or other keys', async () => {
    const asked: string[][] = [];
    const [objects] = createZezazeFactTools({ objects: async (ids) => void asked.push(ids) });
    await objects!.execute({ objectIds: ['a', ' a ', 'b'] }, signal, call);
    expect(asked).toEqual([['a', 'b']]);
    for (const args of [{ objectIds: [] }, { objectIds: ['a', ' '] }, { ids: ['a'] }, { objectIds: 'a' }]) {
      await expect(objects!.execute(args, signal, call)).rejects.toThrow(/^main-brain-fact-arguments-invalid:objectIds$/);
    }
    expect(asked).toHaveLength(1);
  });
});

describe('candidate catalog and prices', () => {
  it('marks each candidate by the listed model: current, inactive, refused for the key, not listed', async () => {
    const answer = await createCandidateFactReader('video', platform().parts, () => fixture).catalog();
    expect(answer).toMatchObject({
      source: 'registered-video-model-catalog',
      observedAt: '2026-12-16T00:00:00.000Z',
      descriptor: { source: 'registered-video-model-catalog', applicableScopes: ['video-model-availability'], replacementReferences: ['read-current-generation-model-catalog-or-pricing-again'] },
      providerRead: { status: 'current' },
    });
    expect((answer.candidates as { currentAvailability: unknown }[]).map((c) => c.currentAvailability)).toEqual([
      { status: 'current', providerName: 'a-live', providerDescription: 'A' },
      { status: 'unavailable', providerName: 'b-off', providerDescription: null },
      { status: 'unavailable', providerName: 'c-refused', providerDescription: null },
      { status: 'unavailable', providerName: null, providerDescription: null },
    ]);
  });

  it.each([
    ['a failing listing', { listModels: async () => Promise.reject(new Error('Failed to fetch models: offline')) }, 'Failed to fetch models: offline'],
    ['no platform key', { apiKey: () => ' ' }, candidateKeyMissing],
  ])('reports %s as an unavailable provider read with every candidate unavailable', async (_name, overrides, reason) => {
    const answer = await createCandidateFactReader('image', platform(overrides).parts, () => fixture).catalog();
    expect(answer.providerRead).toEqual({ status: 'unavailable', reason });
    expect((answer.candidates as { currentAvailability: { status: string } }[]).every((c) => c.currentAvailability.status === 'unavailable')).toBe(true);
  });

  it('prices every candidate for an empty list, reports unknown ids without a provider call, and failures per candidate', async () => {
    const { parts, priced } = platform();
    const reader = createCandidateFactReader('image', parts, () => fixture);
    const all = await reader.pricing([]);
    expect(all).toMatchObject({ source: 'current-provider-image-pricing', descriptor: { applicableScopes: ['image-model-pricing'] } });
    expect((all.candidates as { id: string }[]).map((c) => c.id)).toEqual(fixture.map((c) => c.id));
    priced.length = 0;
    const some = await reader.pricing(['quorin/x', 'quorin/a', 'quorin/c']);
    expect(some.candidates).toEqual([
      { id: 'quorin/x', price: { status: 'unavailable', reason: 'not-registered' } },
      { id: 'quorin/a', platformName: 'a-live', price: { status: 'current', value: { model: 'a-live', price: 0.2 } } },
      { id: 'quorin/c', platformName: 'c-refused', price: { status: 'unavailable', reason: 'Pricing API error (403 Forbidden): no' } },
    ]);
    expect(priced.sort()).toEqual(['a-live', 'c-refused']);
    const keyless = await createCandidateFactReader('image', platform({ apiKey: () => '' }).parts, () => fixture).pricing(['quorin/a']);
    expect(keyless.candidates).toEqual([{ id: 'quorin/a', platformName: 'a-live', price: { status: 'unavailable', reason: candidateKeyMissing } }]);
  });

  it('reads through the pricing tool with the id-list rule, an empty list meaning all', async () => {
    const reader = createCandidateFactReader('music', platform().parts, () => fixture);
    const tools = createZezazeFactTools({ candidates: { music: reader } });
    const pricing = tools.find((t) => t.definition.name === 'read_music_candidate_pricing')!;
    expect(((await pricing.execute({ candidateIds: [] }, signal, call)) as { candidates: unknown[] }).candidates).toHaveLength(4);
    expect(((await pricing.execute({ candidateIds: [' quorin/a', 'quorin/a'] }, signal, call)) as { candidates: unknown[] }).candidates).toHaveLength(1);
    await expect(pricing.execute({ candidateIds: [''] }, signal, call)).rejects.toThrow('main-brain-fact-arguments-invalid:candidateIds');
  });
});

describe('model profiles', () => {
  it('builds a profile per registered model with its media rules and local image quotes', () => {
    const profiles = modelProfileCatalog();
    const byId = new Map(profiles.map((p) => [p.id, p]));
    expect(byId.get('quorin/nano-banana-2')).toMatchObject({
      media: 'image',
      name: 'Nano Banana 2',
      draftFields: ['title', 'prompt', 'modelId', 'size', 'aspectRatio'],
      constraints: ['Maximum generation count: 25.', 'No more than 14 reference images may be attached.'],
      options: { resolutions: ['0.5K', '1K', '2K', '4K'], maxReferenceImages: 14, maxGenerationCount: 25 },
      estimatedCostQuotes: [
        { parameters: { resolution: '0.5K', generationCount: 1 }, amount: 0.15, currency: 'CNY' },
        { parameters: { resolution: '1K', generationCount: 1 }, amount: 0.25, currency: 'CNY' },
        { parameters: { resolution: '2K', generationCount: 1 }, amount: 0.4, currency: 'CNY' },
        { parameters: { resolution: '4K', generationCount: 1 }, amount: 0.6, currency: 'CNY' },
      ],
    });
    expect(byId.get('quorin/grok-video-3')).toMatchObject({ constraints: ['Supports text-to-video without an image.'], options: { durations: [6, 10], defaultImageMode: 'none' } });
    expect(byId.get('quorin/suno-v4.5')).toMatchObject({ options: { modes: ['song', 'instrumental'], vocalGenders: ['auto', 'm', 'f'], bitrates: ['128000', '192000', '256000'] } });
    expect(byId.get('quorin/suno-v4.5')!.promptFields.map((f) => f.id)).toEqual(['prompt', 'style']);
    expect(byId.get('quorin/gemini-3.1-flash-tts-preview')).toMatchObject({ options: { modes: ['single', 'dual'], defaultVoiceId: 'Aoede', maxInputCharacters: null } });
    expect((byId.get('quorin/gemini-3.1-flash-tts-preview')!.options.voices as unknown[]).length).toBeLessThanOrEqual(40);
    expect(profiles.filter((p) => p.media !== 'image').every((p) => p.estimatedCostQuotes === undefined)).toBe(true);
  });

  it('offers as candidates only models whose recommendation is verified with evidence and a time', () => {
    const base = listImageModels()[0]!;
    const unverified: ImageModelDefinition = { ...base, id: 'quorin/unverified', agentRecommendation: { ...base.agentRecommendation, evidence: ' ' } };
    const named: ImageModelDefinition = { ...base, id: 'quorin/plain-name', platformModelNames: [] };
    expect(modelCandidates('image', [base, unverified, named]).map((c) => [c.id, c.platformNames])).toEqual([
      [base.id, [...new Set(base.platformModelNames)]],
      ['quorin/plain-name', ['plain-name']],
    ]);
  });
});
