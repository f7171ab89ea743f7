// The generation feature's relationship roles: an image as a generation's
// reference, first or last frame or visual context, a result to its export
// (the role a media tool's output takes), an export back into a video
// generation; and the restorer of the first frames a production run bound.
import { isRecord, relationDefaults as d, type BindingRestorer, type RelationshipRole } from '../zezaze/defineNode';
import { imageEditNode } from './imageGen/imageNodeType';
import { musicGenNode } from './musicGen/musicGenNodeType';
import { exportImageNode } from './resultNodes/exportImageNodeType';
import { exportMusicNode } from './resultNodes/exportMusicNodeType';
import { exportTtsNode } from './resultNodes/exportTtsNodeType';
import { exportVideoNode } from './resultNodes/exportVideoNodeType';
import { ttsGenNode } from './ttsGen/ttsGenNodeType';
import { uploadAudioNode } from './upload/uploadAudioNodeType';
import { uploadNode } from './upload/uploadNodeType';
import { uploadVideoNode } from './upload/uploadVideoNodeType';
import { videoGenNode } from './videoGen/videoGenNodeType';

const imageSources = [uploadNode.type, imageEditNode.type, exportImageNode.type];
const videoSources = [uploadVideoNode.type, videoGenNode.type];
const musicSources = [uploadAudioNode.type, musicGenNode.type];
const speechSources = [uploadAudioNode.type, ttsGenNode.type];
/** A media tool's output is exported from the result it was made from as well. */
const videoExportSources = [...videoSources, exportVideoNode.type];
const musicExportSources = [...musicSources, exportMusicNode.type];
const delivery = d('result-writeback', 'delivery', 'media', 'fixed');
const mediaReference = (purpose: string) => d('reference', purpose, 'media', 'fixed');

export const imageToImageReference: RelationshipRole = {
  role: 'image-to-image-reference',
  sources: imageSources,
  targets: [imageEditNode.type],
  defaults: mediaReference('image-reference'),
  labelKey: 'imageToImageReference',
};
export const imageToVideoFirstFrame: RelationshipRole = {
  role: 'image-to-video-first-frame',
  sources: imageSources,
  targets: [videoGenNode.type],
  defaults: mediaReference('first-frame'),
  labelKey: 'imageToVideoFirstFrame',
};
export const imageToVideoLastFrame: RelationshipRole = {
  role: 'image-to-video-last-frame',
  sources: imageSources,
  targets: [videoGenNode.type],
  defaults: mediaReference('last-frame'),
  labelKey: 'imageToVideoLastFrame',
};
export const imageToVideoReference: RelationshipRole = {
  role: 'image-to-video-reference',
  sources: imageSources,
  targets: [videoGenNode.type],
  defaults: mediaReference('video-reference'),
  labelKey: 'imageToVideoReference',
};
export const imageToTtsContext: RelationshipRole = {
  role: 'image-to-tts-context',
  sources: imageSources,
  targets: [ttsGenNode.type],
  defaults: mediaReference('visual-context'),
  labelKey: 'imageToTtsContext',
};
export const imageToExport: RelationshipRole = {
  role: 'image-to-export',
  sources: imageSources,
  targets: [exportImageNode.type],
  defaults: delivery,
  labelKey: 'imageToExport',
  toolResult: true,
};
export const videoToExport: RelationshipRole = {
  role: 'video-to-export',
  sources: videoExportSources,
  targets: [exportVideoNode.type],
  defaults: delivery,
  labelKey: 'videoToExport',
  toolResult: true,
};
export const musicToExport: RelationshipRole = {
  role: 'music-to-export',
  sources: musicExportSources,
  targets: [exportMusicNode.type],
  defaults: delivery,
  labelKey: 'musicToExport',
  toolResult: true,
};
export const ttsToExport: RelationshipRole = {
  role: 'tts-to-export',
  sources: speechSources,
  targets: [exportTtsNode.type],
  defaults: delivery,
  labelKey: 'ttsToExport',
  toolResult: true,
};
export const exportToVideoInput: RelationshipRole = {
  role: 'export-to-video-input',
  sources: [exportVideoNode.type, exportMusicNode.type, exportTtsNode.type],
  targets: [videoGenNode.type],
  defaults: mediaReference('video-reference'),
  labelKey: 'exportToVideoInput',
};

const records = (v: unknown) => (Array.isArray(v) ? v.filter(isRecord) : []);
const time = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** A video generation's first frame, as the production references of its submission name it. */
export const videoFirstFrames: BindingRestorer = {
  type: videoGenNode.type,
  roles: [imageToVideoFirstFrame.role],
  restore(video, { byId }) {
    const reference = records(video.data.agentProductionReferences).find((r) => Array.isArray(r.roles) && r.roles.includes('first-frame'));
    const image = reference && typeof reference.nodeId === 'string' ? byId.get(reference.nodeId) : undefined;
    if (!image) return [];
    return [
      {
        source: image.id,
        target: video.id,
        role: imageToVideoFirstFrame.role,
        createdAt: time(reference?.createdAt),
        operationId: `restore-video-first-frame-${image.id}-${video.id}`,
      },
    ];
  },
};
