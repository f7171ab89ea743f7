// Professional skill packages: advisory methods the agent may consult, never
// tools it runs. Eleven are built in, published and checked at start-up; a
// skill imported from a pinned GitHub Markdown file stays an inert draft for
// the panel's review area.
import { fnv1aHex } from '../../../shell/text/fnv1a';

export interface SkillManifest {
  id: string;
  version: string;
  title: string;
  description: string;
  layer: string;
  applicability: string[];
  inputContract: string[];
  outputContract: string[];
  allowedToolIds: string[];
  requiredContext: string[];
  qualityChecks: string[];
  risk: string;
  license: string;
  source?: 'builtin' | 'github-draft';
}

export interface SkillExecutableContract {
  minimumInput: { key: string; source: 'plan-goal' | 'zezaze-context' | 'step-input'; description: string }[];
  output: { kind: string; requiredFields: string[] };
  limitations: string[];
  forbiddenToolIds: string[];
  regressionCases: {
    id: string;
    title: string;
    planGoal: string;
    planSummary: string;
    contextKeys: string[];
    steps: { toolId: string; title: string; input: Record<string, unknown> }[];
    expectedSelectedSkillIds: string[];
    expectedOutput: Record<string, unknown>;
  }[];
}

export interface SkillDescriptor {
  schemaVersion: 1;
  factClass: 'professional-reference';
  source: string;
  version: string;
  verifiedAt: string;
  freshness: 'stable';
  applicableScopes: string[];
  status: 'active' | 'disabled';
  replacementReferences: string[];
}

export interface SkillConsultationPolicy {
  schemaVersion: 1;
  recommendedFactReads: string[];
  neverOverridesMainBrainDecision: true;
  fallbackSkillIds: string[];
  fallback: 'return-to-main-brain-with-missing-facts';
}

export interface ProfessionalSkillPackage {
  manifest: SkillManifest;
  instructions: string;
  contentHash: string;
  reviewStatus: 'published' | 'draft';
  descriptor: SkillDescriptor;
  consultationPolicy: SkillConsultationPolicy;
  executableContract?: SkillExecutableContract;
  sourceUrl?: string;
  sourceRevision?: string;
  importedAt: number;
}

const unique = (list: readonly string[]) => [...new Set(list)];

export function skillDescriptor(input: {
  manifest: SkillManifest;
  reviewStatus: 'published' | 'draft';
  verifiedAt: string;
  replacementReferences?: string[];
}): SkillDescriptor {
  return {
    schemaVersion: 1,
    factClass: 'professional-reference',
    source: input.manifest.source ?? 'builtin',
    version: input.manifest.version,
    verifiedAt: input.verifiedAt,
    freshness: 'stable',
    applicableScopes: [...input.manifest.applicability],
    status: input.reviewStatus === 'published' ? 'active' : 'disabled',
    replacementReferences: [...(input.replacementReferences ?? [])],
  };
}

export function skillConsultationPolicy(input: {
  manifest: SkillManifest;
  executableContract?: SkillExecutableContract;
  fallbackSkillIds?: string[];
}): SkillConsultationPolicy {
  const minimum = input.executableContract?.minimumInput ?? [];
  return {
    schemaVersion: 1,
    recommendedFactReads: unique(minimum.length > 0 ? minimum.map((m) => m.key) : input.manifest.requiredContext),
    neverOverridesMainBrainDecision: true,
    fallbackSkillIds: unique(input.fallbackSkillIds ?? []),
    fallback: 'return-to-main-brain-with-missing-facts',
  };
}

// The content hash is taken over JSON text with each record's keys in a fixed order.
const manifestKeys: (keyof SkillManifest)[] = [
  'id',
  'version',
  'title',
  'description',
  'layer',
  'applicability',
  'inputContract',
  'outputContract',
  'allowedToolIds',
  'requiredContext',
  'qualityChecks',
  'risk',
  'license',
  'source',
];
const ordered = <T extends object>(value: T, keys: readonly (keyof T)[]) => Object.fromEntries(keys.filter((k) => value[k] !== undefined).map((k) => [k, value[k]]));

