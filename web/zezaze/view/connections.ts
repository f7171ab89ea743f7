// Which connections the user may draw by hand, the media check of uploaded
// sources into video generation, the choice of role and input slot that a
// connection needs first, and the preview curve of a connection dragged into
// empty space. Pure functions over the canvas records.
import { checkAudioReference, checkVideoReference, type ReferenceCheck } from '../../generation/media';
import { canConnectTypes, connectMenuTypes, getGenerationInputSlots, hasSourceHandle, hasTargetHandle, nodeTitle, type NodeTypeString } from '../model/catalogue';
import { allowedRoles, relationTypes } from '../model/relationships';
import type { SlotKind, XY, ZezazeNode } from '../model/types';

const t = relationTypes;

/** The node types from which the user starts a connection by hand. */
export const manualSourceTypes: ReadonlySet<string> = new Set([
  t.upload,
  t.uploadVideo,
  t.uploadAudio,
  t.exportImage,
  t.exportVideo,
  t.exportMusic,
  t.exportTts,
  t.textAnnotation,
  t.creativeDocument,
]);

const uploadedMedia: ReadonlySet<string> = new Set([t.uploadVideo, t.uploadAudio]);

/** Handles, the source's kind and the allowed target types: may these two be connected by hand? */
export function canConnectByHand(source: ZezazeNode | undefined, target: ZezazeNode | undefined): boolean {
  if (!source || !target || source.id === target.id) return false;
  const sourceType = source.type ?? '';
  const targetType = target.type ?? '';
  return manualSourceTypes.has(sourceType) && hasSourceHandle(sourceType) && hasTargetHandle(targetType) && canConnectTypes(sourceType, targetType);
}

/** The media check of an uploaded video or audio source feeding a video generation node; valid for every other pair. */
export function mediaCheck(source: ZezazeNode, targetType: string): ReferenceCheck {
  if (targetType !== t.videoGen) return { valid: true };
  if (source.type === t.uploadVideo) return checkVideoReference(source.data);
  if (source.type === t.uploadAudio) return checkAudioReference(source.data);
  return { valid: true };
}

/** The types the add-node menu offers for a connection dropped on empty canvas. */
export function connectMenuOptions(pending: ZezazeNode, handleType: 'source' | 'target'): NodeTypeString[] {
  const pendingType = pending.type ?? '';
  if (uploadedMedia.has(pendingType)) return [t.videoGen];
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
  if (!chosen.role && roles.length === 1 && roles[0] === 'script-to-workbench' && !hasApprovedRevision(source)) {
    return { kind: 'draft-script', role: roles[0], title: nodeTitle(source.type ?? '', source.data) };
  }
  if (!chosen.role && roles.length > 1) return { kind: 'purpose', roles };
  const role = chosen.role ?? roles[0];
  const slots = getGenerationInputSlots(target.type ?? '');
  if (role === 'generation-text-slot' && !chosen.slotKind && slots.length > 1 && target.type !== t.storyboardGen) {
    return { kind: 'slot', role, slotKinds: slots.map((s) => ({ kind: s.kind, labelKey: s.labelKey })) };
  }
  return { kind: 'connect', role, slotKind: chosen.slotKind };
}

