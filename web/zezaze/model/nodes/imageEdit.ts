// The imageNode node ("图片创作"): its menu entry, connections, agent references and default data.
import { defaultImageModelId } from '../../../generation/catalogue';
import { defineNode, providerProvenance, mainPrompt, subPrompt, imageRoles, kModels, generationIdle, menu } from './define';
import type { NodeData } from '../types';

/** An image node's data: its result, its request and its generation state. */
export interface ImageNodeData extends NodeData {
  imageUrl: string | null;
  previewImageUrl: string | null;
  aspectRatio: string;
  isSizeManuallyAdjusted: boolean;
  requestAspectRatio: string;
  prompt: string;
  model: string;
  size: string;
  extraParams: Record<string, unknown>;
  isGenerating: boolean;
  generationStartedAt: number | null;
  generationDurationMs: number;
  validationState: string;
  assetProvenance: unknown;
}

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
  createDefaultData: (): ImageNodeData => ({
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
