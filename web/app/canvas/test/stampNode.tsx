// A minimal node type with its card, for the test that adds a type the way a
// feature does: its definition, and the card that draws it. It loads nothing
// that reads the catalogue, as the test lists it there.
import type { NodeProps } from '@xyflow/react';

import type { NodeCardTable, ZezazeNode } from '../../../zezaze';
import { defineNode, text } from '../../../zezaze/defineNode';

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
  createDefaultData: () => ({ mark: '' }),
});

function StampCard({ data }: NodeProps<ZezazeNode>) {
  return (
    <div className="zezaze-card" data-testid="stamp-card">
      {String(data.displayName)}: {String(data.mark)}
    </div>
  );
}

export const stampNodeCards: NodeCardTable = { stampNode: StampCard };
