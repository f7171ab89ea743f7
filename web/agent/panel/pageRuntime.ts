// The page's one agent runtime behind the panel: the model client over the chat
// catalogue and the settings, the main brain with its perception and tool
// families, the coordination executor over the canvas action executor, the
// cost side, and the stores the panel reads. Built on first use.
import { builtInChatModelPolicy, useChatModelCatalogStore } from '../../generation';
import { fetchModelPricing, listPlatformModels } from '../../shell/host';
import { isOfficialCredentialProvider, platformApiKey, resolveProviderCredential, useSettingsStore } from '../../settingsStore';
import type { NativeToolProtocol } from '../../shell/host';
import { useProjectStore, useZezazeStore } from '../../zezaze';
import { capability_execution_availability } from '../runtime/authorization/admission';
import { authorization_policy_fingerprint, authorization_policy_from_settings, type PolicySettings } from '../runtime/authorization/authorizationPolicy';
import { CoordinationExecutor } from '../runtime/coordination/coordinationExecutor';
import { zezazeFactReader } from '../runtime/facts/factReader';
import { check_generation_price, GenerationAuthorization, type PreflightPorts, type PreflightResult } from '../runtime/authorization/generationAuthorization';
import { createPageChatCostRecorder } from '../runtime/model/chatCost';
import { ContinuousMainBrain } from '../runtime/brain/mainBrain';
import { CanvasMainBrainPerception, type ToolFamily } from '../runtime/brain/mainBrainPerception';
import { MainBrainModelClient, type AgentModelDirectory } from '../runtime/model/modelClient';
import { projectMemoryGateway, projectMemoryManager } from '../runtime/records/projectMemory';
import { authorizationGrantStore, authorizationUsageStore, externalReceiptStore, pendingActionStore, type VNextPendingAction } from '../runtime/records/recordStores';
import { reliableHandFor } from '../runtime/hands/handRegistry';
import { attach_pending_coordination, ReliableHandCoordination, turn_coordination_context } from '../runtime/hands/writeLifecycle';
import type { ProfessionalConsultationRecord } from '../runtime/coordination/coordinationDecision';
import { factReferences } from '../runtime/brain/mainBrainContext';
import { objectVersionOf } from '../runtime/facts/objectFacts';
import { mainBrainSessionStore } from '../runtime/loop/sessionStore';
import { TaskNavigationLedger } from '../runtime/thread/taskNavigation';
import { threadContextStore, VNextThreadStore } from '../runtime/thread/threadContext';
import { OrphanTurnRecovery, turnEventLedger } from '../runtime/thread/turnEvents';
import type { VNextTurnInput } from '../runtime/thread/turnInput';
import { TurnSummaryReader } from '../runtime/thread/turnSummaries';
import { capabilityOfTool } from '../tools/bindings';
import { createCandidateFactReaders, type CandidatePlatform } from '../runtime/facts/candidateFacts';
import { findZezazeCapability } from '../contracts/capabilityCatalog';
import { zezazeActionExecutor } from '../tools/executor/executor';
import { openProjectContinuity } from '../tools/hand/memoryTools';
import { mainBrainToolBindings, mainBrainToolFamily } from '../tools/hand/turnTools';
import { MainBrainReliableHand } from '../tools/hand/canvasHand';
import type { CredentialState, PickerModel } from './panelRules';

export interface AgentPageRuntime {
  coordination: CoordinationExecutor;
  authorization: GenerationAuthorization;
  threads: VNextThreadStore;
  turns: TurnSummaryReader;
  orphans: OrphanTurnRecovery;
  memory: typeof projectMemoryManager;
  preflight: (pending: VNextPendingAction) => Promise<PreflightResult>;
}

export const policySettings = (): PolicySettings => {
  const s = useSettingsStore.getState();
  return {
    agentAutoApprovePaidGeneration: s.agentAutoApprovePaidGeneration,
    agentMaxSingleGenerationCost: s.agentMaxSingleGenerationCost,
    agentMaxCumulativeGenerationCost: s.agentMaxCumulativeGenerationCost,
  };
};

/** A provider's credential state as the settings hold it: whether one is configured, never its text. */
export function credentialState(providerId: string): CredentialState & { credentialId?: string } {
  if (!isOfficialCredentialProvider(providerId)) return { configured: platformApiKey() !== '' };
  const { apiKeys, activeApiKeyId } = useSettingsStore.getState();
  const access = resolveProviderCredential(providerId, apiKeys, activeApiKeyId) as { configured: boolean; credentialId?: string; agentToolVerifiedModelIds?: string[] };
  if (!access.configured) return { configured: false };
  return {
    configured: true,
    ...(access.credentialId ? { credentialId: access.credentialId } : {}),
    ...(access.agentToolVerifiedModelIds ? { agentToolVerifiedModelIds: access.agentToolVerifiedModelIds } : {}),
  };
}

