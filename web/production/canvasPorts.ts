// What the production documents use of the canvas, handed in by the canvas
// when it loads: the canvas's modules import this feature, so importing them
// back here would run them half-way through that load.
import type * as Zezaze from '../zezaze';

export interface ProductionCanvasPorts {
  useZezazeStore: typeof Zezaze.useZezazeStore;
  useProjectStore: typeof Zezaze.useProjectStore;
  createZezazeOperationProposal: typeof Zezaze.createZezazeOperationProposal;
  executeZezazeOperation: typeof Zezaze.executeZezazeOperation;
  buildRelationEdge: typeof Zezaze.buildRelationEdge;
  createRelationshipConnection: typeof Zezaze.createRelationshipConnection;
  createNode: typeof Zezaze.createNode;
  nodeTitle: typeof Zezaze.nodeTitle;
  getNodeCatalogueEntry: typeof Zezaze.getNodeCatalogueEntry;
  listTextSlotEdges: typeof Zezaze.listTextSlotEdges;
  placeNextShotBridge: typeof Zezaze.placeNextShotBridge;
  placeBesideBridge: typeof Zezaze.placeBesideBridge;
  zezazeNodeRequestQueue: typeof Zezaze.zezazeNodeRequestQueue;
  buildDocumentContinuationRequest: typeof Zezaze.buildDocumentContinuationRequest;
  buildStoryboardShotRevisionRequest: typeof Zezaze.buildStoryboardShotRevisionRequest;
}

let ports: ProductionCanvasPorts | undefined;

export function connectProductionCanvas(canvas: ProductionCanvasPorts): void {
  ports = canvas;
}

/** The canvas's parts; the canvas connects them when its index loads. */
export function canvasPorts(): ProductionCanvasPorts {
  if (!ports) throw new Error('The canvas is not connected to the production documents');
  return ports;
}
