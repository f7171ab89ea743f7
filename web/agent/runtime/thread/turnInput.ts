// The normalised input of a turn or of a confirmed action: the user's message,
// the ids that scope it and the facts it carries in (selection, node choice,
// confirmation, receipt), with the current canvas facts merged in for actions.

export interface FactPacket {
  id: string;
  scopeKind: string;
  reference: string;
  value: Record<string, unknown>;
  version?: string;
  observedAt: number;
}

export interface VNextTurnInput {
  projectId: string;
  threadId: string;
  turnId: string;
  cause?: 'user-confirmation';
  occurredAt: number;
  taskRevision: number;
  zezazeVersion: number;
  selectedModelId?: string;
  deepThinking?: boolean;
  userMessage: { id: string; fullText: string; attachmentRefs: string[] };
  factPackets?: FactPacket[];
  nodeShortcut?: { sourceNodeId: string; sourceVersionId: string; displayName: string };
  nodeChoice?: Record<string, unknown>;
  handoffExportDirectory?: string;
}

export interface RawTurnInput {
  projectId: string;
  threadId: string;
  turnId?: string;
  cause?: 'user-confirmation';
  taskRevision: number;
  zezazeVersion: number;
  selectedModelId?: string;
  deepThinking?: boolean;
  userMessage: { id: string; fullText: string; attachments?: { source: string }[] };
  factPackets?: FactPacket[];
  selectedNode?: { id: string; versionId: string; displayName: string };
  nodeChoice?: { requestId: string } & Record<string, unknown>;
  confirmation?: { actionId: string; decision: string } & Record<string, unknown>;
  externalReceipt?: { receiptId: string; actionId: string } & Record<string, unknown>;
  handoffExportDirectory?: string;
}

export interface TurnInputOptions {
  now?: () => number;
  turnIdFactory?: () => string;
}

const blank = (value: string | undefined) => (value ?? '').trim() === '';

export function build_turn_input(raw: RawTurnInput, options: TurnInputOptions = {}): VNextTurnInput {
  const attachmentRefs = (raw.userMessage.attachments ?? []).map((a) => a.source).filter((source) => source !== '');
  const hasEntryFact =
    attachmentRefs.length > 0 ||
    (raw.factPackets?.length ?? 0) > 0 ||
    raw.confirmation !== undefined ||
    raw.externalReceipt !== undefined ||
    raw.selectedNode !== undefined ||
    raw.nodeChoice !== undefined;
  if (blank(raw.userMessage.fullText) && !hasEntryFact) {
    throw new Error('VNext turn input requires a user message or attachment, unless a real entry fact is present.');
  }
  for (const [name, value] of [
    ['projectId', raw.projectId],
    ['threadId', raw.threadId],
    ['userMessage.id', raw.userMessage.id],
  ] as const) {
    if (blank(value)) throw new Error(`VNext turn input requires ${name}.`);
  }
  const now = (options.now ?? Date.now)();
  const turnId = blank(raw.turnId) ? (options.turnIdFactory ?? (() => crypto.randomUUID()))() : raw.turnId!.trim();
  const packets: FactPacket[] = [...(raw.factPackets ?? []).map((p) => structuredClone(p))];
  if (raw.selectedNode) {
    const node = raw.selectedNode;
    packets.push({ id: `fact:selection:${node.id}`, scopeKind: 'zezaze', reference: node.id, value: { displayName: node.displayName }, version: node.versionId, observedAt: now });
  }
  if (raw.nodeChoice) {
    const choice = raw.nodeChoice;
    packets.push({
      id: `fact:node-choice-submission:${choice.requestId}`,
      scopeKind: 'event',
      reference: choice.requestId,
      value: { kind: 'node-choice-submission', ...structuredClone(choice) },
      observedAt: now,
    });
  }
  if (raw.confirmation) {
    const confirmation = raw.confirmation;
    packets.push({ id: `fact:confirmation:${confirmation.actionId}`, scopeKind: 'event', reference: confirmation.actionId, value: structuredClone(confirmation), observedAt: now });
  }
  if (raw.externalReceipt) {
    const receipt = raw.externalReceipt;
    packets.push({ id: `fact:receipt:${receipt.receiptId}`, scopeKind: 'action-receipt', reference: receipt.actionId, value: structuredClone(receipt), observedAt: now });
  }
  const input: VNextTurnInput = {
    projectId: raw.projectId,
    threadId: raw.threadId,
    turnId,
    occurredAt: now,
    taskRevision: raw.taskRevision,
    zezazeVersion: raw.zezazeVersion,
    userMessage: { id: raw.userMessage.id, fullText: raw.userMessage.fullText, attachmentRefs },
  };
  if (raw.cause) input.cause = raw.cause;
  if (packets.length > 0) input.factPackets = packets;
  if (raw.selectedNode) {
    input.nodeShortcut = { sourceNodeId: raw.selectedNode.id, sourceVersionId: raw.selectedNode.versionId, displayName: raw.selectedNode.displayName };
  }
  if (raw.selectedModelId !== undefined) input.selectedModelId = raw.selectedModelId;
  if (raw.deepThinking !== undefined) input.deepThinking = raw.deepThinking;
  if (raw.nodeChoice) input.nodeChoice = structuredClone(raw.nodeChoice);
  if (raw.handoffExportDirectory !== undefined) input.handoffExportDirectory = raw.handoffExportDirectory;
  return input;
}

/** Packets keyed by scope kind and reference: a later one replaces an earlier one in its first position. */
export function merge_fact_packets(given: readonly FactPacket[], fresh: readonly FactPacket[]): FactPacket[] {
  const merged = new Map<string, FactPacket>();
  for (const packet of [...given, ...fresh]) merged.set(JSON.stringify([packet.scopeKind, packet.reference]), structuredClone(packet));
  return [...merged.values()];
}

export interface CurrentFactReader {
  readCurrentZezaze?(projectId: string): Promise<FactPacket[]>;
  readSelection?(projectId: string): Promise<FactPacket[]>;
}

export async function build_action_input(raw: RawTurnInput, reader: CurrentFactReader, options: TurnInputOptions = {}): Promise<VNextTurnInput> {
  const read = reader.readCurrentZezaze ?? reader.readSelection;
  const current = read ? await read.call(reader, raw.projectId) : [];
  return build_turn_input({ ...raw, factPackets: merge_fact_packets(raw.factPackets ?? [], current) }, options);
}
