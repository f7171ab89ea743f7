// Group geometry: creating a group around nodes, adding and removing members,
// laying members out in a grid, freeing them, and collapsing or expanding a
// group. Each function answers a new node list (or nothing when refused).
import { createNode, groupNode, isNodePositionLocked, layout } from './catalogue';
import { absolutePosition, ancestorsOf, indexNodes, isGroup, nodeRect, nodeSize, positiveNumber, type NodeIndex } from './geometry';
import type { Rect, ZezazeNode } from './types';

/** Space between a group's edge and its members: 20 at the sides and bottom, the header on top. */
export const groupMargin = { side: 20, top: layout.groupHeaderHeight } as const;
/** Gap between members laid out by the group's grid. */
export const groupGridGap = 24;

const cleanIds = (ids: readonly string[]) => [...new Set(ids.filter((id) => typeof id === 'string' && id.trim() !== ''))];

/** Every non-group node is hidden exactly when some ancestor group is collapsed. */
export function updateHiddenMembers(nodes: ZezazeNode[]): ZezazeNode[] {
  const index = indexNodes(nodes);
  let changed = false;
  const out = nodes.map((node) => {
    if (isGroup(node) || !node.parentId) return node;
    const hidden = ancestorsOf(node, index).some((a) => isGroup(a) && a.data.isCollapsed === true);
    if ((node.hidden ?? false) === hidden) return node;
    changed = true;
    return { ...node, hidden };
  });
  return changed ? out : nodes;
}

const sizedStyle = (node: ZezazeNode, width: number, height: number) => ({ ...(node.style ?? {}), width, height });

function unionRect(rects: Rect[]): Rect {
  const x = Math.min(...rects.map((r) => r.x));
  const y = Math.min(...rects.map((r) => r.y));
  return {
    x,
    y,
    width: Math.max(...rects.map((r) => r.x + r.width)) - x,
    height: Math.max(...rects.map((r) => r.y + r.height)) - y,
  };
}

export function createGroupAround(
  ids: readonly string[],
  nodes: ZezazeNode[],
  existingGroupCount: number,
): { nodes: ZezazeNode[]; groupId: string } | undefined {
  const index = indexNodes(nodes);
  const chosen = new Set(cleanIds(ids).filter((id) => index.has(id)));
  const members = [...chosen].filter((id) => !ancestorsOf(index.get(id)!, index).some((a) => chosen.has(a.id)));
  if (members.length < 2) return undefined;
  const memberSet = new Set(members);
  const bounds = unionRect(members.map((id) => nodeRect(index.get(id)!, index)));
  const position = { x: Math.round(bounds.x - groupMargin.side), y: Math.round(bounds.y - groupMargin.top) };
  const width = Math.round(Math.max(layout.groupMinimum.width, bounds.width + 2 * groupMargin.side));
  const height = Math.round(Math.max(layout.groupMinimum.height, bounds.height + groupMargin.top + groupMargin.side));
  const name = `组 ${existingGroupCount + 1}`;
  const group: ZezazeNode = {
    ...createNode(groupNode.type, position, { label: name, displayName: name, isCollapsed: false }),
    width,
    height,
    style: { width, height },
    selected: true,
  };
  group.data.headerHeightVersion = layout.groupHeaderVersion;
  const firstIndex = nodes.findIndex((n) => memberSet.has(n.id));
  const out = nodes.map((node) => {
    if (!memberSet.has(node.id)) return node;
    const at = absolutePosition(node, index);
    return {
      ...node,
      parentId: group.id,
      extent: 'parent' as const,
      position: { x: Math.round(at.x - position.x), y: Math.round(at.y - position.y) },
      selected: false,
    };
  });
  out.splice(firstIndex, 0, group);
  return { nodes: out, groupId: group.id };
}

function withoutParent(node: ZezazeNode, index: Map<string, ZezazeNode>, selected?: boolean): ZezazeNode {
  const at = absolutePosition(node, index);
  const { parentId: _p, extent: _e, hidden: _h, ...rest } = node;
  return { ...rest, position: { x: Math.round(at.x), y: Math.round(at.y) }, ...(selected === undefined ? {} : { selected }) };
}

export function detachGroupMember(nodeId: string, nodes: ZezazeNode[]): ZezazeNode[] | undefined {
  const index = indexNodes(nodes);
  const node = index.get(nodeId);
  if (!node?.parentId || !isGroup(index.get(node.parentId))) return undefined;
  return nodes.map((n) => (n.id === nodeId ? withoutParent(n, index, true) : n));
}

