// The registered generation candidates of one media kind as the platform sees
// them now: whether the active key's model list offers each one, and each
// one's current price document. Nothing here ranks, estimates or authorises.
import { on_demand_fact_descriptor } from '../brain/mainBrainContext';
import { modelCandidates, type ModelCandidate, type ProfileMedia } from '../knowledge/modelProfiles';

export const candidateKeyMissing = 'main-brain-image-facts-api-key-not-configured';
const replacementReference = 'read-current-generation-model-catalog-or-pricing-again';

/** What a candidate reader needs of the platform: the active key, its model list and a model's prices. */
export interface CandidatePlatform {
  /** The selected key of the maker platform, blank when none is configured. */
  apiKey(): string;
  listModels(apiKey: string, media: ProfileMedia): Promise<unknown>;
  readPrice(apiKey: string, platformName: string): Promise<unknown>;
  now?: () => number;
}

export interface CandidateFactReader {
  catalog(signal?: AbortSignal): Promise<Record<string, unknown>>;
  pricing(candidateIds: readonly string[], signal?: AbortSignal): Promise<Record<string, unknown>>;
}

type Row = Record<string, unknown>;
const isRow = (v: unknown): v is Row => typeof v === 'object' && v !== null && !Array.isArray(v);
const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** The models of a listing answer: a list, or an object holding one under `models` (or `data`). */
function listedModels(answer: unknown): Row[] {
  const list = Array.isArray(answer) ? answer : isRow(answer) ? (Array.isArray(answer.models) ? answer.models : Array.isArray(answer.data) ? answer.data : undefined) : undefined;
  if (!list) throw new Error('platform model list has no models');
  return list.filter(isRow);
}

function availabilityOf(candidate: ModelCandidate, listed: readonly Row[]) {
  const model = listed.find((m) => typeof m.name === 'string' && candidate.platformNames.includes(m.name));
  if (!model) return { status: 'unavailable', providerName: null, providerDescription: null };
  const refused = model.is_active === false || model.available_for_this_key === false;
  return { status: refused ? 'unavailable' : 'current', providerName: model.name, providerDescription: typeof model.description === 'string' ? model.description : null };
}

export function createCandidateFactReader(media: ProfileMedia, platform: CandidatePlatform, candidates: () => ModelCandidate[] = () => modelCandidates(media)): CandidateFactReader {
  const now = platform.now ?? Date.now;
  const key = () => {
    const apiKey = platform.apiKey().trim();
    if (!apiKey) throw new Error(candidateKeyMissing);
    return apiKey;
  };
  return {
    async catalog() {
      const time = now();
      let providerRead: Row = { status: 'current' };
      let listed: Row[] = [];
      try {
        listed = listedModels(await platform.listModels(key(), media));
      } catch (error) {
        providerRead = { status: 'unavailable', reason: errorText(error) };
      }
      const source = `registered-${media}-model-catalog`;
      return {
        source,
        observedAt: new Date(time).toISOString(),
        descriptor: on_demand_fact_descriptor(source, time, [`${media}-model-availability`], [replacementReference]),
        providerRead,
        candidates: candidates().map((c) => ({ ...c, currentAvailability: availabilityOf(c, listed) })),
      };
    },
    async pricing(candidateIds) {
      const time = now();
      const known = candidates();
      const ids = candidateIds.length > 0 ? candidateIds : known.map((c) => c.id);
      const priced = await Promise.all(
        ids.map(async (id) => {
          const candidate = known.find((c) => c.id === id);
          if (!candidate) return { id, price: { status: 'unavailable', reason: 'not-registered' } };
          const platformName = candidate.platformNames[0]!;
          try {
            return { id, platformName, price: { status: 'current', value: await platform.readPrice(key(), platformName) } };
          } catch (error) {
            return { id, platformName, price: { status: 'unavailable', reason: errorText(error) } };
          }
        }),
      );
      const source = `current-provider-${media}-pricing`;
      return {
        source,
        observedAt: new Date(time).toISOString(),
        descriptor: on_demand_fact_descriptor(source, time, [`${media}-model-pricing`], [replacementReference]),
        candidates: priced,
      };
    },
  };
}

/** One reader per media kind over the same platform. */
export const createCandidateFactReaders = (platform: CandidatePlatform): Record<ProfileMedia, CandidateFactReader> => ({
  image: createCandidateFactReader('image', platform),
  video: createCandidateFactReader('video', platform),
  music: createCandidateFactReader('music', platform),
  tts: createCandidateFactReader('tts', platform),
});
