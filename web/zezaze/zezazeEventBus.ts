// The canvas's in-app bus: each topic names its payload type; subscribers run
// synchronously in subscription order, and each subscription returns its cancel.
import type { NodeData } from './model/types';

export interface ZezazeTopics {
  /** A pasted image for an image upload node. */
  'upload-node/paste-image': { nodeId: string; file: File };
  /** A file path dropped on an upload node. */
  'upload-node/drop-file-path': { nodeId: string; filePath: string };
  /** Storing a file dropped on the canvas for this upload node failed; the node shows why. */
  'upload-node/failed': { nodeId: string; error: unknown; fileName: string };
  /** The node toolbar's re-upload: pick a file again for the node. */
  'upload-node/reupload': { nodeId: string };
  /** Start editing a node's title in place. */
  'node/rename': { nodeId: string };
  /** A node went back to its type's default size. */
  'node-size-reset': { nodeId: string };
  'tool-dialog/open': { nodeId: string; toolType: string };
  'tool-dialog/close': undefined;
  /** The 3D director node's scene editor, opened from the node and closed from the editor. */
  'director3d-editor/open': { nodeId: string };
  'director3d-editor/close': undefined;
  /** The asset link repair dialog, opened from outside the canvas. */
  'asset-recovery/open': undefined;
  /** Frame extraction from a video node; the address as the node holds it. */
  'video/extract-frames': { nodeId: string; videoUrl: NodeData[string] };
  /** A project opens with the prompt designer document it stored. */
  'project/designer-opened': { designerJson: string };
  /** Save a node's media to the asset library; without a node id, the selected node's. */
  'save-to-asset': { nodeId?: string; nodeType?: string; imageUrl?: string; videoUrl?: string };
}

export type ZezazeTopic = keyof ZezazeTopics;
type PayloadArgs<K extends ZezazeTopic> = ZezazeTopics[K] extends undefined ? [] : [payload: ZezazeTopics[K]];
type Handler<K extends ZezazeTopic> = (payload: ZezazeTopics[K]) => void;

const listeners = new Map<ZezazeTopic, Handler<never>[]>();

export const zezazeEventBus = {
  publish<K extends ZezazeTopic>(topic: K, ...payload: PayloadArgs<K>): void {
    for (const handler of [...(listeners.get(topic) ?? [])] as Handler<K>[]) handler(payload[0] as ZezazeTopics[K]);
  },
  subscribe<K extends ZezazeTopic>(topic: K, handler: Handler<K>): () => void {
    listeners.set(topic, [...(listeners.get(topic) ?? []), handler as Handler<never>]);
    return () => {
      const rest = (listeners.get(topic) ?? []).filter((h) => h !== handler);
      // A topic without listeners is forgotten.
      if (rest.length > 0) listeners.set(topic, rest);
      else listeners.delete(topic);
    };
  },
};