export function freeGroupMembers(groupId: string, nodes: ZezazeNode[]): ZezazeNode[] {
  const index = indexNodes(nodes);
  return nodes.map((n) => (n.parentId === groupId ? withoutParent(n, index, false) : n));
}

/** The size a group shows now: measured, else its own size, else its style, else the geometric size. */
function currentGroupSize(group: ZezazeNode) {
  const style = (group.style ?? {}) as { width?: unknown; height?: unknown };
  const geometric = nodeSize(group);
  return {
    width: positiveNumber(group.measured?.width) ?? positiveNumber(group.width) ?? positiveNumber(style.width) ?? geometric.width,
    height: positiveNumber(group.measured?.height) ?? positiveNumber(group.height) ?? positiveNumber(style.height) ?? geometric.height,
  };
}

function expandedGroup(group: ZezazeNode, position: { x: number; y: number }, width: number, height: number): ZezazeNode {
  return {
    ...group,
    position,
    width,
    height,
    style: sizedStyle(group, width, height),
    data: { ...group.data, isCollapsed: false, expandedWidth: width, expandedHeight: height, headerHeightVersion: layout.groupHeaderVersion },
  };
}

export function addToGroup(
  nodeId: string,
  groupId: string,
  nodes: ZezazeNode[],
): { nodes: ZezazeNode[]; formerGroupId?: string } | undefined {
  const index = indexNodes(nodes);
  const node = index.get(nodeId);
  const group = index.get(groupId);
  if (!node || !group || nodeId === groupId || !isGroup(group) || isGroup(node) || node.parentId === groupId) return undefined;
  const p = nodeRect(node, index);
  const g = { ...absolutePosition(group, index), ...currentGroupSize(group) };
  const left = Math.min(g.x, p.x - groupMargin.side);
  const top = Math.min(g.y, p.y - groupMargin.top);
  // The group keeps enclosing its old area and takes the node in with the margins.
  const right = Math.max(g.x + g.width, p.x + p.width + groupMargin.side);
  const bottom = Math.max(g.y + g.height, p.y + p.height + groupMargin.side);
  const width = Math.round(Math.max(layout.groupMinimum.width, right - left));
  const height = Math.round(Math.max(layout.groupMinimum.height, bottom - top));
  const shift = { x: left - g.x, y: top - g.y };
  const parent = group.parentId ? index.get(group.parentId) : undefined;
  const parentAt = parent ? absolutePosition(parent, index) : { x: 0, y: 0 };
  const groupPosition = { x: Math.round(left - parentAt.x), y: Math.round(top - parentAt.y) };
  const stamp = workflowStamp(group, node);
  const out = nodes.map((n) => {
    if (n.id === groupId) return { ...expandedGroup(group, groupPosition, width, height), selected: false };
    if (n.id === nodeId) {
      return {
        ...n,
        parentId: groupId,
        extent: 'parent' as const,
        hidden: false,
        position: { x: Math.round(p.x - left), y: Math.round(p.y - top) },
        selected: true,
        ...(stamp ? { data: { ...n.data, ...stamp } } : {}),
      };
    }
    if (n.parentId === groupId) return { ...n, position: { x: n.position.x - shift.x, y: n.position.y - shift.y } };
    return n;
  });
  return { nodes: out, formerGroupId: node.parentId };
}

function workflowStamp(group: ZezazeNode, node: ZezazeNode): Record<string, unknown> | undefined {
  const d = group.data;
  if (d.workflowGroupRole === 'material-pool' && d.workflowDisposition !== undefined) {
    return {
      workflowTemplateId: d.workflowTemplateId ?? node.data.workflowTemplateId,
      workflowInstanceId: d.workflowInstanceId ?? node.data.workflowInstanceId,
      workflowMaterialDisposition: d.workflowDisposition === 'active' ? 'adopted' : d.workflowDisposition,
    };
  }
  if (d.workflowGroupRole === 'stage' && d.workflowInstanceId !== undefined) {
    return {
      workflowTemplateId: d.workflowTemplateId,
      workflowInstanceId: d.workflowInstanceId,
      workflowMaterialDisposition: 'candidate',
    };
  }
  return undefined;
}

export function patchGroupMembers(
  nodes: ZezazeNode[],
  patch: { groupId: string; addMemberIds?: readonly string[]; removeMemberIds?: readonly string[]; title?: string },
): ZezazeNode[] | undefined {
  const group = nodes.find((n) => n.id === patch.groupId);
  if (!isGroup(group)) return undefined;
  let out = nodes;
  for (const id of patch.removeMemberIds ?? []) {
    if (out.find((n) => n.id === id)?.parentId !== patch.groupId) return undefined;
    out = detachGroupMember(id, out)!;
  }
  for (const id of patch.addMemberIds ?? []) {
    const node = out.find((n) => n.id === id);
    if (!node || node.parentId) return undefined;
    const added = addToGroup(id, patch.groupId, out);
    if (!added) return undefined;
    out = added.nodes;
  }
  if (patch.title !== undefined) {
    out = out.map((n) => (n.id === patch.groupId ? { ...n, data: { ...n.data, displayName: patch.title, label: patch.title } } : n));
  }
  return updateHiddenMembers(out);
}

