// The exportImageNode node ("结果图片"): its menu entry, connections, agent references and default data.
import { imageRoles } from '../imageRoles';
import { defineNode, menu, textOrNull, text, flag, savingOf, resultTitle, type DataOfNode } from '../../zezaze/defineNode';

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
  schema: { imageUrl: textOrNull, previewImageUrl: textOrNull, aspectRatio: text, isSizeManuallyAdjusted: flag, resultKind: text },
  traits: { media: 'image', result: true, sizing: { fitsMedia: 'frame', created: 'mediaFrame', reset: 'mediaFrame' }, toolbar: { actions: savingOf }, defaultTitle: resultTitle, connectsByHand: true, passport: { category: 'media-asset' } },
  createDefaultData: () => ({
    imageUrl: null,
    previewImageUrl: null,
    aspectRatio: '1:1',
    isSizeManuallyAdjusted: false,
    resultKind: 'generic',
  }),
});

declare module '../../zezaze/defineNode' {
  interface NodeDataByType {
    exportImageNode: DataOfNode<typeof exportImageNode>;
  }
}
