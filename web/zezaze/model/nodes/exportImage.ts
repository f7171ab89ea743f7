// The exportImageNode node ("结果图片"): its menu entry, connections, agent references and default data.
import { defineNode, imageRoles, menu } from './define';
import type { NodeData } from '../types';

export const exportImageNode = defineNode({
  key: 'exportImage',
  type: 'exportImageNode',
  title: '结果图片',
  size: { width: 480, height: 360 },
  menuLabelKey: 'node.menu.uploadImage',
  menuIcon: 'upload',
  visibleInMenu: false,
  connectivity: {
    sourceHandle: true,
    targetHandle: true,
    allowedTargetTypes: ['imageNode', 'storyboardGenNode', 'videoGenNode'],
    relationOutputs: imageRoles,
  },
  semanticReferences: {
    professionalSkillIds: ['image-prompting', 'quality-review'],
    reliableHandIds: ['zezaze.image.crop', 'zezaze.media-result.review'],
  },
  createDefaultData: (): NodeData => ({
    imageUrl: null,
    previewImageUrl: null,
    aspectRatio: '1:1',
    isSizeManuallyAdjusted: false,
    resultKind: 'generic',
  }),
});
