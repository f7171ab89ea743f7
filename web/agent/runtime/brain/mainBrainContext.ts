// What the main brain puts in front of the model: the default context of a turn
// under a measured character budget (message, task card, selected objects with
// their relations, the canvas directory, authorisation state, recent failures),
// and the readers behind its read tools.
import {
  active_grant_accounting,
  authorization_policy_from_settings,
  type AuthorizationGrant,
  type AuthorizationPolicy,
  type AuthorizationUsage,
  type PolicySettings,
} from '../authorization/authorizationPolicy';
import type { ExternalReceipt } from '../records/externalEffects';
import { isRecord } from '../records/recordChecks';
import type { VNextPendingAction } from '../records/recordStores';
import type { TaskNavigationCard } from '../thread/threadContext';
import type { FactPacket } from '../thread/turnInput';
import type { AgentTurnEvent } from '../thread/turnEvents';

export const kContextBudget = {
  limitCharacters: 24_000,
  objectBodyCharacters: 12_000,
  opportunityCards: 24,
  cardReferences: 8,
  recentFailures: 3,
  pendingConfirmations: 12,
  grantScopes: 12,
  titleCharacters: 72,
  observationImages: 6,
  framesPerVideo: 4,
};

export const factReferences = {
  selection: 'zezaze-selection:current',
  directory: 'zezaze-directory:current',
  projectMap: 'zezaze-project-map:current',
  semanticCatalog: 'zezaze-semantic-catalog:current',
  deliveryAudit: 'zezaze-delivery-audit:current',
  creativeOpportunities: 'zezaze-creative-opportunities:current',
};

const stablePrinciples = [
  'The main brain interprets the complete canonical user message; deterministic code only checks facts and boundaries.',
  'Read current evidence before claiming canvas, cost, provider, export, or media state.',
  'A write or external effect is complete only after its real receipt and required readback.',
];

export interface ZezazeFactReader {
  readSelection(projectId: string): Promise<FactPacket[]>;
  readCurrentZezaze(projectId: string): Promise<FactPacket[]>;
  readTargets(projectId: string, ids: string[]): Promise<FactPacket[]>;
}

type Row = Record<string, unknown>;
const row = (value: unknown): Row => (isRecord(value) ? value : {});
const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const texts = (value: unknown): string[] => list(value).filter((v): v is string => typeof v === 'string');

export function shorten_title(title: string): string {
  return title.length > kContextBudget.titleCharacters ? `${title.slice(0, kContextBudget.titleCharacters - 1)}…` : title;
}

// ---------------------------------------------------------------------------
// Recent failures

export interface RecentFailures {
  readStatus: 'succeeded' | 'unavailable';
  facts: { turnId: string; category: string; reasonCode: string; disposition: string; diagnosticStage?: string }[];
  omittedFactCount: number;
}

export function recent_turn_failures(events: readonly AgentTurnEvent[], turnId: string): RecentFailures {
  const failed = events
    .filter((e) => e.kind === 'brain-failed' && e.turnId !== turnId && isRecord(e.failure))
    .sort((a, b) => b.occurredAt - a.occurredAt || (a.eventId < b.eventId ? 1 : a.eventId > b.eventId ? -1 : 0));
  const facts = failed.slice(0, kContextBudget.recentFailures).map((e) => {
    const failure = row(e.failure);
    const fact: RecentFailures['facts'][number] = {
      turnId: e.turnId,
      category: text(failure.category),
      reasonCode: text(failure.reasonCode),
      disposition: text(failure.disposition),
    };
    if (typeof failure.diagnosticStage === 'string') fact.diagnosticStage = failure.diagnosticStage;
    return fact;
  });
  return { readStatus: 'succeeded', facts, omittedFactCount: failed.length - facts.length };
}

// ---------------------------------------------------------------------------
// Authorisation summary

export interface AuthorizationSummary {
  policy: AuthorizationPolicy;
  accounting: { readStatus: 'succeeded'; activeGrantCount: number; spent: number; remaining: number; currency: string } | { readStatus: 'unavailable' };
  activeGrantScopes?: Row[];
  omittedActiveGrantScopeCount?: number;
  pendingConfirmations:
    | { readStatus: 'succeeded'; awaitingCount: number; omittedActionCount?: number; actions: Row[] }
    | { readStatus: 'unavailable' };
}

