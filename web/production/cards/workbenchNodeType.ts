// The storyboardWorkbenchNode node ("分镜工作台"): its menu entry, connections, agent references and default data.
import { createProductionTable, productionTableSchema } from '../../documents';
import { workbenchPassport } from '../passportFacts';
import { defineNode, kStructure, menu, type DataOfNode } from '../../zezaze/defineNode';

export const productionTableNode = defineNode({
  key: 'productionTable',
  type: 'storyboardWorkbenchNode',
  title: '分镜工作台',
  size: { width: 720, height: 460 },
  menuLabelKey: 'node.menu.productionTable',
  menuIcon: 'clipboard',
  visibleInMenu: true,
  menuCategory: 'tool',
  connectivity: {
    sourceHandle: true,
    targetHandle: true,
    connectMenu: menu(false, true),
    allowedTargetTypes: ['shotBridgeNode', 'storyboardGenNode', 'imageNode', 'videoGenNode'],
    relationInputs: ['script-to-workbench'],
    relationOutputs: [
      'workbench-shot-to-bridge',
      'workbench-to-storyboard-draft',
      'workbench-shot-to-keyframe-draft',
      'workbench-shot-to-video-draft',
    ],
  },
  semanticReferences: {
    knowledgeReferences: [kStructure],
    professionalSkillIds: ['storyboard-director', 'quality-review', 'editing-handoff'],
    reliableHandIds: [
      'zezaze.production-table.create',
      'zezaze.production-table.patch',
      'zezaze.production-table.append-rows',
      'zezaze.production-table.delete-row',
      'zezaze.production-table.approve',
      'zezaze.production-table.import-spreadsheet',
      'zezaze.production-reference.migrate',
    ],
  },
  schema: productionTableSchema,
  traits: { passport: workbenchPassport },
  createDefaultData: () => createProductionTable(),
});

declare module '../../zezaze/defineNode' {
  interface NodeDataByType {
    storyboardWorkbenchNode: DataOfNode<typeof productionTableNode>;
  }
}
