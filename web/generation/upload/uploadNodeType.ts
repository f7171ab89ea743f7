// The uploadNode node ("图片素材"): its menu entry, connections, agent references and default data.
import { imageRoles } from '../imageRoles';
import { defineNode, userProvenance, kModels, menu, textOrNull, text, flag, anyValue, reuploadOf, savingOf, type DataOfNode } from '../../zezaze/defineNode';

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
  schema: { imageUrl: textOrNull, previewImageUrl: textOrNull, aspectRatio: text, isSizeManuallyAdjusted: flag, sourceFileName: textOrNull, mediaType: text, assetProvenance: anyValue },
  traits: { media: 'image', upload: true, sizing: { fitsMedia: 'frame', reset: 'mediaFrame' }, toolbar: { actions: (data) => [...reuploadOf(data.imageUrl), ...savingOf(data)] }, connectsByHand: true, passport: { category: 'media-asset' } },
  createDefaultData: () => ({
    imageUrl: null,
    previewImageUrl: null,
    aspectRatio: '1:1',
    isSizeManuallyAdjusted: false,
    sourceFileName: null,
    mediaType: 'image',
    assetProvenance: userProvenance(),
  }),
});

declare module '../../zezaze/defineNode' {
  interface NodeDataByType {
    uploadNode: DataOfNode<typeof uploadNode>;
  }
}
