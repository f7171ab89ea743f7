// The director3dNode node ("3D 导演台"): its menu entry, connections, agent references and default data.
import { defineNode, menu, list, type DataOfNode } from '../../zezaze/defineNode';

export const director3dNode = defineNode({
  key: 'director3d',
  type: 'director3dNode',
  title: '3D 导演台',
  size: { width: 360, height: 240 },
  menuLabelKey: 'node.menu.director3d',
  menuIcon: 'box',
  visibleInMenu: true,
  menuCategory: 'tool',
  connectivity: {
    sourceHandle: true,
    targetHandle: false,
    connectMenu: menu(false, true),
    allowedTargetTypes: ['imageNode', 'storyboardGenNode', 'videoGenNode'],
  },
  semanticReferences: { professionalSkillIds: ['visual-style', 'quality-review'] },
  schema: { actors: list },
  traits: { passport: { category: 'spatial-tool' } },
  createDefaultData: () => ({ actors: [] }),
});

declare module '../../zezaze/defineNode' {
  interface NodeDataByType {
    director3dNode: DataOfNode<typeof director3dNode>;
  }
}
