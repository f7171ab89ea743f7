// The canvas editor's public face: the canvas store, the project store, the
// node catalogue and relationship rules, placement, operations and the save engine.
// The canvas view loads after the home screen is drawn, or when a project opens; the
// project session runs from app start, so nothing edited before the view mounts is lost.
export const loadZezazeArea = () => import('./ZezazeArea');
export { projectSession } from './session/projectSession';
export { ProjectNameDialog } from './projects/ProjectNameDialog';
export { ProjectListDialog } from './projects/ProjectListDialog';
export { TrashDialog } from './projects/TrashDialog';
export { useZezazeStore, resetZezazeStore, historyLimit, type ZezazeStore, type ZezazeState } from './store/zezazeStore';
export { viewportNow } from './store/liveViewport';
export { zezazeViewportController, defaultFitPadding, defaultFocusZoom, type ViewportHandlers } from './view/viewportController';
export { useImageViewerStore, openNodeImageViewer } from './overlays/imageViewer';
export { useMediaUrl } from './media/useMediaUrl';
export { useProjectStore, type ProjectStore } from './projects/projectStore';
export type { ProjectDocument, ProjectHistory, AtomicZezazeChange } from './projects/document';
export * from './model/catalogue';
export * from './model/types';
export * from './model/relationships';
export { normalizeStoredNodes, shortenText } from './model/normalizeNodes';
export { normalizeEdges, restoreRelationshipEdges, completeLegacyInputSlots } from './model/restoreEdges';
export * from './model/geometry';
export * from './model/placement';
export * from './model/arrange';
export * from './model/groups';
export * from './model/operations';
export * from './model/promptSlots';
export * from './model/passport';
export { zezazeEventBus } from './zezazeEventBus';
export { sameGraph as zezazeGraphsEqual, deletionClosure } from './store/graphRules';
export { derivedExportNode as createImageResultNode } from './model/derivedNodes';
export { extensionOf, fileNameOf, folderOf, readDataUrl } from './media/files';
export { fnv1a_base36, computeProjectDelta, setDeltaBaseline } from './save/fingerprint';
export { encodeProjectHistory, decodeProjectHistory } from './save/historyCodec';
export { parseProjectRecord } from './save/record';
export {
  placeholderDesignerJson,
  queueProjectPersist,
  persistProjectNow,
  queueViewportPersist,
  cancelViewportPersist,
  deleteProjectWhenIdle,
} from './save/saveEngine';
export { sendInPieces } from './media/upload';

// The production documents reach the canvas through these parts, handed in
// once the canvas's modules have loaded.
import { connectProductionCanvas } from '../production';
import { createNode, getNodeCatalogueEntry, nodeTitle } from './model/catalogue';
import { createZezazeOperationProposal, executeZezazeOperation } from './model/operations';
import { buildDocumentContinuationRequest, buildStoryboardShotRevisionRequest, zezazeNodeRequestQueue } from './model/passport';
import { placeBesideBridge, placeNextShotBridge } from './model/placement';
import { buildRelationEdge, createRelationshipConnection, listTextSlotEdges } from './model/relationships';
import { useProjectStore as projectStore } from './projects/projectStore';
import { useZezazeStore as zezazeStore } from './store/zezazeStore';

connectProductionCanvas({
  useZezazeStore: zezazeStore,
  useProjectStore: projectStore,
  createZezazeOperationProposal,
  executeZezazeOperation,
  buildRelationEdge,
  createRelationshipConnection,
  createNode,
  nodeTitle,
  getNodeCatalogueEntry,
  listTextSlotEdges,
  placeNextShotBridge,
  placeBesideBridge,
  zezazeNodeRequestQueue,
  buildDocumentContinuationRequest,
  buildStoryboardShotRevisionRequest,
});
