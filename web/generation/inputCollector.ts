// Gathers a generation node's input media from its incoming edges: images,
// videos and audio of the source nodes, and a video node's images sorted into
// first frames, last frames and references by the edges' relations.
interface NodeLike {
  id: string;
  type?: string;
  data: Record<string, unknown>;
}

interface EdgeLike {
  source: string;
  target: string;
  data?: { relations?: { role?: string }[] } & Record<string, unknown>;
}

const imageHolders = new Set(['uploadNode', 'uploadVideoNode', 'uploadAudioNode', 'imageNode', 'exportImageNode']);
const videoHolders = new Set(['uploadNode', 'uploadVideoNode', 'exportVideoNode']);
const audioHolders = new Set(['uploadNode', 'uploadAudioNode', 'exportMusicNode', 'exportTtsNode']);

const field = (node: NodeLike, holders: Set<string>, key: string): string[] => {
  const value = node.data[key];
  return node.type && holders.has(node.type) && typeof value === 'string' && value ? [value] : [];
};

const unique = (values: string[]) => [...new Set(values)];

// Every image node in view asks on every canvas change. A key typed into a note gives a new node list with
// every node where it was, so the places found in an earlier list are tried first and the list is indexed
// again only when one no longer holds the node asked for.
// The list they were found in is held weakly, so a closed project's nodes are not kept.
let placesOf: WeakRef<readonly NodeLike[]> | undefined;
let places = new Map<string, number>();

function nodeWithId(nodes: readonly NodeLike[], id: string): NodeLike | undefined {
  const at = places.get(id);
  if (at !== undefined && nodes[at]?.id === id) return nodes[at];
  if (placesOf?.deref() === nodes) return undefined;
  placesOf = new WeakRef(nodes);
  places = new Map();
  nodes.forEach((node, i) => places.set(node.id, i));
  const found = places.get(id);
  return found === undefined ? undefined : nodes[found];
}

// A key typed into a note changes the node list, not the edges: these indexes outlive such changes.
type EdgeEnds = { source: string; target: string };
type EdgeIndex = WeakMap<readonly EdgeEnds[], ReadonlyMap<string, readonly EdgeEnds[]>>;
const edgesByEnd: Record<keyof EdgeEnds, EdgeIndex> = { source: new WeakMap(), target: new WeakMap() };
const noEdges: readonly never[] = [];

function edgesAt<E extends EdgeEnds>(edges: readonly E[], end: keyof EdgeEnds, nodeId: string): readonly E[] {
  let index = edgesByEnd[end].get(edges);
  if (!index) {
    const built = new Map<string, E[]>();
    for (const edge of edges) {
      const list = built.get(edge[end]);
      if (list) list.push(edge);
      else built.set(edge[end], [edge]);
    }
    edgesByEnd[end].set(edges, (index = built));
  }
  return (index.get(nodeId) ?? noEdges) as readonly E[];
}

/** The edges that end at a node, in list order. */
export const incomingEdges = <E extends EdgeEnds>(edges: readonly E[], nodeId: string): readonly E[] => edgesAt(edges, 'target', nodeId);

/** The edges that start at a node, in list order. */
export const outgoingEdges = <E extends EdgeEnds>(edges: readonly E[], nodeId: string): readonly E[] => edgesAt(edges, 'source', nodeId);

function collect(nodeId: string, nodes: NodeLike[], edges: EdgeLike[], extract: (node: NodeLike) => string[]): string[] {
  const out: string[] = [];
  for (const edge of incomingEdges(edges, nodeId)) {
    const source = nodeWithId(nodes, edge.source);
    if (source) out.push(...extract(source));
  }
  return unique(out);
}

export const generationInputCollector = {
  extractImages: (node: NodeLike) => field(node, imageHolders, 'imageUrl'),
  extractVideos: (node: NodeLike) => field(node, videoHolders, 'videoUrl'),
  extractAudios: (node: NodeLike) => field(node, audioHolders, 'audioUrl'),

  collectInputImages(nodeId: string, nodes: NodeLike[], edges: EdgeLike[]): string[] {
    return collect(nodeId, nodes, edges, this.extractImages);
  },
  collectInputVideos(nodeId: string, nodes: NodeLike[], edges: EdgeLike[]): string[] {
    return collect(nodeId, nodes, edges, this.extractVideos);
  },
  collectInputAudios(nodeId: string, nodes: NodeLike[], edges: EdgeLike[]): string[] {
    return collect(nodeId, nodes, edges, this.extractAudios);
  },

  collectVideoImageInputs(nodeId: string, nodes: NodeLike[], edges: EdgeLike[]) {
    const firstFrameImages: string[] = [];
    const lastFrameImages: string[] = [];
    const referenceImages: string[] = [];
    const listFor: Record<string, string[]> = {
      'image-to-video-first-frame': firstFrameImages,
      'image-to-video-last-frame': lastFrameImages,
      'image-to-video-reference': referenceImages,
    };
    for (const edge of incomingEdges(edges, nodeId)) {
      const source = nodeWithId(nodes, edge.source);
      const images = source ? this.extractImages(source) : [];
      if (images.length === 0) continue;
      const relations = edge.data?.relations;
      if (!relations?.length) {
        referenceImages.push(...images);
        continue;
      }
      for (const relation of relations) listFor[relation.role ?? '']?.push(...images);
    }
    return { firstFrameImages: unique(firstFrameImages), lastFrameImages: unique(lastFrameImages), referenceImages: unique(referenceImages) };
  },
};