export interface AuthorizationSources {
  settings: () => PolicySettings;
  listGrants(projectId: string, threadId: string): Promise<AuthorizationGrant[]>;
  listProjectUsages(projectId: string): Promise<AuthorizationUsage[]>;
  listAwaiting(projectId: string, threadId: string): Promise<VNextPendingAction[]>;
  now: () => number;
}

export async function authorization_summary(sources: AuthorizationSources, projectId: string, threadId: string): Promise<AuthorizationSummary> {
  const policy = authorization_policy_from_settings(sources.settings());
  let grants: AuthorizationGrant[];
  let usages: AuthorizationUsage[];
  try {
    [grants, usages] = await Promise.all([sources.listGrants(projectId, threadId), sources.listProjectUsages(projectId)]);
  } catch {
    // unreadable is reported as unavailable
    return { policy, accounting: { readStatus: 'unavailable' }, pendingConfirmations: { readStatus: 'unavailable' } };
  }
  const { active, spent, remaining, currency } = active_grant_accounting(grants, usages, sources.now());
  const summary: AuthorizationSummary = {
    policy,
    accounting: { readStatus: 'succeeded', activeGrantCount: active.length, spent, remaining, currency },
    pendingConfirmations: { readStatus: 'unavailable' },
  };
  summary.activeGrantScopes = active.slice(0, kContextBudget.grantScopes).map((grant) => {
    const scope: Row = { scope: grant.scope, targetCount: grant.targetVersions.length, actionCount: grant.actionIds?.length ?? 0 };
    if (grant.batchId !== undefined) scope.batchId = grant.batchId;
    if (grant.taskId !== undefined) scope.taskId = grant.taskId;
    if (grant.expiresAt !== undefined) scope.expiresAt = grant.expiresAt;
    return scope;
  });
  if (active.length > kContextBudget.grantScopes) summary.omittedActiveGrantScopeCount = active.length - kContextBudget.grantScopes;
  try {
    const awaiting = await sources.listAwaiting(projectId, threadId);
    const listed = awaiting.filter((action) => isRecord(action.confirmationSummary)).slice(0, kContextBudget.pendingConfirmations);
    const actions = listed.map((action) => {
      const summaryRow = row(action.confirmationSummary);
      const entry: Row = { actionId: action.actionId, operation: summaryRow.operation, toolId: summaryRow.toolId, quote: summaryRow.quote };
      if (typeof summaryRow.targetId === 'string') entry.targetId = summaryRow.targetId;
      const quantity = list(summaryRow.parameters).map(row).find((p) => p.key === 'quantity');
      if (quantity) entry.quantity = quantity.value;
      return entry;
    });
    const confirmations: AuthorizationSummary['pendingConfirmations'] = { readStatus: 'succeeded', awaitingCount: awaiting.length, actions };
    if (actions.length < awaiting.length) confirmations.omittedActionCount = awaiting.length - actions.length;
    summary.pendingConfirmations = confirmations;
  } catch {
    // Only this part is unavailable.
  }
  return summary;
}

// ---------------------------------------------------------------------------
// Perception

export interface SelectedObject {
  objectId: string;
  title: string;
  type: string;
  version: string;
  lockedFields: string[];
  content?: Row;
  contentCharacters?: number;
  contentOmittedReason?: 'budget-exceeded';
}

export function selected_objects(selection: readonly FactPacket[]): SelectedObject[] {
  return selection
    .filter((fact) => fact.scopeKind === 'zezaze' && fact.reference !== factReferences.selection)
    .map((fact) => {
      const value = row(fact.value);
      const object: SelectedObject = {
        objectId: fact.reference,
        title: text(value.title) || fact.reference,
        type: text(value.type),
        version: fact.version ?? '',
        lockedFields: texts(value.lockedFields),
      };
      const content = row(value.content);
      const characters = JSON.stringify(content).length;
      if (characters <= kContextBudget.objectBodyCharacters) object.content = content;
      else {
        object.contentCharacters = characters;
        object.contentOmittedReason = 'budget-exceeded';
      }
      return object;
    });
}

export interface OpportunityCard {
  id: string;
  kind: string;
  subjectObjectId: string;
  knowledgeReferences: string[];
  omittedKnowledgeReferenceCount: number;
  professionalSkillIds: string[];
  omittedProfessionalSkillIdCount: number;
  readEntrypoints: string[];
}

