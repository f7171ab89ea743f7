// The ttsGenNode node ("语音合成"): its menu entry, connections, agent references and default data.
import { defaultSpeechModelId } from '../../catalogue';
import { defineNode, mainPrompt, kModels, idleJobNode, menu, text, record, idleJobSchema, numeric, type DataOfNode } from '../../zezaze/defineNode';

export const ttsGenNode = defineNode({
  key: 'ttsGen',
  type: 'ttsGenNode',
  title: '语音合成',
  size: { width: 480, height: 360 },
  menuLabelKey: 'node.menu.textToSpeech',
  menuIcon: 'mic',
  visibleInMenu: true,
  menuCategory: 'generate',
  capabilities: { promptInput: true },
  connectivity: {
    sourceHandle: true,
    targetHandle: true,
    targetHandleSlots: 1,
    connectMenu: menu(true, false),
    allowedTargetTypes: ['exportTtsNode'],
    relationInputs: ['generation-text-slot'],
    generationInputSlots: [mainPrompt],
  },
  semanticReferences: {
    knowledgeReferences: [kModels],
    professionalSkillIds: ['voice-direction', 'quality-review'],
    reliableHandIds: ['zezaze.tts-draft.create', 'media.tts.submit'],
  },
  schema: { prompt: text, model: text, mode: text, voiceId: text, voice2Id: text, speed: numeric, extraParams: record, ...idleJobSchema },
  traits: { sizing: { reset: 'default', former: [[480, 380], [520, 520], [480, 420]] }, passport: { category: 'generation-task', runnable: true } },
  createDefaultData: () => ({
    prompt: '',
    model: defaultSpeechModelId,
    mode: 'single',
    voiceId: 'Aoede',
    voice2Id: '',
    speed: '1.0',
    extraParams: {},
    ...idleJobNode(),
  }),
});

declare module '../../zezaze/defineNode' {
  interface NodeDataByType {
    ttsGenNode: DataOfNode<typeof ttsGenNode>;
  }
}
