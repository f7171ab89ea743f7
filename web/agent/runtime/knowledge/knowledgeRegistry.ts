// The register the agent's knowledge responsibility may read: fifteen built-in
// knowledge sources (rules, registries generated from the node, tool, model and
// skill registries, structure rules and seven craft guides), the capability
// card catalogue they are made from, and the per-turn selection that allows two
// knowledge and two skill packages, a second one only with a stated reason.
import { listChatModels, listImageModels, listMusicModels, listTtsModels, listVideoModels } from '../../../generation';
import { fnv1aHex } from '../../../shell/text/fnv1a';
import { toolCatalogue } from '../../../tools';
import { allowedRoles, catalogue } from '../../../zezaze';
import { modelCapabilityArchive, modelProfileCatalog as generationModelProfiles, type ModelCapabilityArchive, type ModelProfile as GenerationModelProfile } from './modelProfiles';
import { professionalGuides } from './professionalGuides';
import { isRecord } from '../records/recordChecks';
import { zezazeSemanticCapabilities } from '../hands/handRegistry';
import { builtInSkills, type ProfessionalSkillPackage } from './skills';

export type KnowledgeCategory = 'product-rule' | 'product-capability' | 'provider-capability' | 'professional-guidance';

export interface KnowledgeDescriptor {
  schemaVersion: 1;
  factClass: 'professional-reference' | 'real-time-fact' | 'product-fact';
  source: string;
  version: string;
  verifiedAt: string;
  freshness: 'on-demand' | 'stable';
  applicableScopes: string[];
  status: 'active';
  replacementReferences: string[];
}

export interface KnowledgeSource {
  reference: string;
  title: string;
  description: string;
  category: KnowledgeCategory;
  applicableScopes: string[];
  updatedAt: string;
  status: 'active';
  tags: string[];
  content: string;
  source: string;
  conflictsWith: string[];
  contentHash: string;
  version: string;
  descriptor: KnowledgeDescriptor;
}

export interface CapabilityCard {
  id: string;
  kind: string;
  title: string;
  description: string;
  availability: 'enabled' | 'conditional' | 'draft-only';
  access: 'agent-action' | 'agent-advisory' | 'human-only' | 'unavailable';
  risk: 'low' | 'high';
  tags: string[];
  inputContract: string[];
  outputContract: string[];
  source: string;
  version?: string;
}

export const guidanceSelectionLimits = { maximumKnowledgePackages: 2, maximumSkillPackages: 2 } as const;

/** "fnv1a-" and the unpadded hash of the text's UTF-16 units. */
export const knowledge_content_hash = (content: string) => `fnv1a-${fnv1aHex(content)}`;

// ---------------------------------------------------------------------------
// The capability card catalogue

export const taskToolNames = [
  'read-canvas',
  'read-node-details',
  'read-selection',
  'create-document',
  'convert-document',
  'read-document',
  'update-document',
  'approve-document',
  'create-production-table',
  'read-production-table',
  'update-production-table',
  'approve-production-table',
  'migrate-production-reference',
  'create-storyboard-draft',
  'create-note',
  'create-group',
  'create-image-node',
  'create-video-node',
  'create-music-node',
  'create-tts-node',
  'update-node',
  'connect-nodes',
  'layout-nodes',
  'duplicate-node',
  'delete-nodes',
  'run-image-node',
  'run-video-node',
  'run-music-node',
  'run-tts-node',
  'cancel-image-node',
  'cancel-video-node',
  'cancel-music-node',
  'cancel-tts-node',
  'set-continuity-standard',
  'set-review-disposition',
  'review-results',
] as const;

