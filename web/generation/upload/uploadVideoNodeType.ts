// The uploadVideoNode node ("视频素材"): its menu entry, connections, agent references and default data.
import { defineNode, userProvenance, kModels, menu, textOrNull, text, anyValue, reuploadOf, framesOf, type DataOfNode } from '../../zezaze/defineNode';

export const uploadVideoNode = defineNode({
  key: 'uploadVideo',
  type: 'uploadVideoNode',
  title: '视频素材',
  size: { width: 240, height: 240 },
  menuLabelKey: 'node.menu.uploadVideo',
  menuIcon: 'clapperboard',
  visibleInMenu: true,
  menuCategory: 'upload',
  connectivity: { sourceHandle: true, targetHandle: false, connectMenu: menu(false, true), allowedTargetTypes: ['videoGenNode'] },
  semanticReferences: {
    knowledgeReferences: [kModels],
    professionalSkillIds: ['video-prompting', 'quality-review'],
    reliableHandIds: ['zezaze.video.trim', 'zezaze.video-frame.extract'],
  },
  schema: { imageUrl: textOrNull, previewImageUrl: textOrNull, videoUrl: textOrNull, previewVideoUrl: textOrNull, sourceFileName: textOrNull, mediaType: text, aspectRatio: text, assetProvenance: anyValue },
  traits: { media: 'video', upload: true, sizing: { fitsMedia: 'frame', reset: 'mediaFrame' }, toolbar: { actions: (data) => [...reuploadOf(data.videoUrl), ...framesOf(data.videoUrl)] }, connectsByHand: true, connectMenuTargets: ['videoGenNode'], passport: { category: 'media-asset' } },
  createDefaultData: () => ({
    imageUrl: null,
    previewImageUrl: null,
    videoUrl: null,
    previewVideoUrl: null,
    sourceFileName: null,
    mediaType: 'video',
    aspectRatio: '16:9',
    assetProvenance: userProvenance(),
  }),
});

declare module '../../zezaze/defineNode' {
  interface NodeDataByType {
    uploadVideoNode: DataOfNode<typeof uploadVideoNode>;
  }
}