export const catalogueModels = (): PickerModel[] => useChatModelCatalogStore.getState().items as PickerModel[];

/** The catalogue keeps only these protocols; anything else is no protocol. */
const nativeToolProtocols: readonly NativeToolProtocol[] = ['chat-completions', 'responses', 'gemini'];
const toolProtocolOf = (value: string | undefined) => nativeToolProtocols.find((protocol) => protocol === value);

const modelDirectory: AgentModelDirectory = {
  find_chat_model: (id) => {
    const model = catalogueModels().find((m) => m.id === id);
    if (!model) throw new Error('main-brain-native-tools-model-protocol-not-verified');
    return { ...model, agentToolProtocol: toolProtocolOf(model.agentToolProtocol) };
  },
  provider_credential_status: credentialState,
  resolve_request_model: (model) => catalogueModels().find((m) => m.id === model.id)?.requestModel ?? model.id,
  is_official_provider: (providerId) => isOfficialCredentialProvider(providerId),
  // Only the platform's own key travels with a request; the official providers' secrets stay in the host.
  active_provider_api_key: (providerId) => (providerId === 'quorin' ? platformApiKey() : ''),
};

/** The platform's active price document of a model's request name, read with the platform's selected key. */
const readActivePlatformPricing = (requestModel: string) => fetchModelPricing(platformApiKey(), requestModel, true);

/** The price preflight reads the draft as it is now and the platform's active prices of its model; it prices only the platform. */
export const preflightPorts: PreflightPorts = {
  readDraft: async (projectId, targetId) => (await zezazeFactReader.readTargets(projectId, [targetId]))[0] ?? null,
  readActivePricing: async (providerId, requestModel) => {
    if (providerId !== 'quorin') throw new Error('generation-execution-preflight-pricing-provider-unavailable');
    if (platformApiKey() === '') throw new Error('generation-execution-preflight-api-key-not-configured');
    return readActivePlatformPricing(requestModel);
  },
};

/** The platform's model list and prices, read with its selected key at the moment a candidate tool runs. */
export const platformCandidates: CandidatePlatform = {
  apiKey: () => platformApiKey(),
  listModels: (apiKey, media) => listPlatformModels(apiKey, media),
  readPrice: (apiKey, platformName) => fetchModelPricing(apiKey, platformName),
};

const availability = (capabilityId: string) => capability_execution_availability(capabilityId, findZezazeCapability);
const currentPolicyVersion = () => authorization_policy_fingerprint(authorization_policy_from_settings(policySettings()));

/** The version the fact reader gives a node now, read straight from the open canvas. */
function currentNodeVersion(objectId: string): string | undefined {
  const { nodes, edges } = useZezazeStore.getState();
  const node = nodes.find((n) => n.id === objectId);
  return node ? objectVersionOf(node, edges, nodes) : undefined;
}

async function currentDeliveryAudit(projectId: string) {
  const fact = (await zezazeFactReader.readCurrentZezaze(projectId)).find((f) => f.reference === factReferences.deliveryAudit);
  return fact?.version && fact.value.kind === 'zezaze-project-delivery-audit' ? { version: fact.version, audit: fact.value } : undefined;
}

/** The action an execution input confirms: its confirmation fact names it (the input has no field of its own for it). */
export function confirmedActionOf(input: VNextTurnInput): string | undefined {
  const fact = input.factPackets?.find((packet) => packet.id.startsWith('fact:confirmation:'));
  return typeof fact?.value.actionId === 'string' && fact.value.actionId !== '' ? fact.value.actionId : undefined;
}

let shared: AgentPageRuntime | undefined;

