// The imageNode node ("图片创作"): its menu entry, connections, agent references and default data.
import { defaultImageModelId } from '../../catalogue';
import { imageRoles } from '../imageRoles';
import { defineNode, providerProvenance, mainPrompt, subPrompt, kModels, generationIdle, menu, textOrNull, text, flag, record, finite, anyValue, generationIdleSchema, requestedAspectRatio, type DataOf, type DataOfNode } from '../../zezaze/defineNode';

/** An image node's data: its result, its request and its generation state. */
const imageNodeSchema = {
  imageUrl: textOrNull,
  previewImageUrl: textOrNull,
  aspectRatio: text,
  isSizeManuallyAdjusted: flag,
  requestAspectRatio: text,
  prompt: text,
  model: text,
  size: text,
  extraParams: record,
  ...generationIdleSchema,
  generationDurationMs: finite,
  validationState: text,
  assetProvenance: anyValue,
};
export type ImageNodeData = DataOf<typeof imageNodeSchema>;

export const imageEditNode = defineNode({
  key: 'imageEdit',
  type: 'imageNode',
  title: '图片创作',
  size: { width: 480, height: 360 },
  menuLabelKey: 'node.menu.aiImageGeneration',
  menuIcon: 'wand',
  visibleInMenu: true,
  menuCategory: 'generate',
  connectivity: {
    sourceHandle: true,
    targetHandle: true,
    targetHandleSlots: 1,
    connectMenu: menu(true, false),
    allowedTargetTypes: ['imageNode', 'storyboardGenNode', 'videoGenNode', 'exportImageNode'],
    relationInputs: ['image-to-image-reference', 'workbench-shot-to-keyframe-draft', 'generation-text-slot'],
    relationOutputs: imageRoles,
    generationInputSlots: [mainPrompt, subPrompt],
  },
  semanticReferences: {
    knowledgeReferences: [kModels],
    professionalSkillIds: ['image-prompting', 'quality-review'],
    reliableHandIds: ['zezaze.image-draft.create', 'zezaze.image-draft.configure', 'zezaze.image.crop', 'media.image.submit'],
  },
  schema: imageNodeSchema,
  traits: {
    sizing: { fitsMedia: 'picture', reset: 'default', former: [[520, 400], [520, 520], [480, 420]] },
    toolbar: { tools: false },
    derivedAspectRatio: requestedAspectRatio,
    passport: { category: 'generation-task', runnable: true },
  },
  createDefaultData: () => ({
    imageUrl: null,
    previewImageUrl: null,
    aspectRatio: '1:1',
    isSizeManuallyAdjusted: false,
    requestAspectRatio: 'auto',
    prompt: '',
    model: defaultImageModelId,
    size: '2K',
    extraParams: {},
    ...generationIdle,
    generationDurationMs: 60000,
    validationState: 'invalid-no-input',
    assetProvenance: providerProvenance(),
  }),
});

declare module '../../zezaze/defineNode' {
  interface NodeDataByType {
    imageNode: DataOfNode<typeof imageEditNode>;
  }
}