function orderedContract(c: SkillExecutableContract) {
  return {
    minimumInput: c.minimumInput.map((m) => ({ key: m.key, source: m.source, description: m.description })),
    output: { kind: c.output.kind, requiredFields: c.output.requiredFields },
    limitations: c.limitations,
    forbiddenToolIds: c.forbiddenToolIds,
    regressionCases: c.regressionCases.map((r) => ({
      id: r.id,
      title: r.title,
      planGoal: r.planGoal,
      planSummary: r.planSummary,
      contextKeys: r.contextKeys,
      steps: r.steps.map((s) => ({ toolId: s.toolId, title: s.title, input: s.input })),
      expectedSelectedSkillIds: r.expectedSelectedSkillIds,
      expectedOutput: r.expectedOutput,
    })),
  };
}

export function skillContentHash(content: { manifest: SkillManifest; instructions: string; executableContract?: SkillExecutableContract }): string {
  const body: Record<string, unknown> = { manifest: ordered(content.manifest, manifestKeys), instructions: content.instructions };
  if (content.executableContract) body.executableContract = orderedContract(content.executableContract);
  return `fnv1a-${fnv1aHex(JSON.stringify(body))}`;
}

// ---------------------------------------------------------------------------
// The built-in skills

const runTools = ['run-image-node', 'run-video-node', 'run-music-node', 'run-tts-node'];
const documentTools = ['create-document', 'read-document', 'update-document', 'approve-document'];
const builtInVerifiedAt = '2026-08-15T00:00:00.000Z';

interface BuiltInSource {
  id: string;
  title: string;
  layer: string;
  risk: string;
  version: string;
  description: string;
  applicability: string[];
  inputContract: string[];
  outputContract: string[];
  requiredContext: string[];
  qualityChecks: string[];
  allowedToolIds: string[];
  fallbackSkillIds: string[];
  instructions: string;
  contract?: SkillExecutableContract;
}

const input = (key: string, source: 'plan-goal' | 'zezaze-context' | 'step-input', description: string) => ({ key, source, description });
const regression = (
  id: string,
  title: string,
  planGoal: string,
  planSummary: string,
  contextKeys: string[],
  step: [string, string, Record<string, unknown>],
  expectedSelectedSkillIds: string[],
  expectedOutput: Record<string, unknown>,
) => ({ id, title, planGoal, planSummary, contextKeys, steps: [{ toolId: step[0], title: step[1], input: step[2] }], expectedSelectedSkillIds, expectedOutput });

