// A relationship role the way a feature adds one, in one file beside its node
// type: a note sealing a seal node, what connecting by it writes into the seal,
// the restorer that rebuilds the edge from what the seal stores, and what the
// agent's passport says of a seal. It loads nothing that reads the catalogue.
import { defineNode, isRecord, relationDefaults, text, type BindingRestorer, type DataOfNode, type RelationshipRole } from '../../../zezaze/defineNode';

export const sealNode = defineNode({
  key: 'seal',
  type: 'sealNode',
  title: 'Seal',
  size: { width: 240, height: 120 },
  menuLabelKey: 'node.menu.storyboard',
  menuIcon: 'layout',
  visibleInMenu: false,
  connectivity: { sourceHandle: false, targetHandle: true },
  schema: { sealedBy: text },
  traits: { passport: { category: 'seal', scopes: (data) => (data.sealedBy ? [{ kind: 'seal', id: data.sealedBy, label: 'sealed' }] : undefined) } },
  createDefaultData: () => ({ sealedBy: '' }),
});

declare module '../../../zezaze/defineNode' {
  interface NodeDataByType {
    sealNode: DataOfNode<typeof sealNode>;
  }
}

export const noteToSeal: RelationshipRole = {
  role: 'note-to-seal',
  sources: ['textNode'],
  targets: [sealNode.type],
  defaults: relationDefaults('reference', 'seal', 'whole-node', 'fixed'),
  labelKey: 'noteToSeal',
  connect: (source, target) => ({ source, target: { ...target, data: { ...target.data, sealedBy: source.id, binding: { noteId: source.id } } } }),
};

/** The seal's stored binding names its note: the edge is rebuilt from it as a project loads. */
export const sealBindings: BindingRestorer = {
  type: sealNode.type,
  roles: [noteToSeal.role],
  restore(seal, { ofType }) {
    const binding = seal.data.binding;
    const note = isRecord(binding) ? ofType(binding.noteId, 'textNode') : undefined;
    return note ? [{ source: note.id, target: seal.id, role: noteToSeal.role, createdAt: 1, operationId: `restore-seal-${note.id}-${seal.id}` }] : [];
  },
};
