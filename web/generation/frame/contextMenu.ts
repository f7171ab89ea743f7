// Where a node's context menu opens and which group entry it offers.
interface MenuNode {
  id: string;
  type?: string;
  parentId?: string;
  position: { x: number; y: number };
  width?: number | null;
  height?: number | null;
  measured?: { width?: number; height?: number };
}

export const groupNodeType = 'groupNode';
const menuReach = { width: 180, height: 48 };
/** Size counted for a node that has not been measured. */
const unknownSize = { width: 220, height: 160 };

/** Moved left or up when it would leave the window, never negative. */
export function contextMenuPosition(x: number, y: number, viewport: { width: number; height: number }): { x: number; y: number } {
  const left = x + menuReach.width > viewport.width ? x - menuReach.width : x;
  const top = y + menuReach.height > viewport.height ? y - menuReach.height : y;
  return { x: Math.max(0, left), y: Math.max(0, top) };
}

export type GroupEntry = { kind: 'ungroup'; groupId: string } | { kind: 'detach'; groupId: string } | { kind: 'join' } | null;

export function groupEntryFor(node: MenuNode, nodes: readonly MenuNode[]): GroupEntry {
  const parent = node.parentId ? nodes.find((n) => n.id === node.parentId && n.type === groupNodeType) : undefined;
  if (parent) {
    const children = nodes.filter((n) => n.parentId === parent.id).length;
    return { kind: children === 2 ? 'ungroup' : 'detach', groupId: parent.id };
  }
  if (node.type !== groupNodeType && nodes.some((n) => n.type === groupNodeType)) return { kind: 'join' };
  return null;
}

const sizeOf = (n: MenuNode) => ({
  width: n.measured?.width ?? n.width ?? unknownSize.width,
  height: n.measured?.height ?? n.height ?? unknownSize.height,
});
const centreOf = (n: MenuNode) => {
  const size = sizeOf(n);
  return { x: n.position.x + size.width / 2, y: n.position.y + size.height / 2 };
};

/** The group whose centre is nearest the node's by horizontal plus vertical distance. */
export function nearestGroupId(node: MenuNode, nodes: readonly MenuNode[]): string | undefined {
  const from = centreOf(node);
  let best: string | undefined;
  let bestDistance = Infinity;
  for (const group of nodes) {
    if (group.type !== groupNodeType) continue;
    const c = centreOf(group);
    const distance = Math.abs(c.x - from.x) + Math.abs(c.y - from.y);
    if (distance < bestDistance) {
      best = group.id;
      bestDistance = distance;
    }
  }
  return best;
}