const storyboardTableTags = ['storyboard', 'table', 'shot', '分镜', '表格', '镜头'];
export const taskToolTags: Readonly<Record<string, readonly string[]>> = {
  'create-storyboard-draft': ['storyboard', 'preview', 'shot', '分镜草图', '预演', '镜头'],
  'create-document': ['document', 'brief', 'script', 'writing', '文件', '简报', '剧本'],
  'update-document': ['document', 'writing', '文件', '剧本'],
  'create-production-table': storyboardTableTags,
  'update-production-table': storyboardTableTags,
  'migrate-production-reference': ['reference', 'revision', 'migration', '引用', '版本', '迁移'],
  'create-image-node': ['image', 'picture', 'visual', '图片', '生图', '海报'],
  'create-video-node': ['video', 'motion', '视频', '动画', '镜头'],
  'create-music-node': ['music', 'audio', '音乐', '配乐', '音频'],
  'create-tts-node': ['voice', 'narration', 'audio', '配音', '旁白', '声音'],
  'review-results': ['review', 'quality', 'check', '检阅', '质检', '检查'],
  'set-continuity-standard': ['continuity', 'standard', 'character', 'scene', 'style', '连续性', '标准'],
  'set-review-disposition': ['review', 'keep', 'reject', 'rework', '检阅', '保留', '淘汰', '复核', '修改'],
  'read-canvas': ['canvas', 'context', '画布', '查看'],
  'read-node-details': ['canvas', 'node', '画布', '节点'],
  'connect-nodes': ['connect', 'relationship', '连接', '关系'],
  'delete-nodes': ['delete', 'remove', '删除'],
};

const highRiskTaskTools = new Set(['update-node', 'set-continuity-standard']);

function taskToolCard(name: string): CapabilityCard {
  return {
    id: `task-tool:${name}`,
    kind: 'task-tool',
    title: name.replace(/[-.:]/g, ' '),
    description: 'Registered task-runtime action.',
    availability: 'enabled',
    access: 'agent-action',
    risk: name.startsWith('run-') || name.startsWith('delete-') || highRiskTaskTools.has(name) ? 'high' : 'low',
    tags: [...(taskToolTags[name] ?? name.split('-'))],
    inputContract: ['validated task input'],
    outputContract: ['task artifact or canvas mutation'],
    source: 'task-tool-registry',
  };
}

const agentCreatableNodeTypes = new Set([
  'textNode',
  'creativeScriptNode',
  'storyboardWorkbenchNode',
  'groupNode',
  'imageNode',
  'videoGenNode',
  'musicGenNode',
  'ttsGenNode',
]);

function nodeCards(): CapabilityCard[] {
  return catalogue.map((definition) => {
    const type = definition.type as string;
    const category = definition.menuCategory ?? 'internal';
    return {
      id: `node:${type}`,
      kind: 'node',
      title: type,
      description: `Vurevo node (${category}).`,
      availability: 'enabled',
      access: agentCreatableNodeTypes.has(type) ? 'agent-action' : 'human-only',
      risk: definition.menuCategory === 'generate' ? 'high' : 'low',
      tags: [type, category],
      inputContract: definition.capabilities.promptInput ? ['prompt'] : [],
      outputContract: ['versioned canvas node'],
      source: 'node-registry',
    };
  });
}

function manualToolCards(): CapabilityCard[] {
  return toolCatalogue.map((tool) => ({
    id: `manual-tool:${tool.type}`,
    kind: 'manual-tool',
    title: tool.type,
    description: 'Registered canvas editing tool; not callable by the task agent yet.',
    availability: 'enabled',
    access: 'human-only',
    risk: 'low',
    tags: [tool.type, tool.sourceKind ?? 'image'],
    inputContract: [tool.sourceKind ?? 'image', ...tool.fields.map((field) => field.key)],
    outputContract: ['derived canvas result'],
    source: 'zezaze-tool-registry',
  }));
}

function skillCard(skill: ProfessionalSkillPackage): CapabilityCard {
  const { manifest } = skill;
  return {
    id: `skill:${manifest.id}`,
    kind: 'skill',
    title: manifest.title,
    description: manifest.description,
    availability: skill.reviewStatus === 'published' ? 'enabled' : 'draft-only',
    access: 'agent-advisory',
    risk: manifest.risk === 'high' ? 'high' : 'low',
    tags: [manifest.layer, ...manifest.applicability, manifest.id],
    inputContract: [...manifest.inputContract],
    outputContract: [...manifest.outputContract],
    source: manifest.source ?? 'builtin',
    version: manifest.version,
  };
}

interface RegisteredModel {
  id: string;
  displayName: string;
  description: string;
  mediaType: string;
  providerId: string;
}