export function select_opportunity_cards(catalog: unknown, selectedIds: ReadonlySet<string>): { cards: OpportunityCard[]; omitted: number } {
  const matching = list(row(catalog).opportunities)
    .map(row)
    .filter((opportunity) => {
      const subject = text(row(opportunity.subject).objectId);
      const prerequisites = list(opportunity.prerequisites).map((p) => text(row(p).objectId));
      return selectedIds.has(subject) || prerequisites.some((id) => selectedIds.has(id));
    })
    .map((opportunity): OpportunityCard => {
      const knowledge = texts(opportunity.relatedKnowledgeIds);
      const skills = texts(opportunity.relatedSkillIds);
      return {
        id: text(opportunity.id),
        kind: text(opportunity.kind),
        subjectObjectId: text(row(opportunity.subject).objectId),
        knowledgeReferences: knowledge.slice(0, kContextBudget.cardReferences),
        omittedKnowledgeReferenceCount: Math.max(0, knowledge.length - kContextBudget.cardReferences),
        professionalSkillIds: skills.slice(0, kContextBudget.cardReferences),
        omittedProfessionalSkillIdCount: Math.max(0, skills.length - kContextBudget.cardReferences),
        readEntrypoints: texts(opportunity.readEntrypoints),
      };
    })
    .sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  return { cards: matching.slice(0, kContextBudget.opportunityCards), omitted: Math.max(0, matching.length - kContextBudget.opportunityCards) };
}

export interface DirectoryObject {
  objectId: string;
  title: string;
  type: string;
  typeLabel?: string;
  version: string;
  selected: boolean;
  generationStatus?: string;
}

function directoryObjects(directory: Row): DirectoryObject[] {
  return list(directory.objects)
    .map(row)
    .map((entry) => {
      const object: DirectoryObject = {
        objectId: text(entry.objectId),
        title: text(entry.title),
        type: text(entry.type),
        typeLabel: text(entry.typeLabel),
        version: text(entry.version),
        selected: entry.selected === true,
      };
      const status = row(entry.generationTask).status;
      if (typeof status === 'string') object.generationStatus = status;
      return object;
    });
}

const factOf = (facts: readonly FactPacket[], reference: string) => facts.find((fact) => fact.reference === reference);

export interface PerceptionInput {
  canonicalMessage: string;
  card: TaskNavigationCard;
  selection: readonly FactPacket[];
  current: readonly FactPacket[];
  authorization: AuthorizationSummary;
}

export function assemble_default_perception(input: PerceptionInput): Row {
  const objects = selected_objects(input.selection);
  const selectedIds = new Set(objects.map((o) => o.objectId));
  const selectionValue = row(factOf(input.selection, factReferences.selection)?.value);
  const map = row(factOf(input.current, factReferences.projectMap)?.value);
  const relationships = list(map.relationships)
    .map(row)
    .filter((r) => selectedIds.has(text(r.sourceNodeId)) || selectedIds.has(text(r.targetNodeId)))
    .map((r) => ({ sourceNodeId: text(r.sourceNodeId), targetNodeId: text(r.targetNodeId), role: text(r.role), lifecycle: text(r.lifecycle), health: text(r.health) }));
  const { cards, omitted } = select_opportunity_cards(factOf(input.current, factReferences.semanticCatalog)?.value, selectedIds);
  const directory = row(factOf(input.current, factReferences.directory)?.value);
  const listed = directoryObjects(directory);
  const perception = {
    kind: 'main-brain-default-perception',
    schemaVersion: 1,
    canonicalUserMessage: input.canonicalMessage,
    taskNavigationCard: input.card,
    selectedOneHop: {
      selectedCount: typeof selectionValue.selectedCount === 'number' ? selectionValue.selectedCount : objects.length,
      objects,
      relationships,
      opportunityCards: cards,
      omittedOpportunityCardCount: omitted,
    },
    zezazeDirectory: { objectCount: typeof directory.objectCount === 'number' ? directory.objectCount : listed.length, objects: listed },
    authorization: input.authorization,
    stablePrinciples,
  };
  const limit = kContextBudget.limitCharacters;
  const uncompressed = JSON.stringify(perception).length;
  let measured = uncompressed;
  let compression: 'compact-preserve-index' | 'none' = 'none';
  if (uncompressed > limit) {
    compression = 'compact-preserve-index';
    for (const object of objects) object.title = shorten_title(object.title);
    for (const object of listed) {
      object.title = shorten_title(object.title);
      delete object.typeLabel;
    }
    measured = JSON.stringify(perception).length;
  }
  return {
    ...perception,
    budget: { measuredFactCharacters: measured, uncompressedFactCharacters: uncompressed, limitCharacters: limit, status: measured <= limit ? 'within-budget' : 'over-budget', compression },
  };
}

