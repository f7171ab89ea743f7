// The main brain's perception of a turn: the default context (with the
// selection read back onto the task card) and the turn's tools, each with its
// classified effect. Tool families owned elsewhere come in through factories.
import type { AuthorizationPolicy } from '../authorization/authorizationPolicy';
import { authorization_policy_from_settings } from '../authorization/authorizationPolicy';
import type { ExternalReceipt } from '../records/externalEffects';
import type { MainBrainMode, MainBrainPerception, MainBrainTurnInput } from './mainBrain';
import {
  assemble_default_context,
  assemble_default_perception,
  authorization_summary,
  catalog_answer,
  delivery_audit_answer,
  directory_answer,
  external_receipts_answer,
  factReferences,
  objects_answer,
  read_media_evidence,
  recent_turn_failures,
  type AuthorizationSources,
  type MediaEvidencePorts,
  type RecentFailures,
  type ZezazeFactReader,
} from './mainBrainContext';
import type { AgentTool, ObservedToolResult } from '../loop/minimalAgentRunner';
import type { TaskNavigationLedger } from '../thread/taskNavigation';
import type { CardAnchor, TaskNavigationCard } from '../thread/threadContext';
import type { FactPacket } from '../thread/turnInput';
import { createZezazeFactTools, type ZezazeFactSources } from './factTools';
import type { TurnEventTrail } from '../thread/turnEvents';
import { fallback } from '../../../shell/errors';

export type ToolEffect = 'read-only' | 'session-write' | 'project-memory-write' | string;

export interface TurnToolContext {
  input: MainBrainTurnInput;
  mode: MainBrainMode;
  card: TaskNavigationCard | null;
}

/** A tool family of the agent tool catalogue, created for one turn. */
export type ToolFamily = (context: TurnToolContext) => AgentTool[] | Promise<AgentTool[]>;

export interface MainBrainPerceptionParts {
  facts: ZezazeFactReader;
  ledger: TurnEventTrail;
  navigation: TaskNavigationLedger;
  authorization: AuthorizationSources;
  listDeliveredReceipts(projectId: string, threadId: string): Promise<ExternalReceipt[]>;
  media?: MediaEvidencePorts;
  /** The generation candidates' catalog and price readers per media kind; none offers no candidate tool. */
  candidates?: ZezazeFactSources['candidates'];
  /** Families after the read tools, in the order of the turn's tool list; skipped in receipt mode. */
  families?: ToolFamily[];
  /** Capability bindings of tool names and the effect of each capability's hand. */
  bindings?: { capabilityOfTool(name: string): string | undefined; handEffect(capabilityId: string): string | undefined };
  now?: () => number;
  warn?: (message: string, detail?: unknown) => void;
}

const fixedEffects: Record<string, ToolEffect> = {
  consult_professional_skill: 'read-only',
  inspect_spreadsheet_attachment: 'read-only',
  record_professional_consultation_result: 'session-write',
  save_project_continuity_decision: 'project-memory-write',
};

/** Every tool's effect; a tool nothing classifies fails the turn. */
export function classify_tool_effects(
  tools: readonly AgentTool[],
  bindings?: MainBrainPerceptionParts['bindings'],
): Map<string, ToolEffect> {
  const effects = new Map<string, ToolEffect>();
  for (const tool of tools) {
    const name = tool.definition.name;
    const capability = bindings?.capabilityOfTool(name);
    if (capability !== undefined) {
      const effect = bindings!.handEffect(capability);
      if (effect === undefined) throw new Error(`main-brain-tool-effect-hand-missing:${capability}`);
      effects.set(name, effect);
    } else if (name.startsWith('read_')) effects.set(name, 'read-only');
    else if (fixedEffects[name]) effects.set(name, fixedEffects[name]!);
    else throw new Error(`main-brain-tool-effect-unclassified:${name}`);
  }
  return effects;
}

export class CanvasMainBrainPerception implements MainBrainPerception {
  private readonly now: () => number;
  private readonly warn: (message: string, detail?: unknown) => void;

  constructor(private readonly parts: MainBrainPerceptionParts) {
    this.now = parts.now ?? Date.now;
    this.warn = parts.warn ?? ((message, detail) => console.warn(message, detail));
  }

