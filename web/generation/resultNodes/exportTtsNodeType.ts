// The exportTtsNode node ("语音结果"): its menu entry, connections, agent references and default data.
import { defineNode, menu, text, numeric, type DataOfNode } from '../../zezaze/defineNode';

export const exportTtsNode = defineNode({
  key: 'exportTts',
  type: 'exportTtsNode',
  title: '语音结果',
  size: { width: 400, height: 160 },
  menuLabelKey: 'node.menu.textToSpeech',
  menuIcon: 'mic',
  visibleInMenu: false,
  connectivity: { sourceHandle: true, targetHandle: true, allowedTargetTypes: ['videoGenNode'] },
  semanticReferences: { professionalSkillIds: ['voice-direction', 'quality-review'], reliableHandIds: ['zezaze.media-result.review'] },
  schema: { audioUrl: text, duration: numeric },
  traits: { media: 'audio', result: true, sizing: { created: 'default' }, connectsByHand: true, passport: { category: 'media-asset' } },
  createDefaultData: () => ({ audioUrl: '', duration: 0 }),
});

declare module '../../zezaze/defineNode' {
  interface NodeDataByType {
    exportTtsNode: DataOfNode<typeof exportTtsNode>;
  }
}
