// Every relationship role and binding restorer, in the order the canvas offers
// roles and rebuilds edges: the one list a new role or restorer joins. The
// features define them; the join refuses a role listed twice, a role or a
// restorer naming a type the catalogue lacks, and a restorer of a role no
// feature declares, and installs them as this module loads.
import {
  exportToVideoInput,
  imageToExport,
  imageToImageReference,
  imageToTtsContext,
  imageToVideoFirstFrame,
  imageToVideoLastFrame,
  imageToVideoReference,
  musicToExport,
  ttsToExport,
  videoFirstFrames,
  videoToExport,
} from '../../generation/nodeTypes';
import {
  documentSources,
  documentToDocumentConversion,
  generationTextSlot,
  keyframeDrafts,
  nodeToReviewNote,
  scriptToWorkbench,
  storyboardDrafts,
  storyboardResultToSplit,
  storyboardSplitToCandidate,
  textToScript,
  videoDrafts,
  workbenchScripts,
  workbenchShotToKeyframeDraft,
  workbenchShotToVideoDraft,
  workbenchToStoryboardDraft,
} from '../../production/nodeTypes';
import {
  bridgeKeyframes,
  bridgeNotes,
  bridgeVideos,
  shotBridgeToImagePrompt,
  shotBridgeToStoryboardPrompt,
  shotBridgeToVideoPrompt,
  workbenchShotToBridge,
} from '../../tools/nodeTypes';
import { installRelationshipRules, nodeToAlternative, nodeToRevision, type BindingRestorer, type RelationshipRole, type RelationshipRules } from '../../zezaze';
import { nodeDefinitions } from './nodeTypes';

export const relationshipRoleList: readonly RelationshipRole[] = [
  textToScript,
  documentToDocumentConversion,
  scriptToWorkbench,
  workbenchShotToBridge,
  workbenchToStoryboardDraft,
  workbenchShotToKeyframeDraft,
  workbenchShotToVideoDraft,
  imageToImageReference,
  imageToVideoFirstFrame,
  imageToVideoLastFrame,
  imageToVideoReference,
  nodeToRevision,
  nodeToAlternative,
  nodeToReviewNote,
  imageToTtsContext,
  imageToExport,
  storyboardResultToSplit,
  storyboardSplitToCandidate,
  videoToExport,
  musicToExport,
  ttsToExport,
  generationTextSlot,
  shotBridgeToImagePrompt,
  shotBridgeToVideoPrompt,
  shotBridgeToStoryboardPrompt,
  exportToVideoInput,
];

export const bindingRestorerList: readonly BindingRestorer[] = [
  documentSources,
  workbenchScripts,
  keyframeDrafts,
  videoDrafts,
  videoFirstFrames,
  storyboardDrafts,
  bridgeNotes,
  bridgeKeyframes,
  bridgeVideos,
];

/** Every type a role names: its sources, its targets and the targets whose slots it feeds. */
function typesNamedBy(r: RelationshipRole): string[] {
  const sources = r.sources === 'same' ? [] : 'anyBut' in r.sources ? r.sources.anyBut : r.sources;
  const targets = r.targets === 'same' ? [] : r.targets;
  const fed = Array.isArray(r.feedsInputSlot) ? r.feedsInputSlot : [];
  return [...sources, ...targets, ...fed];
}

export function joinRelationshipRules(
  definitions: readonly { type: string }[],
  roles: readonly RelationshipRole[],
  restorers: readonly BindingRestorer[],
): RelationshipRules {
  const declared = new Set<string>();
  for (const r of roles) {
    if (declared.has(r.role)) throw new Error(`Relationship role ${r.role} is listed twice`);
    declared.add(r.role);
  }
  const known = new Set(definitions.map((d) => d.type));
  const unknownEnds = roles.flatMap((r) => typesNamedBy(r).filter((type) => !known.has(type)).map((type) => `${r.role} (${type})`));
  if (unknownEnds.length > 0) throw new Error(`Relationship roles name node types the catalogue lacks: ${unknownEnds.join(', ')}`);
  const unknownTypes = restorers.map((r) => r.type).filter((type) => !known.has(type));
  if (unknownTypes.length > 0) throw new Error(`Binding restorers for node types the catalogue lacks: ${unknownTypes.join(', ')}`);
  const undeclared = restorers.flatMap((r) => r.roles).filter((role) => !declared.has(role));
  if (undeclared.length > 0) throw new Error(`Binding restorers of roles no feature declares: ${undeclared.join(', ')}`);
  return { roles, restorers };
}

installRelationshipRules(joinRelationshipRules(nodeDefinitions, relationshipRoleList, bindingRestorerList));
