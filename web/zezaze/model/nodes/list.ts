// Every node type's definition, in catalogue order: the one list a new type joins.
import { uploadNode } from './upload';
import { uploadVideoNode } from './uploadVideo';
import { uploadAudioNode } from './uploadAudio';
import { imageEditNode } from './imageEdit';
import { exportImageNode } from './exportImage';
import { textAnnotationNode } from './textAnnotation';
import { creativeDocumentNode } from './creativeDocument';
import { productionTableNode } from './productionTable';
import { groupNode } from './group';
import { storyboardSplitNode } from './storyboardSplit';
import { storyboardGenNode } from './storyboardGen';
import { videoGenNode } from './videoGen';
import { exportVideoNode } from './exportVideo';
import { musicGenNode } from './musicGen';
import { exportMusicNode } from './exportMusic';
import { ttsGenNode } from './ttsGen';
import { exportTtsNode } from './exportTts';
import { director3dNode } from './director3d';
import { shotBridgeNode } from './shotBridge';

/** Every node type, in catalogue order. */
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