function registeredModels(): RegisteredModel[] {
  return [...listChatModels(), ...listImageModels(), ...listVideoModels(), ...listMusicModels(), ...listTtsModels()].map((model) => ({
    id: model.id,
    displayName: model.displayName,
    description: model.description,
    mediaType: model.mediaType,
    providerId: model.providerId,
  }));
}

/** One card per registered chat and media model, judged by the archive. */
export function build_model_capability_cards(
  archive: ModelCapabilityArchive = modelCapabilityArchive(),
  profiles: readonly GenerationModelProfile[] = generationModelProfiles(),
  models: readonly RegisteredModel[] = registeredModels(),
): CapabilityCard[] {
  const archived = new Map(archive.entries.map((entry) => [entry.id, entry]));
  const profileOf = new Map(profiles.map((profile) => [profile.id, profile]));
  return models.map((model) => {
    const chat = model.mediaType === 'chat';
    const entry = archived.get(model.id);
    const profile = profileOf.get(model.id);
    const base = profile && profile.constraints.length > 0 ? profile.constraints.join(' ') : model.description.trim() || `${model.mediaType} model`;
    const status = entry ? ` Archive status: ${entry.verification}; ${entry.recommendationEligible ? 'eligible for recommendation' : 'review only'}.` : '';
    const usable = !entry || entry.recommendationEligible;
    const draftFields = profile && profile.draftFields.length > 0 ? profile.draftFields : ['registered generation draft'];
    return {
      id: `model:${model.id}`,
      kind: 'model',
      title: model.displayName,
      description: base + status,
      availability: usable ? 'enabled' : 'conditional',
      access: usable ? 'agent-action' : 'unavailable',
      risk: chat ? 'low' : 'high',
      tags: [model.mediaType, model.providerId],
      inputContract: chat ? ['messages'] : [...draftFields, ...(entry?.parameters ?? []).filter((p) => p.required).map((p) => p.name)],
      outputContract: chat ? ['assistant response'] : [`${model.mediaType} result`],
      source: entry ? 'model-capability-archive + model-registry' : 'model-registry',
    };
  });
}

const fixed = (
  id: string,
  kind: string,
  title: string,
  description: string,
  availability: CapabilityCard['availability'],
  access: CapabilityCard['access'],
  tags: string[],
  inputContract: string[],
  outputContract: string[],
  source: string,
): CapabilityCard => ({ id, kind, title, description, availability, access, risk: 'low', tags, inputContract, outputContract, source });

const fixedCards: readonly CapabilityCard[] = [
  fixed('perception:canvas-structure', 'perception', 'Vurevo structure', 'Reads node identities, connections, positions, and observable statuses.', 'enabled', 'agent-advisory',
    ['canvas', 'node', 'structure'], ['active project'], ['structured canvas summary'], 'task-canvas-service'),
  fixed('perception:formal-content', 'perception', 'Formal document and table content', 'Reads versioned creative documents and production tables.', 'enabled', 'agent-advisory',
    ['document', 'table', 'brief', 'storyboard'], ['document or table node'], ['structured revision content'], 'task-canvas-service'),
  fixed('perception:media-semantics', 'perception', 'Media semantic understanding', 'Available only when a selected analysis model explicitly supports the supplied media type.', 'conditional', 'agent-advisory',
    ['image', 'video', 'audio', 'analysis'], ['supported media and model'], ['evidence-backed observations'], 'model-capability-check'),
  fixed('evaluation:result.review', 'evaluation', 'Result review', 'Produces evidence-based review findings; it does not regenerate automatically.', 'enabled', 'agent-advisory',
    ['review', 'quality', 'result'], ['zezaze results'], ['review findings'], 'agent-capability-registry'),
  fixed('connector:github-skill-draft', 'connector', 'GitHub Skill Draft Import', 'Reads pinned GitHub Markdown into an inert review draft. Scripts and dependencies are never executed.', 'draft-only', 'human-only',
    ['github', 'skill', 'reference'], ['GitHub URL', 'commit revision', 'license'], ['review-only skill draft'], 'github-skill-import-service'),
];

