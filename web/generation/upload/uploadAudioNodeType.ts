// The uploadAudioNode node ("音频素材"): its menu entry, connections, agent references and default data.
import { defineNode, userProvenance, menu, textOrNull, text, anyValue, reuploadOf, type DataOfNode } from '../../zezaze/defineNode';

export const uploadAudioNode = defineNode({
  key: 'uploadAudio',
  type: 'uploadAudioNode',
  title: '音频素材',
  size: { width: 240, height: 200 },
  menuLabelKey: 'node.menu.uploadAudio',
  menuIcon: 'fileAudio',
  visibleInMenu: true,
  menuCategory: 'upload',
  connectivity: { sourceHandle: true, targetHandle: false, connectMenu: menu(false, true), allowedTargetTypes: ['videoGenNode'] },
  semanticReferences: { professionalSkillIds: ['music-direction', 'voice-direction', 'quality-review'] },
  schema: { imageUrl: textOrNull, previewImageUrl: textOrNull, audioUrl: textOrNull, sourceFileName: textOrNull, mediaType: text, aspectRatio: text, assetProvenance: anyValue },
  traits: { media: 'audio', upload: true, toolbar: { actions: (data) => reuploadOf(data.audioUrl) }, connectsByHand: true, connectMenuTargets: ['videoGenNode'], passport: { category: 'media-asset' } },
  createDefaultData: () => ({
    imageUrl: null,
    previewImageUrl: null,
    audioUrl: null,
    sourceFileName: null,
    mediaType: 'audio',
    aspectRatio: '8:3',
    assetProvenance: userProvenance(),
  }),
});

declare module '../../zezaze/defineNode' {
  interface NodeDataByType {
    uploadAudioNode: DataOfNode<typeof uploadAudioNode>;
  }
}
