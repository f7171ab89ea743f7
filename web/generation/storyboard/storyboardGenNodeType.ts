// The storyboardGenNode node ("分镜宫格"): its menu entry, connections, agent references and default data.
import { defaultImageModelId } from '../../catalogue';
import { defineNode, shotPrompt, kModels, kStructure, generationIdle, menu, finite, list, text, record, textOrNull, generationIdleSchema, requestedAspectRatio, numeric, frameScopes, type DataOfNode } from '../../zezaze/defineNode';

export const storyboardGenNode = defineNode({
  key: 'storyboardGen',
  type: 'storyboardGenNode',
  title: '分镜宫格',
  size: { width: 480, height: 360 },
  menuLabelKey: 'node.menu.storyboardGen',
  menuIcon: 'layout',
  visibleInMenu: true,
  menuCategory: 'generate',
  connectivity: {
    sourceHandle: true,
    targetHandle: true,
    targetHandleSlots: 1,
    connectMenu: menu(true, false),
    allowedTargetTypes: ['exportImageNode'],
    relationInputs: ['workbench-to-storyboard-draft', 'generation-text-slot'],
    generationInputSlots: [shotPrompt],
  },
  semanticReferences: {
    knowledgeReferences: [kStructure, kModels],
    professionalSkillIds: ['storyboard-director', 'image-prompting', 'quality-review'],
    reliableHandIds: [
      'zezaze.storyboard-draft.derive',
      'zezaze.storyboard-draft.patch',
      'zezaze.storyboard-draft.configure',
      'zezaze.storyboard-draft.preview-grid',
      'media.storyboard.submit',
    ],
  },
  schema: { gridRows: numeric, gridCols: numeric, frames: list, model: text, size: text, requestAspectRatio: text, promptTemplateId: text, extraParams: record, imageUrl: textOrNull, previewImageUrl: textOrNull, aspectRatio: text, ...generationIdleSchema, generationDurationMs: finite, validationState: text },
  traits: { sizing: { reset: { box: { width: 480, height: 360 }, minimum: { width: 200, height: 320 } } }, derivedAspectRatio: requestedAspectRatio, textSlotKind: 'shot-prompt', passport: { category: 'generation-task', runnable: true, scopes: frameScopes } },
  createDefaultData: () => ({
    gridRows: 2,
    gridCols: 2,
    frames: [],
    model: defaultImageModelId,
    size: '2K',
    requestAspectRatio: '16:9',
    promptTemplateId: 'default',
    extraParams: {},
    imageUrl: null,
    previewImageUrl: null,
    aspectRatio: '1:1',
    ...generationIdle,
    generationDurationMs: 60000,
    validationState: 'invalid-no-input',
  }),
});

declare module '../../zezaze/defineNode' {
  interface NodeDataByType {
    storyboardGenNode: DataOfNode<typeof storyboardGenNode>;
  }
}
