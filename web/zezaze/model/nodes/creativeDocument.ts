// The creativeScriptNode node ("文稿"): its menu entry, connections, agent references and default data.
import { createCreativeDocument } from '../../../production/model';
import { defineNode, kStructure, menu } from './define';

export const creativeDocumentNode = defineNode({
  key: 'creativeDocument',
  type: 'creativeScriptNode',
  title: '文稿',
  size: { width: 720, height: 400 },
  menuLabelKey: 'node.menu.creativeDocument',
  menuIcon: 'text',
  visibleInMenu: false,
  menuCategory: 'tool',
  connectivity: {
    sourceHandle: true,
    targetHandle: true,
    connectMenu: menu(true, true),
    allowedTargetTypes: ['storyboardWorkbenchNode'],
    relationInputs: ['text-to-script'],
    relationOutputs: ['script-to-workbench'],
  },
  semanticReferences: {
    knowledgeReferences: [kStructure],
    professionalSkillIds: ['creative-brief', 'screenwriter', 'visual-style', 'editing-handoff'],
    reliableHandIds: [
      'zezaze.creative-document.create',
      'zezaze.creative-document.specialized.create',
      'zezaze.creative-document.derive',
      'zezaze.creative-document.patch',
      'zezaze.creative-document.approve',
      'zezaze.project-handoff.create',
      'zezaze.project-handoff.export',
    ],
  },
  createDefaultData: () => createCreativeDocument('freeform'),
});
