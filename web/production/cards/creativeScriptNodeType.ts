// The creativeScriptNode node ("文稿"): its menu entry, connections, agent references and default data.
import { createCreativeDocument, type CreativeDocument } from '../../documents';
import { documentPassport } from '../passportFacts';
import { defineNode, finite, kStructure, list, menu, shaped, text, textOrNull, type DataOfNode } from '../../zezaze/defineNode';

/** A creative document's revisions are read through production's document readers, which mend what they find. */
const creativeDocumentSchema = {
  schemaVersion: shaped<CreativeDocument['schemaVersion']>(finite),
  documentKind: shaped<CreativeDocument['documentKind']>(text),
  activeRevisionId: text,
  approvedRevisionId: textOrNull,
  revisions: shaped<CreativeDocument['revisions']>(list),
};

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
  schema: creativeDocumentSchema,
  traits: { connectsByHand: true, passport: documentPassport },
  createDefaultData: () => createCreativeDocument('freeform'),
});

declare module '../../zezaze/defineNode' {
  interface NodeDataByType {
    creativeScriptNode: DataOfNode<typeof creativeDocumentNode>;
  }
}
