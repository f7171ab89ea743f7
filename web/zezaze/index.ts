// The canvas editor's public face: the canvas store, the project store, the
// node catalogue and relationship rules, placement, operations and the save engine.
// The canvas view (views.ts) loads after the home screen is drawn, or when a project opens;
// the project session runs from app start, so nothing edited before the view mounts is lost.
export { projectSession } from './session/projectSession';
export { ProjectNameDialog } from './projects/ProjectNameDialog';
export { ProjectListDialog } from './projects/ProjectListDialog';
export { TrashDialog } from './projects/TrashDialog';
export { ProjectStoreProblemNotice } from './projects/ProjectStoreProblemNotice';
export { storeFailureText } from './projects/storeProblem';
export { useSaveStatusStore } from './save/saveStatus';
export { useZezazeStore, resetZezazeStore, historyLimit, keepInVisibleCanvas, placeInVisibleCanvas, type ZezazeStore, type ZezazeState } from './store/zezazeStore';
export { viewportNow, setShownView, type ShownView } from './store/liveViewport';
export { mountedFlow } from './store/mountedFlow';
export { zezazeViewportController, defaultFitPadding, defaultFocusZoom, type ViewportHandlers } from './store/viewportController';
export { useImageViewerStore, openNodeImageViewer } from './overlays/imageViewer';
export { useMediaUrl } from './media/useMediaUrl';
export { useProjectStore, type ProjectStore } from './projects/projectStore';
export type { ProjectDocument, ProjectHistory, AtomicZezazeChange } from './projects/document';
export * from './model/catalogue';
export * from './model/types';
export * from './model/relationships';
export { installRelationshipRules, bindingRestorers, type BindingRestorer, type RelationshipRules } from './model/relationshipRules';
export { nodeToAlternative, nodeToRevision } from './model/canvasRoles';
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
export type { AnyNodeCard, CanvasParts, NodeCard, NodeCardProps, NodeCardTable, NodeTool } from './view/canvasParts';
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
export { sendInPieces, storeBrowserMedia } from './media/upload';