const onDemandSources = ['professional-knowledge', 'professional-skill', 'project-memory'].map((source) => ({
  source,
  access: 'main-brain-tool-only',
  canAuthorizeZezazeOrExternalWrite: false,
}));

export function assemble_default_context(perception: Row, recentFailures: RecentFailures): Row {
  return { kind: 'main-brain-context-assembly', schemaVersion: 1, perception, recentFailures, onDemandSources, decisionAuthority: 'main-brain' };
}

// ---------------------------------------------------------------------------
// Fact readers behind the read tools

export function on_demand_fact_descriptor(source: string, time: number, scopes: string[], replacements: string[]): Row {
  const iso = new Date(time).toISOString();
  return {
    schemaVersion: 1,
    factClass: 'real-time-fact',
    source,
    version: `observed:${iso}`,
    verifiedAt: iso,
    freshness: 'on-demand',
    applicableScopes: scopes,
    status: 'active',
    replacementReferences: replacements,
  };
}

/** The trimmed ids without repeats; anything else than a list of non-blank texts fails. */
export function read_fact_id_list(args: unknown, key: string): string[] {
  const value = isRecord(args) ? args[key] : undefined;
  if (!Array.isArray(value) || !value.every((v) => typeof v === 'string' && v.trim() !== '')) {
    throw new Error(`main-brain-fact-arguments-invalid:${key}`);
  }
  return [...new Set((value as string[]).map((v) => v.trim()))];
}

export function directory_answer(current: readonly FactPacket[]): Row {
  const fact = factOf(current, factReferences.directory);
  if (!fact) return { readStatus: 'unavailable' };
  const version = fact.version === undefined ? 'unavailable' : `zezaze:${fact.version.split(':')[1] ?? ''}`;
  return { ...row(fact.value), zezazeVersion: version };
}

export function delivery_audit_answer(current: readonly FactPacket[], projectId: string, now: number): Row {
  const fact = factOf(current, factReferences.deliveryAudit);
  if (!fact || !isRecord(fact.value)) return { readStatus: 'unavailable', source: 'zezaze-delivery-audit' };
  return {
    ...fact.value,
    observedAt: fact.observedAt,
    descriptor: on_demand_fact_descriptor('zezaze-delivery-audit', now, [`project:${projectId}`, 'zezaze-delivery-audit'], ['read-canvas-delivery-audit-again']),
  };
}

export function catalog_answer(current: readonly FactPacket[], reference: string): Row {
  const fact = factOf(current, reference);
  return fact && isRecord(fact.value) ? fact.value : { readStatus: 'unavailable' };
}

export function objects_answer(current: readonly FactPacket[], ids: readonly string[]): Row {
  return {
    objects: ids.map((id) => {
      const fact = factOf(current, id);
      return fact ? { id, version: fact.version, value: fact.value } : { id, status: 'not-found' };
    }),
  };
}

export function external_receipts_answer(receipts: readonly ExternalReceipt[], threadId: string, now: number): Row {
  return {
    source: 'external-generation-receipts',
    observedAt: now,
    descriptor: on_demand_fact_descriptor('external-generation-receipts', now, ['external-generation-receipts', `task-thread:${threadId}`], [
      'read-external-generation-receipts-again',
    ]),
    receipts: receipts.map((r) => ({
      receiptId: r.receiptId,
      actionId: r.actionId,
      targetId: r.targetId,
      providerId: r.providerId,
      status: r.status,
      issue: r.issue,
      settlement: r.settlement,
      observedAt: r.observedAt,
    })),
  };
}

// ---------------------------------------------------------------------------
// Media evidence

type Modality = 'image' | 'video' | 'music' | 'tts';