  currentAuthorizationPolicyV2(): AuthorizationPolicy {
    return authorization_policy_from_settings(this.parts.authorization.settings());
  }

  async defaultContext(input: MainBrainTurnInput, card: TaskNavigationCard): Promise<unknown> {
    const { facts } = this.parts;
    let selection: FactPacket[] = [];
    let current: FactPacket[] = [];
    try {
      selection = await facts.readSelection(input.projectId);
      current = await facts.readCurrentZezaze(input.projectId);
    } catch {
      // What could not be read stays empty.
    }
    let failures: RecentFailures;
    try {
      failures = recent_turn_failures(await this.parts.ledger.list(input.projectId, input.threadId), input.turnId);
    } catch {
      failures = { readStatus: 'unavailable', facts: [], omittedFactCount: 0 };
    }
    const authorization = await authorization_summary(this.parts.authorization, input.projectId, input.threadId);
    const perception = assemble_default_perception({ canonicalMessage: input.canonicalMessage, card, selection, current, authorization });
    const selected = (perception.selectedOneHop as { objects: { objectId: string; version: string }[] }).objects;
    const anchors: CardAnchor[] = selected
      .filter((object) => object.objectId !== '' && object.version !== '')
      .map((object) => ({ kind: 'zezaze-object', reference: object.objectId, version: object.version }));
    try {
      await this.parts.navigation.recordZezazeReadback({
        projectId: input.projectId,
        threadId: input.threadId,
        anchors,
        outstandingState: ['zezaze-readback-recorded'],
        updatedAt: this.now(),
      });
    } catch (error) {
      this.warn('[continuous-main-brain] failed to record canvas readback', error);
    }
    return assemble_default_context(perception, failures);
  }

  readTarget = async (projectId: string, targetId: string) => (await this.parts.facts.readTargets(projectId, [targetId]))[0] ?? null;

  private readTools(input: MainBrainTurnInput): AgentTool[] {
    const { facts } = this.parts;
    const projectId = input.projectId;
    const current = () => facts.readCurrentZezaze(projectId);
    return createZezazeFactTools({
      directory: async () => directory_answer(await current()),
      deliveryAudit: async () => delivery_audit_answer(await current(), projectId, this.now()),
      creativeOpportunities: async () => catalog_answer(await current(), factReferences.creativeOpportunities),
      semanticCatalog: async () => catalog_answer(await current(), factReferences.semanticCatalog),
      objects: async (ids) => objects_answer(await current(), ids),
      ...(this.parts.candidates ? { candidates: this.parts.candidates } : {}),
      mediaObservation: async (objectIds): Promise<ObservedToolResult> => {
        const ids = new Set(objectIds);
        const observedAt = this.now();
        const evidence = await read_media_evidence((await current()).filter((fact) => ids.has(fact.reference)), this.parts.media ?? {});
        return {
          kind: 'minimal-agent-observed-tool-result',
          data: {
            kind: 'media-observation',
            readStatus: 'succeeded',
            observedAt,
            descriptor: {
              source: 'media-observation',
              applicableScopes: [`project:${projectId}`, ...[...ids].map((id) => `zezaze-object:${id}`)],
              replacementReferences: ['read-media-observation-again'],
            },
            objects: evidence.objects,
          },
          contentParts: evidence.parts,
        };
      },
      externalReceipts: async () => external_receipts_answer(await this.parts.listDeliveredReceipts(projectId, input.threadId), input.threadId, this.now()),
      sourceWindows: () => this.parts.navigation.readSourceWindows(projectId, input.threadId),
    });
  }

  async toolsFor(input: MainBrainTurnInput, mode: MainBrainMode): Promise<AgentTool[]> {
    const tools = this.readTools(input);
    if (mode !== 'external-receipt') {
      const card = await this.parts.navigation.read(input.projectId, input.threadId).catch(fallback(null, 'the tools go without the card'));
      for (const family of this.parts.families ?? []) tools.push(...(await family({ input, mode, card })));
    }
    classify_tool_effects(tools, this.parts.bindings);
    return tools;
  }
}
