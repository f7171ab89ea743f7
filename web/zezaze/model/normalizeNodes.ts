// The load normalisation every node list passes when it enters the canvas from
// a project, the undo history or an atomic change: unknown types dropped, data
// completed with the type's defaults, legacy sizes and group headers upgraded.
import { getDefinition, groupNode, layout, type NodeDefinition } from './catalogue';
import { givenSize, indexNodes, isGroup, ancestorsOf, positiveNumber } from './geometry';
import { isFiniteNumber as finite } from './nodeDefinition';
import { isRecord, type NodeData, type ZezazeNode } from './types';

export { shortenText, maxTitleLength, maxFileNameLength } from './nodeDefinition';

/** Header height groups had before the current header (100 now, 34 then). */
const formerHeaderHeight = 34;
const headerGrowth = layout.groupHeaderHeight - formerHeaderHeight;


/** A node still at a default size of an earlier release takes today's default. */
function upgradeLegacySize(node: ZezazeNode, definition: NodeDefinition): ZezazeNode {
  const former = definition.traits.sizing?.former;
  if (!former || node.data.isSizeManuallyAdjusted === true) return node;
  const { width, height } = givenSize(node);
  if (!former.some(([w, h]) => w === width && h === height)) return node;
  const { width: w, height: h } = definition.size;
  return {
    ...node,
    width: w,
    height: h,
    ...(node.measured ? { measured: { width: w, height: h } } : {}),
    style: { ...(node.style ?? {}), width: w, height: h },
  };
}

function normalizeOne(raw: ZezazeNode): ZezazeNode | undefined {
  const definition = getDefinition(raw.type ?? '');
  if (!definition) return undefined;
  return upgradeLegacySize({ ...raw, data: definition.validateData(raw.data) }, definition);
}

/**
 * `settled` holds node objects already in their normal form (the store's own,
 * carried unchanged through an atomic change): their data is not validated
 * again, and every node whose form is already right keeps its identity.
 */
export function normalizeStoredNodes(nodes: readonly ZezazeNode[], settled?: ReadonlySet<ZezazeNode>): ZezazeNode[] {
  if (!Array.isArray(nodes)) return [];
  const upgradeGroups = new Set(
    nodes
      .filter((n) => isRecord(n) && n.type === groupNode.type && (n.data as NodeData | undefined)?.headerHeightVersion !== 2)
      .map((n) => n.id),
  );
  let out: ZezazeNode[] = [];
  for (const raw of nodes) {
    if (!isRecord(raw)) continue;
    const node = settled?.has(raw as ZezazeNode) ? (raw as ZezazeNode) : normalizeOne(raw as ZezazeNode);
    if (node) out.push(node);
  }

  if (upgradeGroups.size > 0) {
    out = out.map((node) => {
      let next = node;
      if (upgradeGroups.has(node.id)) {
        const style = { ...(node.style ?? {}) } as Record<string, unknown>;
        if (finite(style.height)) style.height += headerGrowth;
        next = {
          ...next,
          ...(finite(node.height) ? { height: node.height + headerGrowth } : {}),
          style,
          data: { ...node.data, headerHeightVersion: 2 },
        };
      }
      // Members of an upgraded group move down with its taller header.
      if (node.parentId && upgradeGroups.has(node.parentId)) {
        next = { ...next, position: { x: node.position.x, y: node.position.y + headerGrowth } };
      }
      return next;
    });
  }

  const index = indexNodes(out);
  return out.map((node) => {
    if (isGroup(node)) {
      const style = (node.style ?? {}) as Record<string, unknown>;
      const width = positiveNumber(node.width) ?? positiveNumber(style.width);
      const height = positiveNumber(node.height) ?? positiveNumber(style.height);
      const formed = node.data.headerHeightVersion === 2 && (width === undefined || style.width === width) && (height === undefined || style.height === height);
      if (!formed) {
        node = {
          ...node,
          style: { ...style, ...(width !== undefined ? { width } : {}), ...(height !== undefined ? { height } : {}) },
          data: { ...node.data, headerHeightVersion: 2 },
        };
      }
    }
    const parent = node.parentId ? index.get(node.parentId) : undefined;
    if (!parent || !isGroup(parent)) return node.hidden ? { ...node, hidden: false } : node;
    const hidden = [parent, ...ancestorsOf(parent, index)].some((a) => isGroup(a) && a.data.isCollapsed === true);
    return node.extent === 'parent' && node.hidden === hidden ? node : { ...node, extent: 'parent' as const, hidden };
  });
}
