// Which connections the user may draw by hand, the target type's check of a
// source's media, the choice of role and input slot that a
// connection needs first, and the preview curve of a connection dragged into
// empty space. Pure functions over the canvas records.
import { canConnectTypes, connectMenuTypes, getGenerationInputSlots, hasSourceHandle, hasTargetHandle, nodeTitle, traitsOf, type NodeTypeString } from '../model/catalogue';
import { allowedRoles } from '../model/relationships';
import { roleRule } from '../model/relationshipRules';
import type { SlotKind, XY, ZezazeNode } from '../model/types';

/** Whether the user starts connections by hand from a node of this type. */
export const connectsByHand = (type: string | undefined): boolean => traitsOf(type).connectsByHand === true;

/** Handles, the source's kind and the allowed target types: may these two be connected by hand? */
export function canConnectByHand(source: ZezazeNode | undefined, target: ZezazeNode | undefined): boolean {
  if (!source || !target || source.id === target.id) return false;
  const sourceType = source.type ?? '';
  const targetType = target.type ?? '';
  return connectsByHand(sourceType) && hasSourceHandle(sourceType) && hasTargetHandle(targetType) && canConnectTypes(sourceType, targetType);
}

export interface MediaCheck {
  valid: boolean;
  error?: string;
}

/** The target type's check of the source's media (an uploaded video or audio feeding a video generation); valid where the type has none. */
export function mediaCheck(source: ZezazeNode, targetType: string): MediaCheck {
  return traitsOf(targetType).sourceCheck?.(source) ?? { valid: true };
}

/** The types the add-node menu offers for a connection dropped on empty canvas. */
export function connectMenuOptions(pending: ZezazeNode, handleType: 'source' | 'target'): NodeTypeString[] {
  const pendingType = pending.type ?? '';
  const only = traitsOf(pendingType).connectMenuTargets;
  if (only) return [...only] as NodeTypeString[];
  return connectMenuTypes(handleType).filter((candidate) =>
    handleType === 'source' ? canConnectTypes(pendingType, candidate) : canConnectTypes(candidate, pendingType),
  );
}

/** The curve from the drag's start to the pointer; a target drag bends the other way. */
export function previewCurve(start: XY, end: XY, handleType: 'source' | 'target'): string {
  const dx = end.x - start.x;
  const offset = Math.min(120, Math.max(36, Math.abs(dx) * 0.4));
  let direction = handleType === 'source' ? 1 : -1;
  if (dx * direction < 0) direction = -direction;
  const c1x = start.x + direction * offset;
  const c2x = end.x - direction * offset;
  return `M ${start.x} ${start.y} C ${c1x} ${start.y}, ${c2x} ${end.y}, ${end.x} ${end.y}`;
}

export type RoleChoice =
  | { kind: 'connect'; role?: string; slotKind?: SlotKind }
  | { kind: 'draft-script'; role: string; title: string }
  | { kind: 'purpose'; roles: string[] }
  | { kind: 'slot'; role: string; slotKinds: { kind: SlotKind; labelKey: string }[] };

const hasApprovedRevision = (node: ZezazeNode) => typeof node.data.approvedRevisionId === 'string' && node.data.approvedRevisionId !== '';

/** What a connection still needs from the user before it is made: a confirmation, a role or an input slot. */
export function roleChoiceFor(source: ZezazeNode, target: ZezazeNode, chosen: { role?: string; slotKind?: SlotKind } = {}): RoleChoice {
  const roles = allowedRoles(source.type ?? '', target.type ?? '');
  const only = roles.length === 1 ? roles[0] : undefined;
  if (!chosen.role && only && roleRule(only)?.asksWithoutApproval && !hasApprovedRevision(source)) {
    return { kind: 'draft-script', role: only, title: nodeTitle(source.type ?? '', source.data) };
  }
  if (!chosen.role && roles.length > 1) return { kind: 'purpose', roles };
  const role = chosen.role ?? roles[0];
  const slots = getGenerationInputSlots(target.type ?? '');
  if (role && roleRule(role)?.feedsInputSlot === true && !chosen.slotKind && slots.length > 1 && !traitsOf(target.type).textSlotKind) {
    return { kind: 'slot', role, slotKinds: slots.map((s) => ({ kind: s.kind, labelKey: s.labelKey })) };
  }
  return { kind: 'connect', role, slotKind: chosen.slotKind };
}

