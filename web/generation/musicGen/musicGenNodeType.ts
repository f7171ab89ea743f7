// The musicGenNode node ("音乐生成"): its menu entry, connections, agent references and default data.
import { defaultMusicModelId } from '../../catalogue';
import { defineNode, mainPrompt, lyrics, kModels, idleJobNode, menu, text, record, idleJobSchema, numeric, type DataOfNode } from '../../zezaze/defineNode';

export const musicGenNode = defineNode({
  key: 'musicGen',
  type: 'musicGenNode',
  title: '音乐生成',
  size: { width: 480, height: 360 },
  menuLabelKey: 'node.menu.musicGeneration',
  menuIcon: 'music',
  visibleInMenu: true,
  menuCategory: 'generate',
  capabilities: { promptInput: true },
  connectivity: {
    sourceHandle: true,
    targetHandle: true,
    targetHandleSlots: 1,
    connectMenu: menu(true, false),
    allowedTargetTypes: ['exportMusicNode'],
    relationInputs: ['generation-text-slot'],
    generationInputSlots: [mainPrompt, lyrics],
  },
  semanticReferences: {
    knowledgeReferences: [kModels],
    professionalSkillIds: ['music-direction', 'quality-review'],
    reliableHandIds: ['zezaze.music-draft.create', 'media.music.submit'],
  },
  schema: { prompt: text, style: text, model: text, mode: text, vocalGender: text, sampleRate: numeric, bitrate: numeric, extraParams: record, ...idleJobSchema },
  traits: { sizing: { reset: 'default', former: [[520, 400], [520, 520], [480, 420]] }, passport: { category: 'generation-task', runnable: true } },
  createDefaultData: () => ({
    prompt: '',
    style: '',
    model: defaultMusicModelId,
    mode: 'song',
    vocalGender: 'auto',
    sampleRate: '44100',
    bitrate: '192000',
    extraParams: {},
    ...idleJobNode(),
  }),
});

declare module '../../zezaze/defineNode' {
  interface NodeDataByType {
    musicGenNode: DataOfNode<typeof musicGenNode>;
  }
}
