// The open project as the web side holds it, and its undo history.
import type { ProjectSummary } from '../../shell/host/projects';
import type { GraphSnapshot, Viewport } from '../model/types';

export interface AtomicZezazeChange {
  operationId: string;
  status: 'applied' | 'undone';
  before: GraphSnapshot;
  after: GraphSnapshot;
}

export interface ProjectHistory {
  past: GraphSnapshot[];
  future: GraphSnapshot[];
  agentChange?: AtomicZezazeChange;
}

export interface ProjectDocument extends ProjectSummary {
  nodes: GraphSnapshot['nodes'];
  edges: GraphSnapshot['edges'];
  viewport: Viewport;
  history: ProjectHistory;
  imagePool?: string[];
  decisionRecords?: unknown[];
  operationReceipts?: unknown[];
}

export const defaultViewport = (): Viewport => ({ x: 0, y: 0, zoom: 1 });
export const emptyHistory = (): ProjectHistory => ({ past: [], future: [] });
