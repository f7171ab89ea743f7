// What the features plug into the canvas view, handed in by the app as one
// plain record: the card of each node type, the settings the canvas follows,
// the tools a node offers and the features' layers over the canvas. The view
// imports no feature; what it draws of them comes from here.
import type { Node, NodeProps } from '@xyflow/react';
import { createContext, useContext, type ComponentType, type ReactNode } from 'react';

import type { NodeDataOf, NodeTypeString } from '../model/catalogue';
import type { ZezazeNode } from '../model/types';

/** What the card of type T is drawn with: a node of that type, its data as the type's schema made them. */
export type NodeCardProps<T extends NodeTypeString> = NodeProps<Node<NodeDataOf<T>, T>>;

/** The card the canvas draws a node of type T with. */
export type NodeCard<T extends NodeTypeString> = (props: NodeCardProps<T>) => ReactNode;

/** A card of some type, as the editor holds it. */
export type AnyNodeCard = (props: never) => ReactNode;

/** Node type -> the card that draws it; the card of an installed type takes that type's data. */
export type NodeCardTable = { readonly [T in NodeTypeString]?: NodeCard<T> } & { readonly [type: string]: AnyNodeCard | undefined };

/** A media tool the selected node's toolbar offers; its label is a text key. */
export interface NodeTool {
  type: string;
  label: string;
}

export interface CanvasParts {
  /** The card of every node type. */
  cards: NodeCardTable;
  /** The user's settings the canvas follows; the hooks draw again on a change. */
  settings: {
    useSelectionColor: () => string;
    useEdgeRoutingMode: () => unknown;
    useDownloadFolders: () => readonly string[];
    /** Whether nodes snap to the grid where a drag ends (read once the drag ends). */
    snapsToGrid: () => boolean;
  };
  /** The media tools a node offers, in order. */
  toolsForNode: (node: ZezazeNode) => readonly NodeTool[];
  /** Drawn along the canvas's top while it has something to say; what it shows is marked `data-canvas-cover`. */
  Banner: ComponentType;
  /** The features' editors and dialogs over the canvas. */
  Editors: ComponentType;
}

const CanvasPartsContext = createContext<CanvasParts | null>(null);

export const CanvasPartsProvider = CanvasPartsContext.Provider;

/** The parts of the canvas this component is drawn in. */
export function useCanvasParts(): CanvasParts {
  const parts = useContext(CanvasPartsContext);
  if (!parts) throw new Error('drawn outside the canvas: no canvas parts');
  return parts;
}