/** Members within 1 px vertically count as one row. */
const sameRowTolerance = 1;

export function layoutGroupMembers(groupId: string, nodes: ZezazeNode[], isProtected: (id: string) => boolean): ZezazeNode[] | undefined {
  const group = nodes.find((n) => n.id === groupId);
  if (!group || !isGroup(group)) return undefined;
  const members = nodes
    .filter((n) => n.parentId === groupId)
    .sort(
      (a, b) =>
        (Math.abs(a.position.y - b.position.y) <= sameRowTolerance ? 0 : a.position.y - b.position.y) ||
        a.position.x - b.position.x ||
        (a.id < b.id ? -1 : a.id > b.id ? 1 : 0),
    );
  if (members.length < 2) return undefined;
  const cell = {
    width: Math.max(...members.map((m) => nodeSize(m).width)),
    height: Math.max(...members.map((m) => nodeSize(m).height)),
  };
  const size = currentGroupSize(group);
  const usable = Math.max(cell.width, size.width - 2 * groupMargin.side);
  const columns = Math.max(1, Math.floor((usable + groupGridGap) / (cell.width + groupGridGap)));
  const positions = new Map<string, { x: number; y: number }>();
  members.forEach((m, i) => {
    const position = isProtected(m.id)
      ? m.position
      : {
          x: Math.round(groupMargin.side + (i % columns) * (cell.width + groupGridGap)),
          y: Math.round(groupMargin.top + Math.floor(i / columns) * (cell.height + groupGridGap)),
        };
    positions.set(m.id, position);
  });
  const right = Math.max(...members.map((m) => positions.get(m.id)!.x + nodeSize(m).width)) + groupMargin.side;
  const bottom = Math.max(...members.map((m) => positions.get(m.id)!.y + nodeSize(m).height)) + groupMargin.side;
  const width = Math.round(Math.max(layout.groupMinimum.width, size.width, right));
  const height = Math.round(Math.max(layout.groupMinimum.height, size.height, bottom));
  return nodes.map((n) => {
    if (n.id === groupId) return { ...expandedGroup(n, n.position, width, height), selected: true };
    const position = positions.get(n.id);
    return position ? { ...n, position, hidden: false, selected: false } : n;
  });
}

export function toggleGroupCollapse(groupId: string, nodes: ZezazeNode[]): ZezazeNode[] | undefined {
  const group = nodes.find((n) => n.id === groupId);
  if (!group || !isGroup(group)) return undefined;
  const current = currentGroupSize(group);
  const stored = (key: string) => positiveNumber(group.data[key]);
  const collapsing = group.data.isCollapsed !== true;
  let width: number;
  let remembered: number;
  let height: number;
  if (collapsing) {
    width = current.width > 0 ? current.width : (stored('expandedWidth') ?? current.width);
    remembered =
      current.height > layout.groupHeaderHeight
        ? current.height
        : (stored('expandedHeight') ?? Math.max(current.height, layout.groupMinimum.height));
    height = layout.groupHeaderHeight;
  } else {
    width = stored('expandedWidth') ?? current.width;
    remembered = stored('expandedHeight') ?? Math.max(current.height, layout.groupMinimum.height);
    height = remembered;
  }
  const out = nodes.map((n) =>
    n.id === groupId
      ? {
          ...n,
          width,
          height,
          style: sizedStyle(n, width, height),
          data: {
            ...n.data,
            isCollapsed: collapsing,
            expandedWidth: width,
            expandedHeight: remembered,
            headerHeightVersion: layout.groupHeaderVersion,
          },
        }
      : n,
  );
  return updateHiddenMembers(out);
}

/** A locked node and every group that contains it, directly or not, may not move. */
export function protectedNodeIds(nodes: readonly ZezazeNode[]): Set<string> {
  // Asked on every canvas change; most canvases lock nothing and need no index.
  let index: NodeIndex | undefined;
  const out = new Set<string>();
  for (const node of nodes) {
    if (!isNodePositionLocked(node)) continue;
    out.add(node.id);
    index ??= indexNodes(nodes);
    for (const a of ancestorsOf(node, index)) if (isGroup(a)) out.add(a.id);
  }
  return out;
}