export function agentPageRuntime(): AgentPageRuntime {
  if (shared) return shared;
  const navigation = new TaskNavigationLedger(threadContextStore);
  const authorization = new GenerationAuthorization({
    grants: authorizationGrantStore,
    usages: authorizationUsageStore,
    receipts: externalReceiptStore,
    readTargetVersion: async (projectId, targetId) => (await zezazeFactReader.readTargets(projectId, [targetId]))[0]?.version,
  });
  const families: ToolFamily[] = [
    mainBrainToolFamily({
      coordination: ({ input, card }, guidance) =>
        turn_coordination_context({
          input,
          card,
          guidance: () => guidance.selection.snapshot(),
          consultations: (currentVersionOf) => guidance.session.snapshot(currentVersionOf) as ProfessionalConsultationRecord[],
          currentVersionOf: currentNodeVersion,
          readTargets: (projectId, ids) => zezazeFactReader.readTargets(projectId, ids),
          readCurrentZezaze: (projectId) => zezazeFactReader.readCurrentZezaze(projectId),
          policyVersion: currentPolicyVersion,
          ledger: turnEventLedger,
          now: Date.now,
        }),
      hand: ({ input }, coordination) =>
        new MainBrainReliableHand({
          projectId: input.projectId,
          threadId: input.threadId,
          ...(coordination ? { coordination: new ReliableHandCoordination(coordination, { reliableHandFor, availability }) } : {}),
          deliveryAudit: () => currentDeliveryAudit(input.projectId),
        }),
      confirmation: ({ input }, coordination) => ({
        projectId: input.projectId,
        threadId: input.threadId,
        turnId: input.turnId,
        now: Date.now,
        sourceMessage: { id: input.messageId, fullText: input.canonicalMessage },
        port: { readNode: async (id) => (await zezazeFactReader.readTargets(input.projectId, [id]))[0] },
        // The card's quote: the request model's active price on the platform.
        readActivePricing: readActivePlatformPricing,
        save: (action) =>
          pendingActionStore.save(
            attach_pending_coordination({
              pending: action,
              context: coordination,
              zezazeVersion: useZezazeStore.getState().graphDataVersion,
              professionalGuidance: coordination?.professionalGuidance?.(),
              professionalConsultations: coordination?.professionalConsultations?.(),
              availability,
            }),
          ),
      }),
      continuity: ({ input }) => openProjectContinuity(input.projectId),
      memory: ({ input }) => ({ projectId: input.projectId, sourceMessageId: input.messageId, gateway: projectMemoryGateway }),
      attachments: ({ input }) => input.attachmentRefs ?? [],
    }),
  ];
  const perception = new CanvasMainBrainPerception({
    facts: zezazeFactReader,
    ledger: turnEventLedger,
    navigation,
    authorization: {
      settings: policySettings,
      listGrants: (projectId, threadId) => authorizationGrantStore.list(projectId, threadId),
      listProjectUsages: (projectId) => authorizationUsageStore.listProject(projectId),
      listAwaiting: (projectId, threadId) => pendingActionStore.listAwaiting(projectId, threadId),
      now: Date.now,
    },
    listDeliveredReceipts: (projectId, threadId) => externalReceiptStore.listDelivered(projectId, threadId),
    candidates: createCandidateFactReaders(platformCandidates),
    families,
    bindings: mainBrainToolBindings,
  });
  const mainBrain = new ContinuousMainBrain({
    model: new MainBrainModelClient({ directory: modelDirectory }),
    contextStore: threadContextStore,
    sessionStore: mainBrainSessionStore,
    ledger: turnEventLedger,
    navigation,
    perception,
    costs: createPageChatCostRecorder(),
    openProject: {
      openProjectId: () => useProjectStore.getState().currentProjectId,
      operationReceipts: () => useProjectStore.getState().getCurrentProject()?.operationReceipts ?? [],
    },
  });
  const preflight = (pending: VNextPendingAction) => check_generation_price(pending, preflightPorts);
  const coordination = new CoordinationExecutor({
    mainBrain,
    perception: {
      readTargets: (projectId, ids) => zezazeFactReader.readTargets(projectId, ids),
      readCurrentZezaze: (projectId) => zezazeFactReader.readCurrentZezaze(projectId),
    },
    hands: { reliableHandFor },
    actions: zezazeActionExecutor(),
    availability,
    currentAuthorizationPolicyVersion: currentPolicyVersion,
    // The quote the platform gives now for the confirmed action, read again at execution time.
    currentCostFactVersion: async (input) => {
      const actionId = confirmedActionOf(input);
      if (!actionId) return undefined;
      const pending = await pendingActionStore.load(input.projectId, input.threadId, actionId);
      const verdict = pending ? await preflight(pending) : undefined;
      return verdict && 'currentQuoteVersion' in verdict ? verdict.currentQuoteVersion : undefined;
    },
    ledger: turnEventLedger,
    navigation,
    pendingActions: pendingActionStore,
    authorizations: authorizationGrantStore,
    externalReceipts: externalReceiptStore,
    settlements: authorization,
  });
  shared = {
    coordination,
    authorization,
    threads: new VNextThreadStore(() => builtInChatModelPolicy.defaultModelId),
    turns: new TurnSummaryReader(threadContextStore, turnEventLedger),
    orphans: new OrphanTurnRecovery(turnEventLedger),
    memory: projectMemoryManager,
    preflight,
  };
  return shared;
}

/** The canvas graph's version, for action inputs. */
export const graphDataVersion = () => useZezazeStore.getState().graphDataVersion;
