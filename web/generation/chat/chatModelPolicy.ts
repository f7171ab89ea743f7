// The chat model policy: the built-in document, the strict validation every
// policy passes, and the merge of a remote policy, which may only bring
// platform models; official-provider models always come from the built-in one.
export const chatBrands = ['GPT', 'DeepSeek', 'Gemini', 'GLM'] as const;
const chatProviders = ['quorin', 'deepseek', 'zhipu'];
const capabilityNames = ['deep-thinking', 'web-search', 'vision'];
const inputCapabilityNames = ['image', 'audio', 'pdf', 'text-document', 'office-document'];
const apiFormats = ['openai', 'anthropic', 'gemini'];
const toolProtocols = ['chat-completions', 'responses', 'gemini'];
const verifications = ['verified', 'pending', 'unsupported'];
export const maxPolicyModels = 8;

export interface PolicyModel {
  id: string;
  providerId: string;
  requestModel: string;
  displayName: string;
  description: string;
  brand: (typeof chatBrands)[number];
  apiFormat: 'openai' | 'anthropic' | 'gemini';
  enabled: boolean;
  order: number;
  contextWindow: number;
  maxOutputTokens: number;
  capabilities: string[];
  inputCapabilities: string[];
  variantGroup?: string;
  variantOrder?: number;
  isDefaultVariant?: boolean;
  agentToolProtocol?: string;
  agentToolVerification?: string;
}

export interface ChatModelPolicy {
  schemaVersion: 1;
  revision: string;
  updatedAt: string;
  defaultModelId: string;
  models: PolicyModel[];
}

type Raw = Record<string, unknown>;
const isRecord = (v: unknown): v is Raw => typeof v === 'object' && v !== null && !Array.isArray(v);
const nonBlank = (v: unknown): string | undefined => (typeof v === 'string' && v.trim() ? v.trim() : undefined);
const positiveInt = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isInteger(v) && v > 0 ? v : fallback);
const pickAll = (v: unknown, allowed: string[]) => (Array.isArray(v) ? [...new Set(v.filter((x): x is string => typeof x === 'string' && allowed.includes(x)))] : []);

/** The tool protocol a format allows: openai always chat-completions, gemini always gemini. */
export function normaliseToolProtocol(apiFormat: string, protocol: string | undefined): string | undefined {
  if (protocol === undefined) return undefined;
  if (apiFormat === 'openai') return 'chat-completions';
  if (apiFormat === 'gemini') return 'gemini';
  return protocol;
}

function validateEntry(raw: unknown): PolicyModel | null {
  if (!isRecord(raw)) return null;
  const id = nonBlank(raw.id);
  if (!id) return null;
  const providerId = nonBlank(raw.providerId) ?? id.split('/')[0]!;
  if (!chatProviders.includes(providerId) || !id.startsWith(`${providerId}/`)) return null;
  const requestModel = nonBlank(raw.requestModel);
  const displayName = nonBlank(raw.displayName);
  const brand = nonBlank(raw.brand);
  const apiFormat = raw.apiFormat;
  if (!requestModel || !displayName || !brand || typeof apiFormat !== 'string' || !apiFormats.includes(apiFormat)) return null;
  const capabilities = pickAll(raw.capabilities, capabilityNames);
  const inputCapabilities = Array.isArray(raw.inputCapabilities) ? pickAll(raw.inputCapabilities, inputCapabilityNames) : capabilities.includes('vision') ? ['image'] : [];
  const model: PolicyModel = {
    id,
    providerId,
    requestModel,
    displayName,
    description: typeof raw.description === 'string' ? raw.description : '',
    brand: brand as PolicyModel['brand'],
    apiFormat: apiFormat as PolicyModel['apiFormat'],
    enabled: raw.enabled !== false,
    order: typeof raw.order === 'number' && Number.isFinite(raw.order) ? raw.order : 9999,
    contextWindow: positiveInt(raw.contextWindow, 128_000),
    maxOutputTokens: positiveInt(raw.maxOutputTokens, 8_192),
    capabilities,
    inputCapabilities,
  };
  if (nonBlank(raw.variantGroup)) model.variantGroup = nonBlank(raw.variantGroup);
  if (typeof raw.variantOrder === 'number' && Number.isFinite(raw.variantOrder)) model.variantOrder = raw.variantOrder;
  if (raw.isDefaultVariant === true) model.isDefaultVariant = true;
  if (typeof raw.agentToolProtocol === 'string' && toolProtocols.includes(raw.agentToolProtocol)) {
    model.agentToolProtocol = normaliseToolProtocol(apiFormat, raw.agentToolProtocol);
  }
  if (typeof raw.agentToolVerification === 'string' && verifications.includes(raw.agentToolVerification)) model.agentToolVerification = raw.agentToolVerification;
  return model;
}