export const agentWorkflows = [
  { id: 'idea-to-brief', title: '想法整理为创作要求', description: '将已讨论的创作目标整理为可编辑、可确认的文稿。', applicability: ['创作想法', '项目开端', 'brief'] },
  {
    id: 'document-to-production-table',
    title: '镜头内容放入分镜工作台',
    description: '把已确认的镜头内容按稳定镜头对应放入分镜工作台，不直接开始图片或视频制作。',
    applicability: ['分镜', '镜头', '制作计划', 'table'],
  },
  {
    id: 'draft-to-reviewed-media',
    title: '生成草稿到可追溯检阅',
    description: '创建并确认媒体草稿，随后追踪外部结果并以证据化检阅收束。',
    applicability: ['图片', '视频', '音乐', '配音', '媒体草稿'],
  },
  {
    id: 'review-to-editing-handoff',
    title: '检阅结果整理为剪辑交接包',
    description: '根据已存在的镜头、素材和检阅事实创建交接文件，不执行新的媒体生成。',
    applicability: ['交接', '剪辑', '交付', '后期'],
  },
].map((workflow) => ({ ...workflow, version: '1.0.0' }));

const workflowCard = (workflow: (typeof agentWorkflows)[number]): CapabilityCard => ({
  id: `workflow:${workflow.id}`,
  kind: 'workflow',
  title: workflow.title,
  description: workflow.description,
  availability: 'enabled',
  access: 'agent-advisory',
  risk: 'low',
  tags: [...workflow.applicability, workflow.id],
  inputContract: ['current project context', 'user goal'],
  outputContract: ['optional action organization strategy'],
  source: 'agent-workflow-registry',
  version: workflow.version,
});

export function build_capability_card_catalog(): { version: 'v1'; cards: CapabilityCard[] } {
  return {
    version: 'v1',
    cards: [
      ...taskToolNames.map(taskToolCard),
      ...nodeCards(),
      ...manualToolCards(),
      ...builtInSkills.map(skillCard),
      ...build_model_capability_cards(),
      ...fixedCards,
      ...agentWorkflows.map(workflowCard),
    ],
  };
}

// ---------------------------------------------------------------------------
// The knowledge sources

const projectRules = [
  'Strategy and expression may use ordinary model knowledge when it is enough, but the knowledge responsibility retrieves only registered or approved resources.',
  'Never claim a creation, update, deletion, external submission, cost or completion without a real system receipt.',
  'An update request must never silently become a replacement creation; the one exception is revising a prompt text node that a generation node already uses, which goes through "zezaze.generation-prompt.revise": it clones the prompt node and turns the old one into a preview, so that the old prompt stays reproducible.',
  'Ask the user only when a missing choice would materially change the result; otherwise continue with stated assumptions.',
  'Confirmation is for destructive, paid, irreversible or important creative decisions and is no excuse to block safe work.',
  'Every user-visible statement must match the current verified state and the current interface language.',
];

const structureRules = [
  'Creative documents stay editable and versioned, and revisions keep user-authored fields and explicit locks.',
  'A storyboard workbench holds ordered shots, and a bounded revision changes only the requested shots and fields.',
  'A shot may describe its beat, place, subjects, action, camera, duration, dialogue or sound, continuity and generation needs.',
  'Continuity review checks screen direction, action, space, time, character state, sound and emotional progression.',
  'A production table or draft is not generated media; media submission is a separate action with its own confirmation, cost and receipt.',
];

const recommendationRule =
  'Recommend only profiles marked recommendation-eligible. Compare every eligible candidate of the requested media type and never leave out a cheaper eligible one without a reason specific to the request. Prefer current platform facts over registered estimates. Do not infer quality from a model name, a "Pro" label, resolution or price; state subjective quality that has not been verified as unknown. Prices may span several channels chosen at submission, so report the applicable range or the uncertainty, never one fixed price. While current platform facts are "unavailable", say that the current price and availability are unavailable instead of presenting estimates as prices.';

const withoutTags = ({ tags: _tags, ...card }: CapabilityCard) => card;
const cardsOf = (cards: readonly CapabilityCard[], kinds: readonly string[]) =>
  JSON.stringify({ schemaVersion: 1, cards: cards.filter((c) => kinds.includes(c.kind)).sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)).map(withoutTags) });

function nodeCombinations() {
  const types = catalogue.map((d) => d.type as string).sort();
  const combinations: { sourceType: string; targetType: string; roles: string[] }[] = [];
  for (const sourceType of types) {
    for (const targetType of types) {
      const roles = allowedRoles(sourceType, targetType);
      if (roles.length > 0) combinations.push({ sourceType, targetType, roles });
    }
  }
  return combinations;
}

