// Where a storyboard grid's frame texts come from besides the frames
// themselves: a storyboard shot bridge (the table rows it names, read-only in
// the cells), text nodes joined through shot slots, and the table's own shot
// numbers for the frame labels.
import { collectPromptSlots, getDefinition, useZezazeStore, type ZezazeEdge, type ZezazeNode } from '../../zezaze';
import { matchShotSlots, type SlotEdge, type StoryboardFrame } from './layout';
import type { Data } from '../../shell/records';

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const isRecord = (v: unknown): v is Data => !!v && typeof v === 'object' && !Array.isArray(v);
const textList = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string' && x !== '') : []);

export interface ShotBinding {
  shotId: string;
  textNodeId: string | null;
}

export interface ShotTextOverride {
  text: string;
  isExternal: true;
}

const bridgeRole = 'shot-bridge-to-storyboard-prompt';

export function shotBindingsOf(data: Data): ShotBinding[] {
  return Array.isArray(data.shotBindings) ? data.shotBindings.filter(isRecord).map((b) => ({ shotId: text(b.shotId), textNodeId: text(b.textNodeId) || null })) : [];
}

/** A table's revision by id, else its active one, else its first. */
function tableRevision(table: Data | undefined, revisionId?: string): Data | undefined {
  const revisions = Array.isArray(table?.revisions) ? table.revisions.filter(isRecord) : [];
  return (revisionId ? revisions.find((r) => r.id === revisionId) : undefined) ?? revisions.find((r) => r.id === table?.activeRevisionId) ?? revisions[0];
}

const rowsOf = (revision: Data | undefined) => (Array.isArray(revision?.rows) ? revision.rows.filter(isRecord) : []);

/** The transmitting shot slots into the node, each with the text its source gives. */
export function shotSlotEdges(nodeId: string, nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[]): SlotEdge[] {
  return edges
    .filter((e) => e.target === nodeId && e.data?.inputSlot?.kind === 'shot-prompt' && e.data.inputSlot.transmit === true)
    .map((e) => ({ id: e.id, source: e.source, index: e.data!.inputSlot!.index ?? 0, text: collectPromptSlots(nodeId, nodes, [e]).transmitByKind['shot-prompt']?.[0] ?? '' }));
}

/** The texts a storyboard shot bridge into the node gives, in frame order; undefined without such a bridge. */
function bridgeTexts(node: ZezazeNode, nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[]): string[] | undefined {
  for (const edge of edges) {
    if (edge.target !== node.id || !edge.data?.relations?.some((r) => r.role === bridgeRole)) continue;
    const bridge = nodes.find((n) => n.id === edge.source && n.type === 'shotBridgeNode');
    const bridgeRows = textList(bridge?.data.shotRowIds);
    if (!bridge || bridge.data.isStoryboardBridge !== true || bridgeRows.length === 0) continue;
    const table = nodes.find((n) => n.id === text(bridge.data.workbenchNodeId));
    const bound = textList((node.data.workbenchSourceBinding as Data | undefined)?.rowIds);
    const wanted = new Set(bound.length > 0 ? bound : bridgeRows);
    return rowsOf(tableRevision(table?.data)).filter((row) => wanted.has(text(row.id))).map((row) => (text(row.imagePrompt).trim() || text(row.visualDescription)).trim());
  }
  return undefined;
}

/** What each frame shows read-only instead of its own text: the shot bridge's rows, else the shot slots. */
export function resolveShotTextOverrides(node: ZezazeNode, nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[], frames: readonly StoryboardFrame[]): Map<string, ShotTextOverride> {
  const out = new Map<string, ShotTextOverride>();
  const fromBridge = bridgeTexts(node, nodes, edges);
  if (fromBridge) {
    frames.forEach((frame, i) => {
      if (fromBridge[i]) out.set(frame.id, { text: fromBridge[i], isExternal: true });
    });
    return out;
  }
  for (const [frameId, slotText] of matchShotSlots(frames, shotSlotEdges(node.id, nodes, edges), shotBindingsOf(node.data))) out.set(frameId, { text: slotText, isExternal: true });
  return out;
}

/** Each frame's prompt: the shot slot feeding it, else the fallback (its own text). */
export function resolveShotPrompts(
  node: ZezazeNode,
  nodes: readonly ZezazeNode[],
  edges: readonly ZezazeEdge[],
  frames: readonly StoryboardFrame[],
  fallback: (frame: StoryboardFrame) => string = (frame) => frame.description,
): { shotId: string; prompt: string }[] {
  const matched = matchShotSlots(frames, shotSlotEdges(node.id, nodes, edges), shotBindingsOf(node.data));
  return frames.map((frame) => ({ shotId: frame.id, prompt: matched.get(frame.id) ?? fallback(frame) }));
}

/** The table's shot number of each bound row, in binding order (empty when the node is not bound to a table). */
export function sourceShotNumbers(data: Data, nodes: readonly ZezazeNode[]): string[] {
  const binding = isRecord(data.workbenchSourceBinding) ? data.workbenchSourceBinding : undefined;
  if (!binding) return [];
  const table = nodes.find((n) => n.id === text(binding.sourceNodeId));
  const rows = rowsOf(tableRevision(table?.data, text(binding.sourceRevisionId)));
  return textList(binding.rowIds).map((rowId, i) => {
    const shot = rows.find((r) => r.id === rowId)?.shotNumber;
    return typeof shot === 'number' || (typeof shot === 'string' && shot.trim()) ? String(shot).trim() : String(i + 1);
  });
}

/**
 * A new transmitting text node holding `text`, left of the grid node and
 * joined to it through a shot slot, bound to the frame `shotId`. Null when the
 * canvas would not make the slot edge (the text node is then removed).
 */
export function createShotTextNode(storyboardNodeId: string, shotId: string, shotText: string, index: number): string | null {
  const store = () => useZezazeStore.getState();
  const grid = store().nodes.find((n) => n.id === storyboardNodeId);
  if (!grid) return null;
  const document = getDefinition('textNode')?.createDefaultData() ?? {};
  const revisions = Array.isArray(document.revisions) ? document.revisions.filter(isRecord).map((r) => ({ ...r, markdown: shotText })) : [];
  const textId = store().addNode('textNode', { x: grid.position.x - 280, y: grid.position.y + index * 120 }, { ...document, revisions, transmitDefault: true });
  const edgeId = store().addEdge(textId, storyboardNodeId, { selectedRole: 'generation-text-slot', selectedSlotKind: 'shot-prompt' });
  const edge = edgeId ? store().edges.find((e) => e.id === edgeId) : undefined;
  if (!edge?.data?.inputSlot) {
    store().deleteNode(textId);
    return null;
  }
  const bindings = shotBindingsOf(store().nodes.find((n) => n.id === storyboardNodeId)?.data ?? {});
  const next = bindings.some((b) => b.shotId === shotId) ? bindings.map((b) => (b.shotId === shotId ? { ...b, textNodeId: textId } : b)) : [...bindings, { shotId, textNodeId: textId }];
  store().updateNodeData(storyboardNodeId, { shotBindings: next });
  return textId;
}