const builtInSources: BuiltInSource[] = [
  {
    id: 'creative-brief',
    title: '创意简报导演',
    layer: 'director',
    risk: 'low',
    version: '2.0.0',
    description: '将想法整理为可确认、可追溯的创作简报。',
    applicability: ['创意开发', '影视', '广告', '角色项目'],
    inputContract: ['创作想法'],
    outputContract: ['创作简报', '验收标准'],
    requiredContext: ['项目目标'],
    qualityChecks: ['目标可检验', '边界明确'],
    allowedToolIds: documentTools,
    fallbackSkillIds: [],
    instructions: '把创意转为正式创作简报，记录故事前提、受众、交付目标、限制条件与待确认问题。不要自行提交付费生成。',
    contract: {
      minimumInput: [input('goal', 'plan-goal', '用户希望沉淀的创作目标。')],
      output: { kind: 'creative-document', requiredFields: ['documentKind', 'title', 'sections', 'acceptanceCriteria'] },
      limitations: ['不替用户补写未确认的关键事实。', '不提交任何付费媒体生成。'],
      forbiddenToolIds: runTools,
      regressionCases: [
        regression(
          'creative-brief/minimum-idea',
          '把一句创作想法整理成可编辑简报',
          '把雨夜候车机器人的想法整理成创作简报。',
          '只创建可编辑简报，不生成媒体。',
          [],
          ['create-document', '创建创作要求', { documentKind: 'creative-brief' }],
          ['creative-brief'],
          { documentKind: 'creative-brief', title: '雨夜候车机器人', sections: [], acceptanceCriteria: [] },
        ),
      ],
    },
  },
  {
    id: 'screenwriter',
    title: '编剧',
    layer: 'director',
    risk: 'low',
    version: '2.0.0',
    description: '把已确认的意图发展为可制作的剧本与场景节拍。',
    applicability: ['叙事', '短片', '短剧', '广告'],
    inputContract: ['创意简报'],
    outputContract: ['剧本', '场景节拍'],
    requiredContext: ['创作简报'],
    qualityChecks: ['戏剧目标清晰', '篇幅可制作'],
    allowedToolIds: documentTools,
    fallbackSkillIds: ['creative-brief'],
    instructions: '创建正式剧本，使用视觉化且经济的场景表达；保留已确认的创作前提，并在修订说明中写出假设。',
    contract: {
      minimumInput: [input('goal', 'plan-goal', '本次剧本写作目标。'), input('confirmed-creative-brief', 'zezaze-context', '已确认或明确引用的创作简报。')],
      output: { kind: 'creative-document', requiredFields: ['documentKind', 'title', 'sections'] },
      limitations: ['不覆盖已确认的旧修订。', '未确认的假设必须显式标记。'],
      forbiddenToolIds: runTools,
      regressionCases: [
        regression(
          'screenwriter/brief-to-script',
          '根据已确认简报创建剧本草稿',
          '把已确认简报发展成三场短片剧本。',
          '创建可修改的剧本草稿。',
          ['confirmed-creative-brief'],
          ['create-document', '创建故事脚本', { documentKind: 'literary-script' }],
          ['screenwriter'],
          { documentKind: 'literary-script', title: '雨夜候车机器人故事脚本', sections: [] },
        ),
      ],
    },
  },
  {
    id: 'visual-style',
    title: '视觉风格导演',
    layer: 'craft',
    risk: 'low',
    version: '2.0.0',
    description: '建立可复用的视觉风格圣经与连续性规则。',
    applicability: ['视觉开发', '图片', '视频'],
    inputContract: ['创作目标'],
    outputContract: ['风格圣经'],
    requiredContext: ['创作简报'],
    qualityChecks: ['风格可复现', '不模仿受保护角色'],
    allowedToolIds: documentTools,
    fallbackSkillIds: ['creative-brief'],
    instructions: '创建正式风格圣经，描述视觉语法、色彩、光线、渲染感与连续性约束。',
    contract: {
      minimumInput: [input('goal', 'plan-goal', '视觉风格建立目标。'), input('confirmed-creative-brief', 'zezaze-context', '风格服务的已确认创作目标。')],
      output: { kind: 'creative-document', requiredFields: ['documentKind', 'title', 'sections'] },
      limitations: ['不把在世艺术家的姓名当作唯一风格定义。', '不把抽象形容词冒充可复现规则。'],
      forbiddenToolIds: runTools,
      regressionCases: [
        regression(
          'visual-style/brief-to-bible',
          '根据简报建立可复现的风格圣经',
          '为雨夜短片建立统一视觉风格。',
          '记录色彩、光线、材质和连续性规则。',
          ['confirmed-creative-brief'],
          ['create-document', '创建角色与世界', { documentKind: 'story-bible' }],
          ['visual-style'],
          { documentKind: 'story-bible', title: '雨夜短片角色与世界', sections: [] },
        ),
      ],
    },
  },
  {
    id: 'storyboard-director',
    title: '分镜导演',
    layer: 'craft',
    risk: 'low',
    version: '2.0.0',
    description: '把叙事节拍转换为可执行的文字分镜与镜头需求。',
    applicability: ['影视', '广告', '短视频'],
    inputContract: ['剧本或创作目标'],
    outputContract: ['文字分镜表'],
    requiredContext: ['故事内容'],
    qualityChecks: ['每个镜头有目的', '时长合理'],
    allowedToolIds: ['create-production-table', 'read-production-table', 'update-production-table', 'approve-production-table', 'create-storyboard-draft'],
    fallbackSkillIds: ['screenwriter'],
    instructions: '创建正式制作表格。每个镜头说明动作、镜头语言、时长、素材需求，以及可选的图像和视频提示词；不得自行提交生成。',
    contract: {
      minimumInput: [input('goal', 'plan-goal', '分镜拆解目标。'), input('confirmed-shot-script', 'zezaze-context', '已确认或明确引用的镜头内容。')],
      output: { kind: 'production-table', requiredFields: ['templateId', 'title', 'rows'] },
      limitations: ['每一行必须是可执行镜头而非散文摘要。', '不自动创建或提交媒体生成。'],
      forbiddenToolIds: runTools,
      regressionCases: [
        regression(
          'storyboard-director/script-to-table',
          '把剧本拆成文字分镜表',
          '把已确认剧本拆成三镜头文字分镜。',
          '创建可逐行编辑和引用的制作表格。',
          ['confirmed-shot-script'],
          ['create-production-table', '创建文字分镜表', { templateId: 'shot-list' }],
          ['storyboard-director'],
          { templateId: 'shot-list', title: '雨夜短片文字分镜', rows: [] },
        ),
      ],
    },
  },
  {
    id: 'image-prompting',
    title: '图像生成导演',
    layer: 'provider',
    risk: 'high',
    version: '2.0.0',
    description: '为图片、关键帧和视觉资产制定模型感知的提示词。',
    applicability: ['图片', '资产', '关键帧'],
    inputContract: ['创作要求', '已确认图像参数'],
    outputContract: ['图像草稿'],
    requiredContext: ['已确认参数'],
    qualityChecks: ['主体与构图明确', '参数经确认'],
    allowedToolIds: ['create-image-node', 'run-image-node'],
    fallbackSkillIds: ['visual-style'],
    instructions:
      '使用已确认的视觉与资产约束。未获明确确认，不得修改模型、分辨率、比例或数量。修订已用于生成的提示词时输出同等结构的完整提示词，经 zezaze.generation-prompt.revise 分支修订（复制文本节点、旧版转预览），不得输出片段、diff 或评注。',
    contract: {
      minimumInput: [input('prompt', 'step-input', '不含界面前缀的纯图像提示词。'), input('modelId', 'step-input', '已注册且与输入模式匹配的图片模型。')],
      output: { kind: 'generation-draft', requiredFields: ['media', 'prompt', 'modelId', 'settings'] },
      limitations: ['只能使用已注册图片能力。', '参考图必须以稳定节点引用传入，不能只改写成提示词。', '付费提交仍需任务运行时授权。'],
      forbiddenToolIds: ['delete-nodes'],
      regressionCases: [
        regression(
          'image-prompting/text-to-image-draft',
          '创建未提交的文生图草稿',
          '创建雨夜公交站的图片草稿。',
          '只准备提示词和参数，不付费提交。',
          [],
          ['create-image-node', '创建图片草稿', { prompt: '雨夜公交站，一只小机器人等待。', modelId: 'registered-image-model' }],
          ['image-prompting'],
          { media: 'image', prompt: '雨夜公交站，一只小机器人等待。', modelId: 'registered-image-model', settings: {} },
        ),
      ],
    },
  },
  {
    id: 'video-prompting',
    title: '视频生成导演',
    layer: 'provider',
    risk: 'high',
    version: '2.0.0',
    description: '为已确认的画面或镜头准备受约束的运动提示词。',
    applicability: ['视频', '镜头'],
    inputContract: ['画面或镜头需求'],
    outputContract: ['视频草稿'],
    requiredContext: ['镜头要求'],
    qualityChecks: ['主运动唯一', '镜头运动明确'],
    allowedToolIds: ['create-video-node', 'run-video-node'],
    fallbackSkillIds: ['storyboard-director'],
    instructions: '描述主体动作、镜头运动、时长和连续性，只能使用已注册的视频生成能力。',
    contract: {
      minimumInput: [input('prompt', 'step-input', '主体动作、镜头运动和时间关系。'), input('modelId', 'step-input', '已注册且输入模式匹配的视频模型。')],
      output: { kind: 'generation-draft', requiredFields: ['media', 'prompt', 'modelId', 'settings'] },
      limitations: ['首尾帧和参考素材必须使用真实节点引用。', '不向只支持图生视频的模型提交纯文本任务。', '付费提交仍需任务运行时授权。'],
      forbiddenToolIds: ['delete-nodes'],
      regressionCases: [
        regression(
          'video-prompting/text-to-video-draft',
          '创建未提交的文生视频草稿',
          '创建机器人在雨中抬头的短视频草稿。',
          '只准备镜头提示词和参数。',
          [],
          ['create-video-node', '创建视频草稿', { prompt: '机器人缓慢抬头，镜头稳定推进。', modelId: 'registered-text-video-model' }],
          ['video-prompting'],
          { media: 'video', prompt: '机器人缓慢抬头，镜头稳定推进。', modelId: 'registered-text-video-model', settings: {} },
        ),
      ],
    },
  },
  {
    id: 'music-direction',
    title: '音乐导演',
    layer: 'provider',
    risk: 'high',
    version: '2.0.0',
    description: '为场景和内容规划背景音乐资产。',
    applicability: ['音乐', '声音设计'],
    inputContract: ['情绪', '时长'],
    outputContract: ['音乐草稿'],
    requiredContext: ['场景或情绪'],
    qualityChecks: ['音乐服务内容', '不干扰对白'],
    allowedToolIds: ['create-music-node', 'run-music-node'],
    fallbackSkillIds: [],
    instructions: '明确情绪、速度、配器和出入点；音乐是独立素材，不承担最终混音。',
    contract: {
      minimumInput: [input('style', 'step-input', '独立的音乐风格、情绪、速度与配器说明。'), input('instrumental', 'step-input', '明确纯音乐或歌曲模式。')],
      output: { kind: 'generation-draft', requiredFields: ['media', 'style', 'instrumental', 'modelId'] },
      limitations: ['纯音乐要求不得写入歌词字段。', '不承担最终混音职责。', '付费提交仍需任务运行时授权。'],
      forbiddenToolIds: ['delete-nodes'],
      regressionCases: [
        regression(
          'music-direction/instrumental-draft',
          '创建氛围纯音乐草稿',
          '为雨夜等待场景准备纯音乐草稿。',
          '分开填写音乐风格和歌词语义。',
          [],
          ['create-music-node', '创建音乐草稿', { style: '克制、温暖、低动态，钢琴与细雨质感。', instrumental: true }],
          ['music-direction'],
          { media: 'music', style: '克制、温暖、低动态。', instrumental: true, modelId: 'registered-music-model' },
        ),
      ],
    },
  },
  {
    id: 'voice-direction',
    title: '配音导演',
    layer: 'provider',
    risk: 'high',
    version: '2.0.0',
    description: '为旁白和明确需要的台词规划声音资产。',
    applicability: ['配音', '旁白'],
    inputContract: ['台词或旁白'],
    outputContract: ['配音草稿'],
    requiredContext: ['文稿'],
    qualityChecks: ['声音用途明确', '替代方案明确'],
    allowedToolIds: ['create-tts-node', 'run-tts-node'],
    fallbackSkillIds: ['screenwriter'],
    instructions: '优先尊重用户指定的声音方案；使用 TTS 前需明确其用途和授权边界。',
    contract: {
      minimumInput: [input('text', 'step-input', '需要朗读的明确台词或旁白。'), input('voiceId', 'step-input', '来自模型注册信息或用户选择的真实声音 ID。')],
      output: { kind: 'generation-draft', requiredFields: ['media', 'text', 'voiceId', 'modelId'] },
      limitations: ['不得虚构声音 ID。', '长文本必须遵守模型分段边界。', '付费提交仍需任务运行时授权。'],
      forbiddenToolIds: ['delete-nodes'],
      regressionCases: [
        regression(
          'voice-direction/narration-draft',
          '创建旁白配音草稿',
          '为第二镜头创建一句旁白草稿。',
          '使用已选择的声音，不付费提交。',
          [],
          ['create-tts-node', '创建配音草稿', { text: '纸条上的地址通向一盏熄灭的旧灯。', voiceId: 'registered-voice-id' }],
          ['voice-direction'],
          { media: 'tts', text: '纸条上的地址通向一盏熄灭的旧灯。', voiceId: 'registered-voice-id', modelId: 'registered-tts-model' },
        ),
      ],
    },
  },
  {
    id: 'quality-review',
    title: '质量检阅',
    layer: 'reviewer',
    risk: 'low',
    version: '2.0.0',
    description: '根据可观测事实检查素材、规格、来源与失败项。',
    applicability: ['任意创作项目'],
    inputContract: ['已产出素材'],
    outputContract: ['检阅报告'],
    requiredContext: ['画布资产'],
    qualityChecks: ['区分技术失败与创意建议'],
    allowedToolIds: ['read-canvas', 'review-results', 'create-note'],
    fallbackSkillIds: [],
    instructions: '只基于可观测证据检阅；明确区分生成失败、规格不符和创意偏好，不自动触发再生成。',
    contract: {
      minimumInput: [input('nodeIds', 'step-input', '本次检阅冻结的明确结果节点 ID。')],
      output: { kind: 'review-report', requiredFields: ['targets', 'findings', 'unknowns'] },
      limitations: ['只报告可观察事实。', '无法感知的内容必须标记未知。', '不自动触发再生成。'],
      forbiddenToolIds: runTools,
      regressionCases: [
        regression(
          'quality-review/explicit-targets',
          '检阅两个明确结果节点',
          '检阅指定的两个生成结果。',
          '区分事实、风险和未知项。',
          [],
          ['review-results', '检阅结果', { nodeIds: ['result-a', 'result-b'] }],
          ['quality-review'],
          { targets: ['result-a', 'result-b'], findings: [], unknowns: [] },
        ),
      ],
    },
  },
  {
    id: 'editing-handoff',
    title: '剪辑交接制片',
    layer: 'governance',
    risk: 'low',
    version: '1.0.0',
    description: '将已确认的镜头、素材、规格和待办整理为可编辑的剪辑交接包。',
    applicability: ['交接', '剪辑', '交付', '后期'],
    inputContract: ['画布结果', '分镜或项目要求'],
    outputContract: ['剪辑交接包'],
    requiredContext: ['可观察的素材与版本信息'],
    qualityChecks: ['不虚构文件或成本', '明确缺失项', '不承担剪辑软件职责'],
    allowedToolIds: ['read-canvas', 'read-document', 'read-production-table', 'review-results', 'create-document'],
    fallbackSkillIds: ['quality-review'],
    instructions:
      '先读取现有画布和检阅事实，再创建或更新剪辑交接包。只记录实际存在的素材、版本、规格、成本和待办；把未知内容标为待补充，不自动生成或烧录字幕、精剪、混音和最终调色。',
    contract: {
      minimumInput: [input('goal', 'plan-goal', '交付对象与交接边界。'), input('accepted-assets', 'zezaze-context', '已验收或明确纳入交接的真实资产。')],
      output: { kind: 'handoff-package', requiredFields: ['documentKind', 'title', 'assets', 'pendingItems'] },
      limitations: ['不虚构不存在的媒体或成本。', '不承担字幕烧录、精剪、复杂混音或最终调色。'],
      forbiddenToolIds: runTools,
      regressionCases: [
        regression(
          'editing-handoff/accepted-assets',
          '把已验收素材整理成剪辑交接包',
          '整理当前已验收镜头的剪辑交接包。',
          '记录真实素材和缺失项，不生成新媒体。',
          ['accepted-assets'],
          ['create-document', '创建剪辑交接包', { documentKind: 'handoff-package' }],
          ['editing-handoff'],
          { documentKind: 'handoff-package', title: '剪辑交接包', assets: [], pendingItems: [] },
        ),
      ],
    },
  },
  {
    id: 'cost-producer',
    title: '成本制片',
    layer: 'governance',
    risk: 'high',
    version: '2.0.0',
    description: '为付费生成动作提供成本区间、确认要求与对账原则。',
    applicability: ['任意付费生成'],
    inputContract: ['生成方案'],
    outputContract: ['成本边界'],
    requiredContext: ['历史用量', '模型价格'],
    qualityChecks: ['区间披露', '付费动作确认'],
    allowedToolIds: [],
    fallbackSkillIds: [],
    instructions: '用可用历史给出成本区间；绝不把浮动服务价格表示为固定承诺。',
    contract: {
      minimumInput: [
        input('provider-pricing', 'zezaze-context', '当前服务配置或服务端结算规则。'),
        input('historical-usage', 'zezaze-context', '同模型同设置的历史样本；缺少时允许为空样本。'),
      ],
      output: { kind: 'cost-boundary', requiredFields: ['media', 'estimateKind', 'confirmationRequired', 'settlementSource'] },
      limitations: ['历史样本只能辅助区间，不能冒充服务商报价。', '实际成本以服务端结算为准。', 'Skill 不能替代任务级授权。'],
      forbiddenToolIds: ['delete-nodes'],
      regressionCases: [
        regression(
          'cost-producer/paid-image-boundary',
          '为图片付费提交附加成本边界',
          '提交已确认的图片草稿。',
          '付费前展示区间并要求任务级确认。',
          ['provider-pricing', 'historical-usage'],
          ['run-image-node', '提交图片生成', { nodeId: 'image-draft-a' }],
          ['image-prompting', 'cost-producer'],
          { media: 'image', estimateKind: 'range-or-settlement-only', confirmationRequired: true, settlementSource: 'provider' },
        ),
      ],
    },
  },
];

