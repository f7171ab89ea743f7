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

// Every image node in view asks on every canvas change; the index is built once per node list.
const indexes = new WeakMap<readonly NodeLike[], ReadonlyMap<string, NodeLike>>();

function indexOf(nodes: readonly NodeLike[]): ReadonlyMap<string, NodeLike> {
  let index = indexes.get(nodes);
  if (!index) indexes.set(nodes, (index = new Map(nodes.map((n) => [n.id, n]))));
  return index;
}

// A key typed into a note changes the node list, not the edges: this index outlives such changes.
const incoming = new WeakMap<readonly { target: string }[], ReadonlyMap<string, readonly { target: string }[]>>();
const noEdges: readonly never[] = [];

/** The edges that end at a node, in list order. */
export function incomingEdges<E extends { target: string }>(edges: readonly E[], nodeId: string): readonly E[] {
  let index = incoming.get(edges);
  if (!index) {
    const built = new Map<string, E[]>();
    for (const edge of edges) {
      const list = built.get(edge.target);
      if (list) list.push(edge);
      else built.set(edge.target, [edge]);
    }
    incoming.set(edges, (index = built));
  }
  return (index.get(nodeId) ?? noEdges) as readonly E[];
}

function collect(nodeId: string, nodes: NodeLike[], edges: EdgeLike[], extract: (node: NodeLike) => string[]): string[] {
  const byId = indexOf(nodes);
  const out: string[] = [];
  for (const edge of incomingEdges(edges, nodeId)) {
    const source = byId.get(edge.source);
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
    const byId = indexOf(nodes);
    const firstFrameImages: string[] = [];
    const lastFrameImages: string[] = [];
    const referenceImages: string[] = [];
    const listFor: Record<string, string[]> = {
      'image-to-video-first-frame': firstFrameImages,
      'image-to-video-last-frame': lastFrameImages,
      'image-to-video-reference': referenceImages,
    };
    for (const edge of incomingEdges(edges, nodeId)) {
      const source = byId.get(edge.source);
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
