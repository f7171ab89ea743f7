// Prompt slots: what a generation node reads from the notes and shot bridges on
// its text input slots, and the one prompt it sends.
import { getDefinition } from './catalogue';
import { listTextSlotEdges, relationsOf } from './relationships';
import type { SlotKind, ZezazeEdge, ZezazeNode } from './types';

export const slotKinds: readonly SlotKind[] = ['main-prompt', 'sub-prompt', 'lyrics', 'shot-prompt'];

export interface PromptSlots {
  orderedTransmitPrompts: string;
  orderedPreviewPrompts: string;
  referenceSummary: string;
  consumedEdgeIds: string[];
  transmitByKind: Partial<Record<SlotKind, string[]>>;
  previewByKind: Partial<Record<SlotKind, string[]>>;
}

interface SlotItem {
  edgeId: string;
  kind: SlotKind;
  index: number;
  transmit: boolean;
  text: string;
}


function slotText(edge: ZezazeEdge, source: ZezazeNode | undefined): string {
  const slotText = source && getDefinition(source.type ?? '')?.traits.slotText;
  if (!source || !slotText) return '';
  return slotText(source.data, relationsOf(edge).map((r) => r.role), edge.data?.inputSlot?.kind);
}

const noSlots = (): PromptSlots => ({
  orderedTransmitPrompts: '',
  orderedPreviewPrompts: '',
  referenceSummary: '',
  consumedEdgeIds: [],
  transmitByKind: {},
  previewByKind: {},
});

export function collectPromptSlots(nodeId: string, nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[]): PromptSlots {
  const slotEdges = listTextSlotEdges(nodeId, edges);
  // Most nodes have no text inputs, and whole-canvas reads ask for every node's.
  if (slotEdges.length === 0) return noSlots();
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const items: SlotItem[] = [];
  for (const edge of slotEdges) {
    const slot = edge.data?.inputSlot;
    if (!slot) continue;
    items.push({ edgeId: edge.id, kind: slot.kind, index: slot.index ?? 0, transmit: slot.transmit === true, text: slotText(edge, byId.get(edge.source)) });
  }
  const group = (transmit: boolean) => {
    const byKind: Partial<Record<SlotKind, SlotItem[]>> = {};
    for (const kind of slotKinds) {
      const kept = items.filter((i) => i.transmit === transmit && i.kind === kind && i.text.trim() !== '').sort((a, b) => a.index - b.index);
      if (kept.length > 0) byKind[kind] = kept;
    }
    return byKind;
  };
  const texts = (byKind: Partial<Record<SlotKind, SlotItem[]>>) =>
    Object.fromEntries(Object.entries(byKind).map(([kind, list]) => [kind, list!.map((i) => i.text)])) as Partial<Record<SlotKind, string[]>>;
  const ordered = (byKind: Partial<Record<SlotKind, SlotItem[]>>) =>
    [(byKind['main-prompt'] ?? []).map((i) => i.text).join(' '), (byKind['sub-prompt'] ?? []).map((i) => i.text).join(' ')].join(' ').trim();
  const transmitted = group(true);
  const previewed = group(false);
  return {
    orderedTransmitPrompts: ordered(transmitted),
    orderedPreviewPrompts: ordered(previewed),
    referenceSummary: '',
    consumedEdgeIds: slotKinds.flatMap((kind) => (transmitted[kind] ?? []).map((i) => i.edgeId)),
    transmitByKind: texts(transmitted),
    previewByKind: texts(previewed),
  };
}

export function resolveGenerationPrompt(nodeId: string, nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[], ownPrompt: string): string {
  for (const edge of edges) {
    if (edge.target !== nodeId) continue;
    const source = nodes.find((n) => n.id === edge.source);
    const prompt = source && getDefinition(source.type ?? '')?.traits.relationPrompt?.(source.data, relationsOf(edge).map((r) => r.role));
    if (prompt === undefined) continue;
    if (prompt) return prompt;
    break;
  }
  if (listTextSlotEdges(nodeId, edges).length === 0) return ownPrompt.trim();
  return collectPromptSlots(nodeId, nodes, edges).orderedTransmitPrompts;
}