const byMediaThenId = (a: GenerationModelProfile, b: GenerationModelProfile) =>
  a.media < b.media ? -1 : a.media > b.media ? 1 : a.id < b.id ? -1 : a.id > b.id ? 1 : 0;

interface SourceDraft {
  reference: string;
  title: string;
  description: string;
  category: KnowledgeCategory;
  applicableScopes: string[];
  tags: string[];
  content: string;
  source: string;
  updatedAt?: string;
}

function knowledgeSource(draft: SourceDraft): KnowledgeSource {
  const contentHash = knowledge_content_hash(draft.content);
  const version = `v1:${contentHash}`;
  const updatedAt = draft.updatedAt ?? '2026-08-03';
  const factClass = draft.category === 'professional-guidance' ? 'professional-reference' : draft.category === 'provider-capability' ? 'real-time-fact' : 'product-fact';
  return {
    ...draft,
    updatedAt,
    status: 'active',
    conflictsWith: [],
    contentHash,
    version,
    descriptor: {
      schemaVersion: 1,
      factClass,
      source: draft.source,
      version,
      verifiedAt: updatedAt,
      freshness: factClass === 'real-time-fact' ? 'on-demand' : 'stable',
      applicableScopes: [...draft.applicableScopes],
      status: 'active',
      replacementReferences: [],
    },
  };
}

