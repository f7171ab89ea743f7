// A node type the way a feature adds one, in one file: its definition with the
// schema of its data and its traits, the entry that types its data, and the
// card that draws it. It loads nothing that reads the catalogue, as the test
// installs it there.
import type { NodeCardProps, NodeCardTable } from '../../../zezaze';
import { defineNode, text, type DataOfNode } from '../../../zezaze/defineNode';

export const stampNode = defineNode({
  key: 'stamp',
  type: 'stampNode',
  title: 'Stamp',
  size: { width: 240, height: 120 },
  menuLabelKey: 'node.menu.storyboard',
  menuIcon: 'layout',
  visibleInMenu: false,
  connectivity: { sourceHandle: false, targetHandle: false },
  schema: { mark: text },
  // The canvas asks these instead of naming the type: made at its default size, saved from its toolbar once marked.
  traits: { sizing: { created: 'default' }, toolbar: { tools: false, actions: (data) => (data.mark ? ['save'] : []) } },
  createDefaultData: () => ({ mark: '' }),
});

declare module '../../../zezaze/defineNode' {
  interface NodeDataByType {
    stampNode: DataOfNode<typeof stampNode>;
  }
}

/** The card gets the stamp's data as its schema made them: `mark` is a text without a cast. */
export function StampCard({ data }: NodeCardProps<'stampNode'>) {
  const mark: string = data.mark;
  return (
    <div className="zezaze-card" data-testid="stamp-card">
      {String(data.displayName)}: {mark}
    </div>
  );
}

export const stampNodeCards: NodeCardTable = { stampNode: StampCard };
