// The shotBridgeNode node ("镜头桥接"): its menu entry, connections, agent references and default data.
import { defineNode, kStructure, menu } from './define';
import type { NodeData } from '../types';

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
  createDefaultData: (): NodeData => ({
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
