// What the video generation node shows of its connected references: the
// reference images in reference mode, and in multimodal mode the images,
// videos and audio its sub-mode takes, each with its count.
import { useTranslation } from 'react-i18next';

import type { ImageMode, VideoModelDefinition } from '../../catalogue';
import { resolveImageDisplayUrl } from '../../media';
import type { VideoInputs } from './videoRules';

/** The most images, and the most videos or audio clips, a reference area takes. */
const maxImages = 9;
const maxClips = 3;

const text = (v: unknown) => (typeof v === 'string' ? v : '');

export function VideoReferenceArea({ inputs, model, mode, extra }: { inputs: VideoInputs; model: VideoModelDefinition; mode: ImageMode; extra: Record<string, unknown> }) {
  const { t } = useTranslation();
  const caps = model.capabilities;
  const multimodalMode = text(extra._quan_neng_mode) || 'quan_neng';
  const imageCount = `${Math.min(inputs.referenceImages.length, maxImages)}/${maxImages}`;
  if (mode === 'reference' && caps.referenceImages) {
    return (
      <Thumbs
        urls={inputs.referenceImages}
        max={maxImages}
        empty={`${t('node.videoGen.waitingForConnection')} (${t('node.videoGen.referenceImagesHint')})`}
        label={t('node.videoGen.referenceImagesCount', { count: imageCount })}
      />
    );
  }
  if (mode !== 'multimodal' || !(caps.referenceVideo || caps.referenceAudio)) return null;
  return (
    <>
      {multimodalMode === 'quan_neng' || multimodalMode === 'edit' ? <Thumbs urls={inputs.referenceImages} max={maxImages} label={imageCount} /> : null}
      <Thumbs
        urls={[]}
        max={maxClips}
        label={`${t('node.videoGen.connectedVideo')} ${Math.min(inputs.videos.length, maxClips)}/${maxClips}`}
        empty={inputs.videos.length ? undefined : `${t('node.videoGen.waitingForConnection')}${multimodalMode === 'edit' ? '*' : multimodalMode === 'extend' ? ' (1~3)' : ' (0/3)'}`}
      />
      {multimodalMode !== 'extend' ? <Thumbs urls={[]} max={maxClips} label={`${t('node.videoGen.connectedAudio')} ${Math.min(inputs.audios.length, maxClips)}/${maxClips}`} /> : null}
    </>
  );
}

function Thumbs({ urls, max, label, empty }: { urls: string[]; max: number; label: string; empty?: string }) {
  return (
    <div className="vz-thumbs">
      {urls.slice(0, max).map((url) => (
        <img key={url} src={resolveImageDisplayUrl(url)} alt="" draggable={false} />
      ))}
      <span className="vz-node__hint">{urls.length === 0 && empty ? empty : label}</span>
    </div>
  );
}
