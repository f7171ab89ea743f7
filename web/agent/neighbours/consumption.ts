// Least forms of the balance and consumption records the agent's chat cost is
// written to, until the library feature offers them: newest first, bounded.
export interface BalanceConsumptionEntry {
  id: string;
  cost: number;
  costStatus: 'actual' | 'unavailable';
  model: string;
  resolution: string;
  mode: 'chat';
  timestamp: number;
  source: 'agent';
  taskThreadId?: string;
}

export interface ConsumptionRecord {
  id: string;
  timestamp: number;
  mediaType: 'chat';
  modelId: string;
  providerId: string;
  cost: number;
  costStatus: 'actual' | 'unavailable';
  currency: 'CNY';
  processingDurationMs: number;
  dimensions: { inputTokens: number; outputTokens: number };
  nodeId?: string;
  promptPreview: string;
  projectId?: string;
  source: 'agent';
  taskThreadId?: string;
  taskPlanId?: string;
  taskStepId?: string;
  externalTaskId?: string;
}

const kKeptBalanceEntries = 100;

export class AgentConsumptionRecords {
  balance: BalanceConsumptionEntry[] = [];
  consumption: ConsumptionRecord[] = [];
  private counter = 0;

  addConsumptionRecord(entry: Omit<BalanceConsumptionEntry, 'id'>): void {
    this.counter += 1;
    this.balance = [{ ...entry, id: `${entry.timestamp}-${this.counter}` }, ...this.balance].slice(0, kKeptBalanceEntries);
  }

  addRecord(record: Omit<ConsumptionRecord, 'id' | 'timestamp'>, now: number): void {
    this.consumption = [{ ...record, id: crypto.randomUUID(), timestamp: now }, ...this.consumption];
  }
}

/** The page's one set of records. */
export const agentConsumptionRecords = new AgentConsumptionRecords();
