// The canvas's own node type, the group ("分组"): its menu entry, connections, agent references and default data.
import { defineNode, menu, text, flag } from './nodeDefinition';

export const groupNode = defineNode({
  key: 'group',
  type: 'groupNode',
  title: '分组',
  size: { width: 720, height: 400 },
  menuLabelKey: 'node.menu.storyboard',
  menuIcon: 'layout',
  visibleInMenu: false,
  capabilities: { toolbar: false },
  connectivity: { sourceHandle: false, targetHandle: false },
  semanticReferences: { reliableHandIds: ['zezaze.group.create', 'zezaze.group.patch'] },
  schema: { label: text, isCollapsed: flag },
  traits: { toolbar: { actions: () => ['ungroup'] }, passport: { category: 'organization' } },
  createDefaultData: () => ({ label: '', isCollapsed: false }),
});
