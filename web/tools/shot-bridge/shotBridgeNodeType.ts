// The shotBridgeNode node ("镜头桥接"): its menu entry, connections, agent references and default data.
import { defineNode, kStructure, menu, text, type DataOfNode } from '../../zezaze/defineNode';
import type { NodeData } from '../../zezaze/defineNode';

const imagePromptRole = 'shot-bridge-to-image-prompt';
const videoPromptRole = 'shot-bridge-to-video-prompt';
const textOf = (value: unknown) => (typeof value === 'string' ? value : '').trim();

/** The prompt the first prompt relation of an edge asks for; undefined when it has none. */
function relationPrompt(data: NodeData, roles: readonly string[]): string | undefined {
  const role = roles.find((r) => r === imagePromptRole || r === videoPromptRole);
  if (role === undefined) return undefined;
  return textOf(role === videoPromptRole ? data.videoPrompt : data.imagePrompt);
}

/** A bridge hands a text slot the prompt its relation names, or on a main prompt slot its image prompt. */
function bridgeSlotText(data: NodeData, roles: readonly string[], slotKind: string | undefined): string {
  if (roles.includes(imagePromptRole)) return textOf(data.imagePrompt);
  if (roles.includes(videoPromptRole)) return textOf(data.videoPrompt);
  return slotKind === 'main-prompt' ? textOf(data.imagePrompt) : '';
}

export const shotBridgeNode = defineNode({
  key: 'shotBridge',
  type: 'shotBridgeNode',
  title: '镜头桥接',
  size: { width: 240, height: 160 },
  menuLabelKey: 'node.menu.shotBridge',
  menuIcon: 'network',
  visibleInMenu: false,
  capabilities: { deletable: false },
  connectivity: {
    sourceHandle: true,
    targetHandle: true,
    connectMenu: menu(true, true),
    allowedTargetTypes: ['textNode', 'imageNode', 'videoGenNode', 'storyboardGenNode'],
  },
  semanticReferences: { knowledgeReferences: [kStructure], professionalSkillIds: ['storyboard-director'] },
  schema: { workbenchNodeId: text, workbenchRevisionId: text, shotRowId: text, shotNumber: text, scene: text, visualDescription: text, imagePrompt: text, videoPrompt: text },
  traits: { ownedBy: { ownerType: 'storyboardWorkbenchNode', idField: 'workbenchNodeId' }, slotText: bridgeSlotText, relationPrompt, passport: { category: 'workbench' } },
  createDefaultData: () => ({
    workbenchNodeId: '',
    workbenchRevisionId: '',
    shotRowId: '',
    shotNumber: '',
    scene: '',
    visualDescription: '',
    imagePrompt: '',
    videoPrompt: '',
  }),
});

declare module '../../zezaze/defineNode' {
  interface NodeDataByType {
    shotBridgeNode: DataOfNode<typeof shotBridgeNode>;
  }
}