/** One minor step up: "2.0.0" becomes "2.1.0". */
function raiseMinor(version: string, id: string): string {
  const match = /^(\d+)\.(\d+)\.(\d+)$/.exec(version);
  if (!match) throw new Error(`Built-in skill version must use semantic versioning: ${version}`);
  void id;
  return `${match[1]}.${Number(match[2]) + 1}.0`;
}

const qualityReviewAppendix =
  '此 Skill 只负责已生成媒体结果的证据检阅；剧本、文字分镜和其他创作文稿应使用对应专业方法，不因用户说“检查”就调用本 Skill。';

function buildBuiltIn(source: BuiltInSource): ProfessionalSkillPackage {
  const replacementReferences = source.fallbackSkillIds.length > 0 ? source.fallbackSkillIds.map((id) => `skill:${id}`) : ['main-brain:general-reasoning'];
  let manifest: SkillManifest = {
    id: source.id,
    version: source.version,
    title: source.title,
    description: source.description,
    layer: source.layer,
    applicability: [...source.applicability],
    inputContract: [...source.inputContract],
    outputContract: [...source.outputContract],
    allowedToolIds: [...source.allowedToolIds],
    requiredContext: [...source.requiredContext],
    qualityChecks: [...source.qualityChecks],
    risk: source.risk,
    license: 'Vellumora Vurevo internal',
    source: 'builtin',
  };
  let instructions = source.instructions;
  const contract = source.contract;
  if (!contract) throw new Error(`Built-in skill ${source.id} is missing an executable contract`);
  manifest = { ...manifest, version: raiseMinor(manifest.version, source.id) };
  if (source.id === 'cost-producer') manifest.allowedToolIds = [...runTools];
  if (source.id === 'quality-review') {
    manifest = {
      ...manifest,
      version: raiseMinor(manifest.version, source.id),
      description: '检阅已生成图片、视频、音乐或配音结果的真实媒体证据、规格、来源与失败项。',
      applicability: ['已生成图片', '已生成视频', '已生成音乐', '已生成配音'],
      requiredContext: ['明确的生成结果节点', '真实媒体证据'],
    };
    instructions = `${instructions}\n${qualityReviewAppendix}`;
  }
  return {
    manifest,
    instructions,
    contentHash: skillContentHash({ manifest, instructions, executableContract: contract }),
    reviewStatus: 'published',
    descriptor: skillDescriptor({ manifest, reviewStatus: 'published', verifiedAt: builtInVerifiedAt, replacementReferences }),
    consultationPolicy: skillConsultationPolicy({ manifest, executableContract: contract, fallbackSkillIds: source.fallbackSkillIds }),
    executableContract: contract,
    importedAt: 0,
  };
}

