// The names the generation nodes call after each result, over the library's
// own rules: cost normalising, provider task states, the consumption entry
// (once per task and attempt), the history record and the error report.
import { getRuntimeEnvironment } from '../shell/errors';
import { recordGenerationConsumption, type GenerationConsumptionInput } from './consumption/consumption';
import {
  buildGenerationErrorReport,
  buildProviderTaskStates,
  generationHistoryService,
  normalizeGenerationCost,
  parseProviderTaskStates,
  type CostState,
  type GenerationDebugContext,
  type GenerationHistoryInput,
  type GenerationJobSnapshot,
  type ProviderTaskState,
} from './history/historyService';

export type NormalisedCost = CostState;
export const normaliseCost = normalizeGenerationCost;

/** A provider task as the nodes keep it: every optional figure present, unknown ones empty. */
export interface ProviderTask extends Omit<ProviderTaskState, 'cost' | 'costKnown' | 'resultAvailable'> {
  cost: number | null;
  costKnown: boolean;
  resultAvailable: boolean;
}
const filled = (s: ProviderTaskState): ProviderTask => ({ ...s, cost: s.cost ?? null, costKnown: s.costKnown ?? false, resultAvailable: s.resultAvailable === true });

export function readProviderTaskList(value: unknown): ProviderTask[] {
  return parseProviderTaskStates(value).map(filled);
}

export function buildProviderTaskList(ids: string[], snapshots: (GenerationJobSnapshot | undefined)[], previous: ProviderTask[]): ProviderTask[] {
  const earlier = previous.map((p) => ({ ...p, cost: p.cost ?? undefined, resultAvailable: p.resultAvailable ? (true as const) : undefined }));
  return buildProviderTaskStates(ids, snapshots, earlier).map(filled);
}

export type ConsumptionEntry = GenerationConsumptionInput;
/** Enters the finished generation in the consumption record; false when it was entered before. */
export const recordConsumption = (entry: ConsumptionEntry): boolean => recordGenerationConsumption(entry);

export type GenerationHistoryRecord = GenerationHistoryInput;
/** Records a generation in the history; failures are swallowed. */
export async function recordGenerationHistory(record: GenerationHistoryRecord): Promise<void> {
  await generationHistoryService.recordGeneration(record);
}

/** The error report with this machine's environment filled in; `model`, `size` and `aspectRatio` are the request's. */
export async function generationErrorReport({
  errorMessage,
  errorDetails,
  context,
}: {
  errorMessage: string;
  errorDetails?: string;
  context?: GenerationDebugContext & { model?: string; size?: string; aspectRatio?: string };
}): Promise<string> {
  const env = await getRuntimeEnvironment();
  const c = context ?? {};
  return buildGenerationErrorReport(errorMessage, errorDetails, {
    appVersion: env.appVersion,
    osName: env.osName,
    osVersion: env.osVersion,
    osBuild: env.osBuild,
    userAgent: env.userAgent,
    ...c,
    requestModel: c.requestModel ?? c.model,
    requestSize: c.requestSize ?? c.size,
    requestAspectRatio: c.requestAspectRatio ?? c.aspectRatio,
  });
}
