// Every node type, in catalogue order (the add-node menu's order within a
// category): the one list a new type joins. The features define them; the
// canvas knows them only from here, installed as this module loads.
import { creativeDocumentNode, productionTableNode, storyboardSplitNode, textAnnotationNode } from '../../production/nodeTypes';
import {
  exportImageNode,
  exportMusicNode,
  exportTtsNode,
  exportVideoNode,
  imageEditNode,
  musicGenNode,
  storyboardGenNode,
  ttsGenNode,
  uploadAudioNode,
  uploadNode,
  uploadVideoNode,
  videoGenNode,
} from '../../generation/nodeTypes';
import { director3dNode, shotBridgeNode } from '../../tools/nodeTypes';
import { groupNode, installNodeTypes } from '../../zezaze';

export const nodeDefinitions = [
  uploadNode,
  uploadVideoNode,
  uploadAudioNode,
  imageEditNode,
  exportImageNode,
  textAnnotationNode,
  creativeDocumentNode,
  productionTableNode,
  groupNode,
  storyboardSplitNode,
  storyboardGenNode,
  videoGenNode,
  exportVideoNode,
  musicGenNode,
  exportMusicNode,
  ttsGenNode,
  exportTtsNode,
  director3dNode,
  shotBridgeNode,
] as const;

installNodeTypes(nodeDefinitions);