/** The fifteen sources, built afresh so generated contents follow the registries as they are now. */
export function list_knowledge_sources(): KnowledgeSource[] {
  const cards = build_capability_card_catalog().cards;
  const guides = professionalGuides.map((guide) =>
    knowledgeSource({
      reference: `knowledge:${guide.name}`,
      title: guide.title,
      description: guide.description,
      category: 'professional-guidance',
      applicableScopes: [...guide.scopes],
      tags: [...guide.tags],
      content: JSON.stringify({ schemaVersion: 1, principles: guide.principles, workingMethod: guide.workingMethod, qualityChecks: guide.qualityChecks, limits: guide.limits }),
      source: 'vellumora-internal-professional-guidance-2026-08',
    }),
  );
  return [
    knowledgeSource({
      reference: 'knowledge:project-agent-rules',
      title: 'Project agent rules',
      description: 'Current product rules for truthfulness, confirmation, editable results, and natural takeover.',
      category: 'product-rule',
      applicableScopes: ['all-agent-turns'],
      tags: ['agent', 'rules', 'truthfulness', 'confirmation', '项目规则', '真实性', '确认'],
      content: projectRules.join('\n'),
      source: 'multi-brain-architecture-and-project-rules',
    }),
    knowledgeSource({
      reference: 'knowledge:canvas-node-capabilities',
      title: 'Vurevo node capability registry',
      description: 'Registered node kinds, editable fields, connectivity, and creation availability.',
      category: 'product-capability',
      applicableScopes: ['zezaze-structure', 'node-creation', 'node-editing'],
      tags: ['node', 'canvas', 'registry', '节点', '画布', '能力'],
      content: cardsOf(cards, ['node']),
      source: 'registered-capability-catalog',
    }),
    knowledgeSource({
      reference: 'knowledge:canvas-semantic-capabilities',
      title: 'Vurevo semantic capability registry',
      description:
        'All registered canvas object roles, lifecycle contracts, relationship inputs and outputs, structural constraints and reliable-hand inventory.',
      category: 'product-capability',
      applicableScopes: ['zezaze-structure', 'zezaze-semantic-world', 'capability-availability'],
      tags: ['semantic', 'role', 'lifecycle', '语义', '角色', '生命周期'],
      content: JSON.stringify({ schemaVersion: 1, capabilities: zezazeSemanticCapabilities() }),
      source: 'zezaze-semantic-catalog-v1',
      updatedAt: '2026-08-15',
    }),
    knowledgeSource({
      reference: 'knowledge:canvas-node-combinations',
      title: 'Vurevo node combination registry',
      description: 'Lightweight registered facts describing which node types can work together and what each supported connection does.',
      category: 'product-capability',
      applicableScopes: ['zezaze-structure', 'node-relationship', 'workflow-layout'],
      tags: ['connection', 'relationship', 'workflow', '连接', '关系', '组合'],
      content: JSON.stringify({ schemaVersion: 1, combinations: nodeCombinations() }),
      source: 'node-registry-and-relationship-contracts',
    }),
    knowledgeSource({
      reference: 'knowledge:canvas-tool-capabilities',
      title: 'Vurevo and task tool capability registry',
      description: 'Registered read and action tools, input boundaries, output kinds, and risk levels.',
      category: 'product-capability',
      applicableScopes: ['zezaze-action', 'task-action', 'perception', 'evaluation', 'connector'],
      tags: ['tool', 'action', 'risk', '工具', '动作', '风险'],
      content: cardsOf(cards, ['task-tool', 'manual-tool', 'perception', 'evaluation', 'connector']),
      source: 'registered-capability-catalog',
    }),
    knowledgeSource({
      reference: 'knowledge:model-capabilities',
      title: 'Model capability registry',
      description: 'Registered chat and media model capabilities, constraints, and current recommendation eligibility.',
      category: 'provider-capability',
      applicableScopes: ['chat-model', 'image-input', 'video-input', 'audio-input'],
      tags: ['model', 'capability', 'recommendation', '模型', '能力', '推荐'],
      content: cardsOf(cards, ['model']),
      source: 'registered-capability-catalog',
    }),
    knowledgeSource({
      reference: 'knowledge:generation-model-profiles',
      title: 'Registered generation model profiles',
      description:
        'Exact registered model ids, parameters, speed, price examples, recommendation eligibility, prerequisites, constraints and prompt rules, for comparison, recommendation, draft creation and submission.',
      category: 'provider-capability',
      applicableScopes: ['image-generation', 'video-generation', 'music-generation', 'speech-generation'],
      tags: ['model', 'profile', 'price', 'generation', '模型', '价格', '生成'],
      content: JSON.stringify({
        schemaVersion: 1,
        recommendationRule,
        currentPlatformFactsStatus: 'unavailable',
        currentPlatformFactsObservedAt: null,
        unavailableReason: null,
        profiles: [...generationModelProfiles()].sort(byMediaThenId),
      }),
      source: 'registered-generation-model-profiles',
    }),
    knowledgeSource({
      reference: 'knowledge:document-and-storyboard-structure',
      title: 'Document and storyboard structure rules',
      description: 'Project-supported creative document, screenplay, shot, and production-table structures.',
      category: 'professional-guidance',
      applicableScopes: ['creative-document', 'screenplay', 'storyboard', 'production-table'],
      tags: ['document', 'storyboard', 'structure', '文档', '分镜', '结构'],
      content: structureRules.join('\n'),
      source: 'creative-document-and-production-table-contracts',
    }),
    ...guides,
  ];
}

// ---------------------------------------------------------------------------
// Guidance entries and the per-turn package selection

export type GuidanceEntry =
  | { kind: 'knowledge'; reference: string; source: KnowledgeSource }
  | { kind: 'skill'; reference: string; skill: ProfessionalSkillPackage };

/** Every active knowledge source, then every published, active skill. */
export function list_guidance_entries(skills: readonly ProfessionalSkillPackage[] = builtInSkills): GuidanceEntry[] {
  return [
    ...list_knowledge_sources()
      .filter((source) => source.status === 'active')
      .map((source) => ({ kind: 'knowledge' as const, reference: source.reference, source })),
    ...skills
      .filter((skill) => skill.reviewStatus === 'published' && skill.descriptor.status === 'active')
      .map((skill) => ({ kind: 'skill' as const, reference: `skill:${skill.manifest.id}`, skill })),
  ];
}

export function guidance_catalog_entry(entry: GuidanceEntry) {
  if (entry.kind === 'knowledge') {
    const { source } = entry;
    return {
      reference: entry.reference,
      kind: entry.kind,
      title: source.title,
      description: source.description,
      version: source.version,
      contentHash: source.contentHash,
      category: source.category,
      applicableScopes: [...source.applicableScopes],
    };
  }
  const { manifest } = entry.skill;
  return {
    reference: entry.reference,
    kind: entry.kind,
    title: manifest.title,
    description: manifest.description,
    version: manifest.version,
    contentHash: entry.skill.contentHash,
    category: 'professional-skill',
    applicableScopes: [...manifest.applicability],
  };
}

