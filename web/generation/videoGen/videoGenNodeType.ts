// The videoGenNode node ("视频创作"): its menu entry, connections, agent references and default data.
import { checkAudioReference, checkVideoReference } from '../../media';
import { uploadAudioNode } from '../upload/uploadAudioNodeType';
import { uploadVideoNode } from '../upload/uploadVideoNodeType';
import { defineNode, mainPrompt, subPrompt, kModels, idleJobNode, menu, text, textOrNull, idleJobSchema, numeric, type DataOfNode, type ZezazeNode } from '../../zezaze/defineNode';

/** An uploaded video or audio feeds a video generation only within the model's limits for references. */
function referenceCheck(source: ZezazeNode): { valid: boolean; error?: string } {
  if (source.type === uploadVideoNode.type) return checkVideoReference(source.data);
  if (source.type === uploadAudioNode.type) return checkAudioReference(source.data);
  return { valid: true };
}

export const videoGenNode = defineNode({
  key: 'videoGen',
  type: 'videoGenNode',
  title: '视频创作',
  size: { width: 480, height: 360 },
  menuLabelKey: 'node.menu.videoGeneration',
  menuIcon: 'video',
  visibleInMenu: true,
  menuCategory: 'generate',
  capabilities: { promptInput: true },
  connectivity: {
    sourceHandle: true,
    targetHandle: true,
    targetHandleSlots: 1,
    connectMenu: menu(true, false),
    allowedTargetTypes: ['exportVideoNode'],
    relationInputs: [
      'workbench-shot-to-video-draft',
      'image-to-video-first-frame',
      'image-to-video-last-frame',
      'image-to-video-reference',
      'generation-text-slot',
      'export-to-video-input',
    ],
    generationInputSlots: [mainPrompt, subPrompt],
  },
  semanticReferences: {
    knowledgeReferences: [kModels],
    professionalSkillIds: ['video-prompting', 'quality-review'],
    reliableHandIds: ['zezaze.video-draft.create', 'zezaze.video.trim', 'zezaze.video-frame.extract', 'media.video.submit'],
  },
  schema: { prompt: text, model: text, duration: numeric, aspectRatio: text, fps: numeric, size: text, requestAspectRatio: text, imageUrl: textOrNull, ...idleJobSchema },
  traits: {
    sizing: { reset: 'default', former: [[640, 380], [520, 520], [480, 420]] },
    sourceCheck: referenceCheck,
    passport: { category: 'generation-task', runnable: true },
  },
  createDefaultData: () => ({
    prompt: '',
    model: '',
    duration: 6,
    aspectRatio: '16:9',
    fps: 24,
    size: '1K',
    requestAspectRatio: '16:9',
    imageUrl: null,
    ...idleJobNode(),
  }),
});

declare module '../../zezaze/defineNode' {
  interface NodeDataByType {
    videoGenNode: DataOfNode<typeof videoGenNode>;
  }
}
