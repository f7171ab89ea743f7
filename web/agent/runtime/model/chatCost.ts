// The platform cost of one agent model call: the usage records of the maker's
// platform around the call's start are searched for exactly one unclaimed
// match, and the call is recorded with that cost or as unavailable.
import { abortable_delay } from '../loop/abortableDelay';
import { chatCommands } from '../../../shell/host/chat';
import { useChatModelCatalogStore } from '../../../generation';
import { consumptionService, useBalanceStore, type BalanceConsumptionRecord, type ConsumptionRecord } from '../../../library';
import { platformApiKey } from '../../../settingsStore';
import type { ChatCostContext, ChatCostRecorder, ChatUsageTokens } from '../brain/mainBrain';
import { isRecord } from '../records/recordChecks';
import { ignore } from '../../../shell/errors';

export const kPlatformProviderId = 'quorin';
const kUsageLookups = 2;
const kUsageLookupDelayMs = 350;
const kUsageEarlierSlackMs = 2_000;
const kUsageDetail = 1;
const kUsageLimit = 5;

export interface ChatCostPorts {
  /** The catalogue model, or undefined when the id is unknown. */
  findModel(modelId: string): { id: string; providerId: string; displayName?: string } | undefined;
  resolveRequestModel(modelId: string): string;
  platformApiKey(): string;
  fetchChatUsage(apiKey: string, query: { detail: number; limit: number; model: string }): Promise<string>;
  addBalanceEntry(entry: Omit<BalanceConsumptionRecord, 'id'>): void;
  addConsumptionRecord(record: Omit<ConsumptionRecord, 'id' | 'timestamp'>): void;
  refreshBalance(force: boolean): Promise<void>;
  now?: () => number;
}

export class AgentChatCostRecorder implements ChatCostRecorder {
  private readonly claimedUsageTaskIds = new Set<string>();

  constructor(private readonly ports: ChatCostPorts) {}

  private async findCost(requestModel: string, apiKey: string, startedAt: number, nextStartedAt?: number): Promise<{ cost: number; taskId: string } | undefined> {
    for (let attempt = 0; attempt < kUsageLookups; attempt++) {
      if (attempt > 0) await abortable_delay(undefined, kUsageLookupDelayMs);
      let records: unknown[];
      try {
        const answer = JSON.parse(await this.ports.fetchChatUsage(apiKey, { detail: kUsageDetail, limit: kUsageLimit, model: requestModel })) as unknown;
        records = isRecord(answer) && Array.isArray(answer.records) ? answer.records : [];
      } catch {
        // the cost stays unknown
        return undefined;
      }
      const candidates = records.filter(isRecord).filter((record) => {
        const created = Date.parse(String(record.created_at));
        if (!Number.isFinite(created) || created < startedAt - kUsageEarlierSlackMs) return false;
        if (nextStartedAt !== undefined && created >= nextStartedAt) return false;
        return typeof record.task_id === 'string' && !this.claimedUsageTaskIds.has(record.task_id);
      });
      if (candidates.length === 1 && typeof candidates[0]!.cost === 'number') {
        const taskId = candidates[0]!.task_id as string;
        this.claimedUsageTaskIds.add(taskId);
        return { cost: candidates[0]!.cost as number, taskId };
      }
    }
    return undefined;
  }

  async record_agent_chat_cost(
    modelId: string,
    usage: ChatUsageTokens,
    startedAt: number,
    promptPreview: string,
    nodeId: string | undefined,
    context: ChatCostContext,
    nextStartedAt: number | undefined,
  ): Promise<number | null> {
    const model = this.ports.findModel(modelId);
    if (!model || model.providerId !== kPlatformProviderId) return null;
    const now = this.ports.now ?? Date.now;
    const requestModel = this.ports.resolveRequestModel(modelId);
    const apiKey = this.ports.platformApiKey();
    const found = apiKey ? await this.findCost(requestModel, apiKey, startedAt, nextStartedAt) : undefined;
    const cost = found?.cost ?? 0;
    const costStatus = found ? 'actual' : 'unavailable';
    this.ports.addBalanceEntry({
      cost,
      costStatus,
      model: model.displayName ?? model.id,
      resolution: '',
      mode: 'chat',
      timestamp: now(),
      source: 'agent',
      taskThreadId: context.taskThreadId,
    });
    this.ports.addConsumptionRecord({
      mediaType: 'chat',
      modelId,
      providerId: model.providerId,
      cost,
      costStatus,
      currency: 'CNY',
      processingDurationMs: now() - startedAt,
      dimensions: { inputTokens: usage.promptTokens, outputTokens: usage.completionTokens },
      nodeId,
      promptPreview,
      projectId: context.projectId,
      source: 'agent',
      taskThreadId: context.taskThreadId,
      taskPlanId: context.taskPlanId,
      taskStepId: context.taskStepId,
      externalTaskId: found?.taskId,
    });
    if (found) await this.ports.refreshBalance(true).catch(ignore('the balance refreshes again later'));
    return found ? found.cost : null;
  }
}

/** The page's recorder: the chat catalogue, the platform key, and the library's balance and consumption records. */
export function createPageChatCostRecorder(): AgentChatCostRecorder {
  const findModel = (modelId: string) => useChatModelCatalogStore.getState().items.find((m) => m.id === modelId);
  return new AgentChatCostRecorder({
    findModel,
    resolveRequestModel: (modelId) => findModel(modelId)?.requestModel ?? modelId,
    platformApiKey: () => platformApiKey(),
    fetchChatUsage: (apiKey, query) => chatCommands.fetchChatUsage(apiKey, query),
    addBalanceEntry: (entry) => useBalanceStore.getState().addConsumptionRecord(entry),
    addConsumptionRecord: (record) => consumptionService.addRecord(record),
    refreshBalance: (force) => useBalanceStore.getState().refreshBalance(force),
  });
}
