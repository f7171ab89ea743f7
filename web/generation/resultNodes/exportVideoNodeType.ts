// The exportVideoNode node ("视频结果"): its menu entry, connections, agent references and default data.
import { defineNode, menu, text, framesOf, numeric, type DataOfNode } from '../../zezaze/defineNode';

export const exportVideoNode = defineNode({
  key: 'exportVideo',
  type: 'exportVideoNode',
  title: '视频结果',
  size: { width: 480, height: 320 },
  menuLabelKey: 'node.menu.uploadImage',
  menuIcon: 'upload',
  visibleInMenu: false,
  connectivity: { sourceHandle: true, targetHandle: true, allowedTargetTypes: ['videoGenNode'] },
  semanticReferences: {
    professionalSkillIds: ['video-prompting', 'quality-review'],
    reliableHandIds: ['zezaze.video.trim', 'zezaze.video-frame.extract', 'zezaze.media-result.review'],
  },
  schema: { videoUrl: text, thumbnailUrl: text, duration: numeric, resolution: text, fps: numeric },
  traits: { media: 'video', result: true, sizing: { fitsMedia: 'frame', created: 'mediaFrame', reset: 'mediaFrame' }, toolbar: { actions: (data) => framesOf(data.videoUrl) }, connectsByHand: true, passport: { category: 'media-asset' } },
  createDefaultData: () => ({ videoUrl: '', thumbnailUrl: '', duration: 0, resolution: '', fps: 24 }),
});

declare module '../../zezaze/defineNode' {
  interface NodeDataByType {
    exportVideoNode: DataOfNode<typeof exportVideoNode>;
  }
}