/** The start-up check of the built-in set; a failure stops the agent runtime. */
export function check_built_in_skills(skills: readonly ProfessionalSkillPackage[]): void {
  const ids = new Set(skills.map((s) => s.manifest.id));
  for (const skill of skills) {
    const id = skill.manifest.id;
    const contract = skill.executableContract;
    const governed =
      skill.reviewStatus === 'published' &&
      skill.descriptor.status === 'active' &&
      skill.descriptor.replacementReferences.length > 0 &&
      skill.consultationPolicy.recommendedFactReads.length > 0 &&
      contract !== undefined &&
      contract.minimumInput.length > 0 &&
      contract.output.requiredFields.length > 0 &&
      contract.regressionCases.length > 0 &&
      skill.manifest.qualityChecks.length > 0;
    if (!governed) throw new Error(`Built-in skill ${id} is missing a governance contract field`);
    const fallbacks = skill.consultationPolicy.fallbackSkillIds;
    if (new Set(fallbacks).size !== fallbacks.length) throw new Error(`Built-in skill ${id} has duplicate fallback skills`);
    for (const fallback of fallbacks) {
      if (fallback === id || !ids.has(fallback)) throw new Error(`Built-in skill ${id} has an unavailable fallback skill`);
      if (!skill.descriptor.replacementReferences.includes(`skill:${fallback}`)) throw new Error(`Built-in skill ${id} is missing its fallback replacement reference`);
    }
  }
}

