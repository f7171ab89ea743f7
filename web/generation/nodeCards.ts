// The generation feature's node cards, by node type: the generation, result
// and upload nodes.
import type { NodeCardTable } from '../zezaze';
import { ImageEditNode } from './imageGen/ImageEditNode';
import { ImageResultNode } from './imageGen/ImageResultNode';
import { MusicGenNode } from './musicGen/MusicGenNode';
import { TtsGenNode } from './ttsGen/TtsGenNode';
import { VideoGenNode } from './videoGen/VideoGenNode';
import { StoryboardGenNode } from './storyboard/StoryboardGenNode';
import { UploadAudioNode, UploadNode, UploadVideoNode } from './upload/UploadNodes';
import './upload/upload.css';
import './frame/frame.css';
import { ExportMusicNode, ExportTtsNode, ExportVideoNode } from './resultNodes/MediaResultNodes';
import './resultNodes/resultNodes.css';
import './generationNodes.css';

export const generationNodeCards: NodeCardTable = {
  uploadNode: UploadNode,
  uploadVideoNode: UploadVideoNode,
  uploadAudioNode: UploadAudioNode,
  imageNode: ImageEditNode,
  exportImageNode: ImageResultNode,
  storyboardGenNode: StoryboardGenNode,
  videoGenNode: VideoGenNode,
  exportVideoNode: ExportVideoNode,
  musicGenNode: MusicGenNode,
  exportMusicNode: ExportMusicNode,
  ttsGenNode: TtsGenNode,
  exportTtsNode: ExportTtsNode,
};