/** The policy when it passes every rule, else null. */
export function validateChatModelPolicy(value: unknown): ChatModelPolicy | null {
  if (!isRecord(value) || value.schemaVersion !== 1 || !Array.isArray(value.models)) return null;
  const revision = nonBlank(value.revision);
  const updatedAt = nonBlank(value.updatedAt);
  const defaultModelId = nonBlank(value.defaultModelId);
  if (!revision || !updatedAt || !defaultModelId) return null;
  // The same id twice: the last entry wins, in the place of the first.
  const byId = new Map<string, PolicyModel>();
  for (const raw of value.models) {
    const entry = validateEntry(raw);
    if (entry) byId.set(entry.id, entry);
  }
  const models = [...byId.values()];
  if (models.length === 0 || models.length > maxPolicyModels) return null;
  for (const m of models) {
    if (!(chatBrands as readonly string[]).includes(m.brand)) return null;
    if (m.providerId === 'deepseek' && m.brand !== 'DeepSeek') return null;
    if (m.providerId === 'zhipu' && m.brand !== 'GLM') return null;
    if (m.providerId !== 'deepseek' && m.brand === 'DeepSeek') return null;
    if (m.providerId !== 'zhipu' && m.brand === 'GLM') return null;
  }
  if (!models.some((m) => m.enabled && m.id === defaultModelId)) return null;
  const sorted = models.map((m, i) => ({ m, i })).sort((a, b) => a.m.order - b.m.order || a.i - b.i).map(({ m }) => m);
  return { schemaVersion: 1, revision, updatedAt, defaultModelId, models: sorted };
}

const gptVariant = (suffix: string, order: number, variantOrder: number, description: string, isDefault = false) => ({
  id: `quorin/gpt-5.6-${suffix}`,
  requestModel: `gpt-5.6-${suffix}`,
  displayName: `GPT-5.6 ${suffix[0]!.toUpperCase()}${suffix.slice(1)}`,
  description,
  brand: 'GPT',
  apiFormat: 'openai',
  order,
  contextWindow: 200_000,
  maxOutputTokens: 16_384,
  capabilities: [],
  inputCapabilities: ['image', 'pdf', 'text-document', 'office-document'],
  agentToolProtocol: 'chat-completions',
  agentToolVerification: 'verified',
  variantGroup: 'gpt-5.6',
  variantOrder,
  ...(isDefault ? { isDefaultVariant: true } : {}),
});

const deepseekModel = (suffix: string, name: string, order: number, description: string) => ({
  id: `deepseek/deepseek-v4-${suffix}`,
  requestModel: `deepseek-v4-${suffix}`,
  displayName: `DeepSeek V4 ${name}`,
  description,
  brand: 'DeepSeek',
  apiFormat: 'openai',
  order,
  contextWindow: 1_000_000,
  maxOutputTokens: 384_000,
  capabilities: ['deep-thinking'],
  inputCapabilities: [],
  agentToolProtocol: 'chat-completions',
  agentToolVerification: 'pending',
});

const builtInDocument = {
  schemaVersion: 1,
  revision: '2026-08-03.1',
  updatedAt: '2026-08-03T00:00:00+08:00',
  defaultModelId: 'quorin/gpt-5.6-luna',
  models: [
    deepseekModel('flash', 'Flash', 10, '低成本、快速的日常对话模型。'),
    deepseekModel('pro', 'Pro', 20, '兼顾成本与复杂任务质量的 DeepSeek 模型。'),
    {
      id: 'zhipu/glm-5.2',
      requestModel: 'glm-5.2',
      displayName: 'GLM-5.2',
      description: '智谱官方的通用深度推理对话模型。',
      brand: 'GLM',
      apiFormat: 'openai',
      order: 30,
      contextWindow: 200_000,
      maxOutputTokens: 128_000,
      capabilities: ['deep-thinking'],
      inputCapabilities: [],
      agentToolProtocol: 'chat-completions',
      agentToolVerification: 'pending',
    },
    gptVariant('luna', 50, 0, 'GPT-5.6 系列的默认均衡型号。', true),
    gptVariant('terra', 60, 1, 'GPT-5.6 系列的进阶型号。'),
    gptVariant('sol', 70, 2, 'GPT-5.6 系列的高性能型号。'),
    {
      id: 'quorin/gemini-3.5-flash',
      requestModel: 'gemini-3.5-flash',
      displayName: 'Gemini 3.5 Flash',
      description: '高速、多模态的 Gemini 轻量模型。',
      brand: 'Gemini',
      apiFormat: 'gemini',
      order: 80,
      contextWindow: 1_000_000,
      maxOutputTokens: 65_536,
      capabilities: ['web-search'],
      inputCapabilities: ['image', 'audio', 'pdf', 'text-document'],
      agentToolProtocol: 'gemini',
      agentToolVerification: 'verified',
    },
  ],
};

const validatedBuiltIn = validateChatModelPolicy(builtInDocument);
if (!validatedBuiltIn) throw new Error('Bundled chat model policy is invalid');
export const builtInChatModelPolicy: ChatModelPolicy = validatedBuiltIn;

/** The policy to use with a (validated) remote one: platform models from it, the rest built in. */
export function mergeRemoteChatModelPolicy(remote: ChatModelPolicy | null): ChatModelPolicy {
  if (!remote) return builtInChatModelPolicy;
  const merged = validateChatModelPolicy({
    ...remote,
    revision: `${remote.revision}+official-direct`,
    models: [...builtInChatModelPolicy.models.filter((m) => m.providerId !== 'quorin'), ...remote.models.filter((m) => m.providerId === 'quorin' && m.brand !== 'DeepSeek')],
  });
  return merged ?? builtInChatModelPolicy;
}

/** "quorin" for the platform, "custom" for any other provider. */
export const chatCredentialSource = (providerId: string) => (providerId === 'quorin' ? 'quorin' : 'custom');
