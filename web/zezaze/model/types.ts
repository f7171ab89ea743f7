// The canvas records: nodes and edges are the node-graph editor's records with
// plain JSON data, plus the relationship and input-slot records edges carry.
import type { Edge, Node } from '@xyflow/react';

export type NodeData = Record<string, unknown>;
export type ZezazeNode = Node<NodeData, string>;

export type SlotKind = 'main-prompt' | 'sub-prompt' | 'lyrics' | 'shot-prompt';

export interface EdgeInputSlot {
  kind: SlotKind;
  index: number;
  transmit: boolean;
  label?: string;
}

export type RelationAction = 'reference' | 'transform' | 'update-proposal' | 'result-writeback';
export type RelationContentScope = 'whole-node' | 'shot' | 'media' | 'frame';
export type RelationUpdateStrategy = 'review-on-change' | 'per-shot-review' | 'fixed';
export type RelationHealth = 'healthy' | 'stale' | 'needs-review' | 'broken';
export type OperationOrigin = 'manual' | 'system' | 'agent';

export interface ZezazeRelation {
  schemaVersion: number;
  relationId: string;
  role: string;
  sourceNodeId: string;
  targetNodeId: string;
  scope: 'node' | 'revision';
  sourceRevisionId?: string;
  targetRevisionId?: string;
  sourceScopeIds?: string[];
  targetScopeIds?: string[];
  action?: RelationAction | string;
  purpose?: string;
  contentScope?: RelationContentScope | string;
  updateStrategy?: RelationUpdateStrategy | string;
  health?: RelationHealth;
  lifecycle: 'active';
  operationId: string;
  operationOrigin?: OperationOrigin;
  createdAt: number;
}

export interface EdgeData extends Record<string, unknown> {
  relations?: ZezazeRelation[];
  inputSlot?: EdgeInputSlot;
}

export type ZezazeEdge = Edge<EdgeData>;

export interface GraphSnapshot {
  nodes: ZezazeNode[];
  edges: ZezazeEdge[];
}

export interface XY {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface Rect extends XY, Size {}

export interface Viewport {
  x: number;
  y: number;
  zoom: number;
}

export const isRecord = (value: unknown): value is Record<string, unknown> =>
  !!value && typeof value === 'object' && !Array.isArray(value);
