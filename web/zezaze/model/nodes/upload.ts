// The uploadNode node ("图片素材"): its menu entry, connections, agent references and default data.
import { defineNode, userProvenance, imageRoles, kModels, menu } from './define';
import type { NodeData } from '../types';

export const uploadNode = defineNode({
  key: 'upload',
  type: 'uploadNode',
  title: '图片素材',
  size: { width: 240, height: 240 },
  menuLabelKey: 'node.menu.uploadMedia',
  menuIcon: 'upload',
  visibleInMenu: true,
  menuCategory: 'upload',
  connectivity: {
    sourceHandle: true,
    targetHandle: false,
    connectMenu: menu(false, true),
    allowedTargetTypes: ['imageNode', 'storyboardGenNode', 'videoGenNode'],
    relationOutputs: imageRoles,
  },
  semanticReferences: {
    knowledgeReferences: [kModels],
    professionalSkillIds: ['image-prompting', 'quality-review'],
    reliableHandIds: ['zezaze.image.crop'],
  },
  createDefaultData: (): NodeData => ({
    imageUrl: null,
    previewImageUrl: null,
    aspectRatio: '1:1',
    isSizeManuallyAdjusted: false,
    sourceFileName: null,
    mediaType: 'image',
    assetProvenance: userProvenance(),
  }),
});
