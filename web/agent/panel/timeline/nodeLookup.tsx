// The canvas nodes the timeline names, shows and locates: display names (else
// the id), a click that selects a node and centres the canvas on it, and
// stored media references made showable.
import { useSyncExternalStore } from 'react';

import { resolveKnownDisplayUrl, subscribeAssetCache } from '../../../generation';
import { nodeTitle, useZezazeStore, zezazeViewportController, type ZezazeNode } from '../../../zezaze';

export interface NodeLookup {
  node: (id: string | undefined) => ZezazeNode | undefined;
  name: (id: string) => string;
}

const indexes = new WeakMap<readonly ZezazeNode[], Map<string, ZezazeNode>>();

function indexOf(nodes: readonly ZezazeNode[]) {
  let index = indexes.get(nodes);
  if (!index) indexes.set(nodes, (index = new Map(nodes.map((n) => [n.id, n]))));
  return index;
}

export function lookupIn(nodes: readonly ZezazeNode[]): NodeLookup {
  const index = indexOf(nodes);
  const node = (id: string | undefined) => (id === undefined ? undefined : index.get(id));
  return {
    node,
    name: (id) => {
      const found = index.get(id);
      const title = found ? nodeTitle(found.type ?? '', found.data ?? {}) : '';
      return title || id;
    },
  };
}

export function useNodeLookup(): NodeLookup {
  return lookupIn(useZezazeStore((s) => s.nodes));
}

export const locateNode = (nodeId: string) => void zezazeViewportController.locateNode(nodeId);

/** A stored media reference as a URL the page can show ("" while its path is being looked up). */
export function useDisplayUrl(reference: string, mediaType: 'image' | 'video' | 'audio' = 'image'): string {
  return useSyncExternalStore(subscribeAssetCache, () => resolveKnownDisplayUrl(reference, { mediaType }));
}