export function guidance_package(entry: GuidanceEntry) {
  if (entry.kind === 'knowledge') {
    const { source } = entry;
    return {
      reference: entry.reference,
      kind: entry.kind,
      title: source.title,
      version: source.version,
      contentHash: source.contentHash,
      source: source.source,
      category: source.category,
      applicableScopes: [...source.applicableScopes],
      descriptor: source.descriptor,
      content: source.content,
    };
  }
  const { skill } = entry;
  return {
    reference: entry.reference,
    kind: entry.kind,
    title: skill.manifest.title,
    version: skill.manifest.version,
    contentHash: skill.contentHash,
    source: skill.manifest.source,
    descriptor: skill.descriptor,
    consultationPolicy: skill.consultationPolicy,
    category: 'professional-skill',
    applicableScopes: [...skill.manifest.applicability],
    manifest: skill.manifest,
    instructions: skill.instructions,
    executableContract: skill.executableContract,
  };
}

const kGuidance = 'main-brain-professional-guidance';

/** The trimmed, non-repeating references of one list argument of a guidance tool. */
export function read_guidance_reference_list(args: unknown, key: string): string[] {
  const list = isRecord(args) ? args[key] : undefined;
  if (!Array.isArray(list) || list.length === 0 || !list.every((item) => typeof item === 'string' && item.trim() !== '')) {
    throw new Error(`${kGuidance}-invalid-arguments:${key}`);
  }
  const trimmed = (list as string[]).map((item) => item.trim());
  if (new Set(trimmed).size !== trimmed.length) throw new Error(`${kGuidance}-duplicate-reference:${key}`);
  return trimmed;
}

export interface GuidancePackageSelection {
  recordPackages(read: { knowledgeReferences: readonly string[]; skillIds: readonly string[]; secondPackageReason?: string }): void;
  hasKnowledgeReference(reference: string): boolean;
  hasSkillId(id: string): boolean;
  snapshot(): { knowledgeReferences: string[]; skillIds: string[]; additionalPackageReason?: string };
}

const nonBlank = (text: string | undefined): text is string => typeof text === 'string' && text.trim() !== '';

/** One turn's selection: at most two packages of each kind, the second only with a stated reason. */
export function create_guidance_package_selection(): GuidancePackageSelection {
  const knowledge = new Set<string>();
  const skills = new Set<string>();
  let reason: string | undefined;
  return {
    recordPackages({ knowledgeReferences, skillIds, secondPackageReason }) {
      const fresh = (read: Set<string>, asked: readonly string[]) => [...new Set(asked)].filter((item) => !read.has(item));
      const newKnowledge = fresh(knowledge, knowledgeReferences);
      const newSkills = fresh(skills, skillIds);
      if (knowledge.size + newKnowledge.length > guidanceSelectionLimits.maximumKnowledgePackages) {
        throw new Error(`${kGuidance}-knowledge-selection-limit-exceeded`);
      }
      if (skills.size + newSkills.length > guidanceSelectionLimits.maximumSkillPackages) throw new Error(`${kGuidance}-skill-selection-limit-exceeded`);
      const reachesSecond = (read: Set<string>, added: string[]) => added.length > 0 && read.size + added.length >= 2;
      const second = [reachesSecond(knowledge, newKnowledge), reachesSecond(skills, newSkills)];
      if (second.some(Boolean) && !nonBlank(secondPackageReason)) throw new Error(`${kGuidance}-second-package-reason-required`);
      if (secondPackageReason !== undefined && !second.some(Boolean)) throw new Error(`${kGuidance}-second-package-reason-unexpected`);
      for (const item of newKnowledge) knowledge.add(item);
      for (const item of newSkills) skills.add(item);
      if (nonBlank(secondPackageReason)) reason = secondPackageReason.trim();
    },
    hasKnowledgeReference: (reference) => knowledge.has(reference),
    hasSkillId: (id) => skills.has(id),
    snapshot: () => ({ knowledgeReferences: [...knowledge], skillIds: [...skills], ...(reason !== undefined ? { additionalPackageReason: reason } : {}) }),
  };
}