const modalityOfKind: Record<string, Modality> = {
  'image-result': 'image',
  'image-draft': 'image',
  'storyboard-draft': 'image',
  'storyboard-frame-sheet': 'image',
  'video-result': 'video',
  'video-draft': 'video',
  'music-result': 'music',
  'music-draft': 'music',
  'tts-result': 'tts',
  'tts-draft': 'tts',
};

function modalityOf(content: Row): Modality | undefined {
  if (content.kind === 'uploaded-media') return content.mediaType === 'video' || content.mediaType === 'audio' ? undefined : 'image';
  return modalityOfKind[text(content.kind)];
}

export interface MediaEvidencePorts {
  /** Evenly spaced JPEG frames of a video, as data URLs with their times. */
  sampleFrames?(videoUrl: string, count: number): Promise<{ timeSeconds: number; dataUrl: string }[]>;
  /** A local source as a data URL. */
  loadImage?(source: string): Promise<string>;
}

export type EvidencePart = { type: 'text'; text: string } | { type: 'image_url'; image_url: { url: string } };

export interface ObservedObject {
  objectId: string;
  sourceVersion: string;
  modality: Modality;
  availableParts: string[];
  sampledVideoTimesSeconds?: number[];
}

/**
 * Images and frames of the facts, at most six in all. Audio is neither fetched
 * nor listed: no audio can reach the model here, and listing a file that was
 * never sent would claim evidence the model does not have.
 */
export async function read_media_evidence(facts: readonly FactPacket[], ports: MediaEvidencePorts): Promise<{ objects: ObservedObject[]; parts: EvidencePart[] }> {
  let images = 0;
  const objects: ObservedObject[] = [];
  const parts: EvidencePart[] = [];
  const room = () => kContextBudget.observationImages - images;
  const addImage = (marker: string, url: string) => {
    parts.push({ type: 'text', text: marker }, { type: 'image_url', image_url: { url } });
    images += 1;
  };
  for (const fact of facts) {
    const content = row(row(fact.value).content);
    if (fact.scopeKind !== 'zezaze' || fact.version === undefined || !isRecord(row(fact.value).content)) continue;
    const modality = modalityOf(content);
    if (!modality) continue;
    const observed: ObservedObject = { objectId: fact.reference, sourceVersion: fact.version, modality, availableParts: ['metadata'] };
    const videoUrl = text(content.videoUrl).trim();
    if (modality === 'video' && videoUrl !== '' && room() > 0 && ports.sampleFrames) {
      try {
        const frames = (await ports.sampleFrames(videoUrl, Math.min(kContextBudget.framesPerVideo, room()))).slice(0, room());
        for (const frame of frames) {
          addImage(`MEDIA_EVIDENCE objectId=${fact.reference} part=sample-frame timestampSeconds=${frame.timeSeconds}`, frame.dataUrl);
        }
        if (frames.length > 0) {
          observed.availableParts.push('sample-frame');
          observed.sampledVideoTimesSeconds = frames.map((f) => f.timeSeconds);
        }
      } catch {
        // A video that cannot be sampled still has its other parts.
      }
    }
    const sources: [string, string][] = [];
    if (modality === 'image') {
      if (text(content.imageUrl).trim() !== '') sources.push(['full-image', text(content.imageUrl)]);
      else if (text(content.previewImageUrl).trim() !== '') sources.push(['preview-image', text(content.previewImageUrl)]);
    } else if (modality === 'video') {
      sources.push(['first-frame', text(content.firstFrameImageUrl)], ['last-frame', text(content.lastFrameImageUrl)], ['preview-image', text(content.thumbnailUrl)]);
    }
    const seen = new Set<string>();
    for (const [part, source] of sources) {
      const trimmed = source.trim();
      if (trimmed === '' || seen.has(trimmed) || room() <= 0) continue;
      seen.add(trimmed);
      try {
        const url = /^(https?:|data:)/.test(trimmed) ? trimmed : ports.loadImage ? await ports.loadImage(trimmed) : '';
        if (url.trim() === '') continue;
        addImage(`MEDIA_EVIDENCE objectId=${fact.reference} part=${part}`, url);
        observed.availableParts.push(part);
      } catch {
        // One unreadable image does not spoil the observation.
      }
    }
    objects.push(observed);
  }
  return { objects, parts };
}
