// The textNode node ("文本"): its menu entry, connections, agent references and default data.
import { createTextDocument, getTextMarkdown, writeTextDocument, type TextDocument } from '../../documents';
import { notePassport } from '../passportFacts';
import { defineNode, finite, flag, list, menu, shaped, text, type DataOfNode } from '../../zezaze/defineNode';

/** A note's document: its revisions are read through production's text readers, which mend what they find. */
const textNoteSchema = {
  schemaVersion: shaped<TextDocument['schemaVersion']>(finite),
  activeRevisionId: text,
  revisions: shaped<TextDocument['revisions']>(list),
  transmitDefault: flag,
};

export const textAnnotationNode = defineNode({
  key: 'textAnnotation',
  type: 'textNode',
  title: '文本',
  size: { width: 240, height: 160 },
  menuLabelKey: 'node.menu.textAnnotation',
  menuIcon: 'messageSquare',
  visibleInMenu: true,
  menuCategory: 'tool',
  connectivity: {
    sourceHandle: true,
    targetHandle: true,
    connectMenu: menu(true, false),
    allowedTargetTypes: ['creativeScriptNode', 'imageNode', 'videoGenNode', 'musicGenNode', 'ttsGenNode', 'storyboardGenNode'],
    relationOutputs: ['text-to-script', 'generation-text-slot'],
  },
  semanticReferences: {
    professionalSkillIds: ['creative-brief', 'screenwriter'],
    reliableHandIds: ['zezaze.note.create', 'zezaze.note.patch', 'zezaze.note.title.patch', 'zezaze.notes.batch-create', 'zezaze.notes.batch-patch'],
  },
  schema: textNoteSchema,
  traits: {
    keepsTransmitChoice: true,
    cardReadsStore: true,
    slotText: (data) => getTextMarkdown(data),
    connectsByHand: true,
    annotationTarget: true,
    legacySlotEdges: true,
    passport: notePassport,
    editableText: { read: (data) => getTextMarkdown(data), write: (data, text, now) => writeTextDocument(data, text, now) },
  },
  createDefaultData: () => ({ ...createTextDocument(), transmitDefault: true }),
});

declare module '../../zezaze/defineNode' {
  interface NodeDataByType {
    textNode: DataOfNode<typeof textAnnotationNode>;
  }
}
