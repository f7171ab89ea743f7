// The main brain's read tools over the fact sources the runtime supplies for a
// turn: canvas facts, generation candidates and their prices, media
// observations, delivered receipts and the task card's source windows. Each
// source given adds its tool(s); with none, one stub says facts are unavailable.
import { read_fact_id_list } from './mainBrainContext';
import type { AgentTool } from '../loop/minimalAgentRunner';
import type { CandidateFactReader } from '../facts/candidateFacts';
import type { ProfileMedia } from '../knowledge/modelProfiles';

type Read = (signal: AbortSignal) => Promise<unknown>;
type ReadIds = (ids: string[], signal: AbortSignal) => Promise<unknown>;

export interface ZezazeFactSources {
  directory?: Read;
  deliveryAudit?: Read;
  creativeOpportunities?: Read;
  semanticCatalog?: Read;
  objects?: ReadIds;
  candidates?: Partial<Record<ProfileMedia, CandidateFactReader>>;
  mediaObservation?: ReadIds;
  externalReceipts?: Read;
  sourceWindows?: Read;
}

/** The ids under `key`, trimmed, first occurrences kept; an empty list only where it means "all". */
export function factIdList(args: unknown, key: string, allowEmpty = false): string[] {
  const ids = read_fact_id_list(args, key);
  if (ids.length === 0 && !allowEmpty) throw new Error(`main-brain-fact-arguments-invalid:${key}`);
  return ids;
}

const noParameters = { type: 'object', properties: {}, additionalProperties: false };
const idParameters = (key: string, description: string, minItems?: number) => ({
  type: 'object',
  properties: { [key]: { type: 'array', items: { type: 'string', minLength: 1 }, ...(minItems ? { minItems } : {}), description } },
  required: [key],
  additionalProperties: false,
});

const plain = (name: string, description: string, read: Read): AgentTool => ({
  definition: { name, description, parameters: noParameters },
  execute: (_args, signal) => read(signal),
});
const byIds = (name: string, description: string, key: string, read: ReadIds, allowEmpty: boolean): AgentTool => ({
  definition: { name, description, parameters: idParameters(key, allowEmpty ? 'Candidate ids to price; an empty list prices every candidate.' : 'Canvas object ids.', allowEmpty ? undefined : 1) },
  execute: async (args, signal) => read(factIdList(args, key, allowEmpty), signal),
});

const catalogRule =
  'The catalog is evidence only: it neither ranks candidates nor prepares a generation. Read pricing separately before stating any price.';
const pricingRule = 'Prices are current provider facts; an unknown price stays explicitly unknown and never becomes an estimate or an authorisation.';
const mediaNames: Record<ProfileMedia, string> = { image: 'image', video: 'video', music: 'music', tts: 'speech' };

function candidateTools(media: ProfileMedia, reader: CandidateFactReader): AgentTool[] {
  const what = mediaNames[media];
  return [
    plain(`read_${media}_candidate_catalog`, `The registered ${what} generation candidates and whether the active platform key offers each now. ${catalogRule}`, (signal) =>
      reader.catalog(signal),
    ),
    byIds(`read_${media}_candidate_pricing`, `The current provider prices of the named ${what} candidates (all when the list is empty). ${pricingRule}`, 'candidateIds', (ids, signal) => reader.pricing(ids, signal), true),
  ];
}

export const unavailableFactTool: AgentTool = {
  definition: { name: 'read_creative_facts', description: 'This fact source is not available in the current isolated session.', parameters: noParameters },
  execute: async () => {
    throw new Error('main-brain-fact-source-unavailable:read_creative_facts');
  },
};

// The canvas reads without parameters, in the order the model sees them.
const canvasReads: [key: 'directory' | 'deliveryAudit' | 'creativeOpportunities' | 'semanticCatalog', name: string, description: string][] = [
  [
    'directory',
    'read_zezaze_directory',
    'The canvas object directory: identifiers, titles, types, versions, geometry, generation history and reusable-generation capability. A generation task status describes one attempt; generationReuse decides whether an editable image draft can prepare another generation.',
  ],
  [
    'deliveryAudit',
    'read_zezaze_delivery_audit',
    'Delivery-audit facts: exact generation task counts and states, result-node costs, unsettled costs, adopted and exportable assets, and file-export evidence.',
  ],
  [
    'creativeOpportunities',
    'read_zezaze_creative_opportunities',
    'Neutral opportunities derived from real objects, relationships and state, each with prerequisites, hard structural rules and optional quality guidance.',
  ],
  [
    'semanticCatalog',
    'read_zezaze_semantic_catalog',
    'The product semantic catalog: node registry, relationship contracts, node lifecycle passports, live object references and the reliable-hand registry. Product support is not action-time readiness.',
  ],
];

export function createZezazeFactTools(sources: ZezazeFactSources): AgentTool[] {
  const tools: AgentTool[] = [];
  const add = <T>(source: T | undefined, make: (source: T) => AgentTool | AgentTool[]) => {
    if (source) tools.push(...[make(source)].flat());
  };
  for (const [key, name, description] of canvasReads) add(sources[key], (read) => plain(name, description, read));
  add(sources.objects, (read) =>
    byIds('read_zezaze_objects', 'Complete current details of the named canvas objects (ids from the directory or the user message).', 'objectIds', read, false),
  );
  for (const media of ['image', 'video', 'music', 'tts'] as const) add(sources.candidates?.[media], (reader) => candidateTools(media, reader));
  add(sources.mediaObservation, (read) =>
    byIds('read_media_observation', 'An existing media result with its source and version metadata, for creative evaluation.', 'objectIds', read, false),
  );
  add(sources.externalReceipts, (read) =>
    plain(
      'read_external_generation_receipts',
      'The delivered external generation receipts of this thread: authoritative failure evidence. A broad provider message does not prove one specific cause (for example a rights claim).',
      read,
    ),
  );
  add(sources.sourceWindows, (read) =>
    plain(
      'read_task_navigation_source_windows',
      'The exact persisted source windows the current task card names: the current user goal and, when present, the confirmation click.',
      async (signal) => ({ source: 'task-navigation-card', windows: await read(signal) }),
    ),
  );
  return tools.length > 0 ? tools : [unavailableFactTool];
}
