// SD 2.0 on the platform: five image modes from text only to multimodal references, with audio.
import { platformVerification, secondOptions } from '../../shared';
import type { ResolvedRequest, VideoModelDefinition } from '../../types';
import { platformRatios, videoCapabilities } from '../../videoShared';

const byMode: Record<string, ResolvedRequest> = {
  none: { requestModel: 'kwvideo-v2', modeLabel: '文生视频' },
  first_frame: { requestModel: 'kwvideo-v2', modeLabel: '首帧图生视频' },
  first_last_frame: { requestModel: 'kwvideo-v2', modeLabel: '首尾帧视频' },
  reference: { requestModel: 'kwvideo-v2-ref', modeLabel: '参考生视频' },
  multimodal: { requestModel: 'kwvideo-v2-quannengcankao', modeLabel: '全能参考视频' },
};

export const videoModel: VideoModelDefinition = {
  id: 'quorin/sd-2.0',
  mediaType: 'video',
  displayName: 'SD 2.0',
  description: '即梦 Seedance 2.0 旗舰视频生成模型。支持文生视频、首帧图、首尾帧、多图参考和多模态参考等多种模式，自动生成有声视频，4~15秒灵活时长。',
  providerId: 'quorin',
  agentRecommendation: platformVerification,
  platformModelNames: ['kwvideo-v2', 'kwvideo-v2-ref', 'kwvideo-v2-quannengcankao'],
  eta: '5min',
  expectedDurationMs: 300_000,
  resolveRequest: ({ imageMode, referenceImageCount = 0, referenceCount = 0 }) =>
    (imageMode && byMode[imageMode]) || { requestModel: 'kwvideo-v2', modeLabel: referenceImageCount + referenceCount > 0 ? '图生视频' : '文生视频' },
  extraParamsSchema: [
    {
      key: 'version',
      label: '速度版本',
      type: 'enum',
      options: [
        { value: '标准', label: '标准' },
        { value: '快速', label: '快速' },
        { value: 'Mini', label: 'Mini' },
      ],
      defaultValue: '标准',
    },
    {
      key: '_quan_neng_mode',
      label: '使用模式',
      type: 'enum',
      options: [
        { value: 'quan_neng', label: '全能参考' },
        { value: 'edit', label: '编辑视频' },
        { value: 'extend', label: '延伸视频' },
      ],
      defaultValue: 'quan_neng',
      mode: 'multimodal',
    },
  ],
  defaultExtraParams: { version: '标准', _quan_neng_mode: 'quan_neng', size: '720p' },
  promptPlaceholderMap: {
    none: 'node.videoGen.placeholder.sd20.textToVideo',
    first_frame: 'node.videoGen.placeholder.sd20.firstFrame',
    first_last_frame: 'node.videoGen.placeholder.sd20.firstLastFrame',
    reference: 'node.videoGen.placeholder.sd20.reference',
    multimodal: 'node.videoGen.placeholder.sd20.multimodal',
  },
  modelFamily: 'Seedance',
  forceAspectRatioVisible: true,
  capabilities: videoCapabilities({
    textToVideo: true,
    firstFrameImage: true,
    lastFrameImage: true,
    audioGeneration: true,
    referenceImages: true,
    referenceVideo: true,
    referenceAudio: true,
    maxReferenceImages: 9,
    maxReferenceVideos: 1,
    maxReferenceAudios: 1,
  }),
  supportedImageModes: [
    { value: 'none', label: '文生视频', description: '仅输入文字描述生成视频' },
    { value: 'first_frame', label: '首帧图模式', description: '上传1张图片作为视频首帧' },
    { value: 'first_last_frame', label: '首尾帧模式', description: '上传2张图片作为首帧和尾帧' },
    { value: 'reference', label: '参考图模式', description: '上传1~9张参考图，模型智能融合风格和构图' },
    { value: 'multimodal', label: '多模态参考', description: '上传图片、视频或音频作为参考，至少需1张图片或1个视频' },
  ],
  defaultImageMode: 'none',
  defaultDuration: '5',
  supportedDurations: [{ value: '0', label: '自动' }, ...secondOptions(4, 15, ' 秒')],
  defaultAspectRatio: '16:9',
  aspectRatios: platformRatios(['adaptive', '16:9', '4:3', '1:1', '3:4', '9:16', '21:9']),
  resolutions: [
    { value: '480p', label: '480P' },
    { value: '720p', label: '720P 高清' },
    { value: '1080p', label: '1080P 超清' },
    { value: '4K', label: '4K' },
  ],
};
