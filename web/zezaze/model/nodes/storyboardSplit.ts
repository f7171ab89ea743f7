// The storyboardNode node ("分镜单图"): its menu entry, connections, agent references and default data.
import { defineNode, kStructure, menu, defaultExportOptions } from './define';

export const storyboardSplitNode = defineNode({
  key: 'storyboardSplit',
  type: 'storyboardNode',
  title: '分镜单图',
  size: { width: 720, height: 480 },
  menuLabelKey: 'node.menu.storyboard',
  menuIcon: 'layout',
  visibleInMenu: false,
  capabilities: { toolbar: false },
  connectivity: { sourceHandle: true, targetHandle: true },
  semanticReferences: { knowledgeReferences: [kStructure], professionalSkillIds: ['storyboard-director', 'quality-review'] },
  createDefaultData: () => ({
    aspectRatio: '1:1',
    frameAspectRatio: '1:1',
    gridRows: 2,
    gridCols: 2,
    frames: [],
    exportOptions: defaultExportOptions(),
  }),
});