export const builtInSkills: readonly ProfessionalSkillPackage[] = builtInSources.map(buildBuiltIn);
check_built_in_skills(builtInSkills);

const builtInById = new Map(builtInSkills.map((s) => [s.manifest.id, s]));
export const builtInSkillById = (id: string): ProfessionalSkillPackage | undefined => builtInById.get(id);

// ---------------------------------------------------------------------------
// GitHub drafts

export const kGithubAddressMessage = 'GitHub skill drafts must use a clean HTTPS GitHub Markdown blob address (https://<host>/<owner>/<repo>/blob/<ref>/<path>.md).';
export const kGithubDraftInstructionLimitBytes = 204_800;

export type SkillDraftResult = { status: 'created'; skill: ProfessionalSkillPackage } | { status: 'rejected'; message: string };

function isCleanBlobAddress(address: string, webHost: string): boolean {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    // not an address
    return false;
  }
  if (url.protocol !== 'https:' || url.host !== webHost || url.search !== '' || url.hash !== '' || address.includes('?') || address.includes('#')) return false;
  const segments = url.pathname.split('/').filter((s) => s !== '');
  return segments.length >= 5 && segments[2] === 'blob' && url.pathname.endsWith('.md');
}

/** An imported skill as an inert, disabled draft; never offered to the agent until the user reviews it. */
export function createGithubSkillDraftPackage(
  input: { sourceUrl: string; sourceRevision: string; license: string; manifest: SkillManifest; instructions: string },
  options: { webHost?: string; now?: () => number } = {},
): SkillDraftResult {
  const webHost = options.webHost ?? 'github.com';
  const now = (options.now ?? Date.now)();
  const reject = (message: string): SkillDraftResult => ({ status: 'rejected', message });
  if (typeof input.sourceUrl !== 'string' || !isCleanBlobAddress(input.sourceUrl, webHost)) return reject(kGithubAddressMessage);
  if (typeof input.sourceRevision !== 'string' || !/^[0-9a-fA-F]{7,128}$/.test(input.sourceRevision)) return reject('GitHub skill drafts require a pinned commit revision');
  if (typeof input.license !== 'string' || input.license.trim() === '' || typeof input.instructions !== 'string' || input.instructions.trim() === '') {
    return reject('GitHub skill drafts require a license and instructions');
  }
  if (new TextEncoder().encode(input.instructions).length > kGithubDraftInstructionLimitBytes) return reject('GitHub skill draft Markdown exceeds the 200 KiB review limit');
  if ((input.manifest.allowedToolIds ?? []).length > 0) return reject('Imported skills cannot declare runtime tool access');
  const { source: _ignored, ...given } = input.manifest;
  const manifest: SkillManifest = { ...given, source: 'github-draft' };
  const skill: ProfessionalSkillPackage = {
    manifest,
    instructions: input.instructions.trim(),
    contentHash: skillContentHash({ manifest: given, instructions: input.instructions }),
    reviewStatus: 'draft',
    descriptor: skillDescriptor({ manifest, reviewStatus: 'draft', verifiedAt: new Date(now).toISOString() }),
    consultationPolicy: skillConsultationPolicy({ manifest }),
    sourceUrl: input.sourceUrl,
    sourceRevision: input.sourceRevision,
    importedAt: now,
  };
  return { status: 'created', skill };
}
