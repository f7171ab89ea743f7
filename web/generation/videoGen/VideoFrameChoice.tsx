// The first and last frame of the video generation node in the frame modes:
// each box shows its image and, with several images connected, opens a list
// to choose another (or none).
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { nodeTitle, type NodeData, type ZezazeNode } from '../../zezaze';
import type { ImageMode, VideoModelDefinition } from '../../catalogue';
import { resolveImageDisplayUrl } from '../../media';
import { resolvedFrames, type VideoInputs } from './videoRules';

/** The frame shapes the boxes are drawn in; any other ratio shows as the first. */
const frameShapes = new Set(['16:9', '9:16', '2:3', '3:2']);

interface ImageChoice {
  url: string;
  title: string;
}

interface FrameChoiceProps {
  data: NodeData;
  nodes: ZezazeNode[];
  inputs: VideoInputs;
  model: VideoModelDefinition;
  mode: ImageMode;
  ratio: string;
  onWrite: (patch: Record<string, unknown>) => void;
}

export function VideoFrameChoice({ data, nodes, inputs, model, mode, ratio, onWrite }: FrameChoiceProps) {
  const { t } = useTranslation();
  const [choosing, setChoosing] = useState<'first' | 'last' | null>(null);
  const caps = model.capabilities;
  const frames = resolvedFrames(data, inputs);
  const connectedImages: ImageChoice[] = [...new Set([...inputs.firstFrameImages, ...inputs.lastFrameImages, ...inputs.referenceImages])].map((url) => ({
    url,
    title: nodeTitle(nodes.find((n) => n.data.imageUrl === url)?.type ?? 'uploadNode', nodes.find((n) => n.data.imageUrl === url)?.data ?? {}),
  }));
  const shape = frameShapes.has(ratio) ? ratio : '16:9';

  const frameBox = (which: 'first' | 'last') => {
    const url = which === 'first' ? frames.first : frames.last;
    const label = t(which === 'first' ? 'node.videoGen.firstFrame' : 'node.videoGen.lastFrame');
    const several = connectedImages.length > 1;
    return (
      <button
        type="button"
        className="vz-frame-box nodrag"
        data-shape={shape}
        data-testid={`video-frame-${which}`}
        title={several ? t('node.videoGen.switchImage') : undefined}
        onClick={() => several && setChoosing(which)}
      >
        {url ? <img src={resolveImageDisplayUrl(url)} alt="" draggable={false} /> : null}
        <span>
          {label}
          {several ? ` (${connectedImages.length})` : ''}
        </span>
      </button>
    );
  };

  return (
    <>
      {(caps.firstFrameImage || caps.lastFrameImage) && (mode === 'first_frame' || mode === 'first_last_frame') ? (
        <div className="vz-frames">
          {frameBox('first')}
          {mode === 'first_last_frame' && caps.lastFrameImage ? frameBox('last') : null}
        </div>
      ) : null}
      {choosing ? (
        <FrameSelector
          images={connectedImages}
          selected={choosing === 'first' ? frames.first : frames.last}
          frameType={t(choosing === 'first' ? 'node.videoGen.firstFrame' : 'node.videoGen.lastFrame')}
          onChoose={(url) => {
            onWrite(choosing === 'first' ? { firstFrameImageUrl: url || null } : { lastFrameImageUrl: url || null });
            setChoosing(null);
          }}
        />
      ) : null}
    </>
  );
}

function FrameSelector({ images, selected, frameType, onChoose }: { images: ImageChoice[]; selected: string; frameType: string; onChoose: (url: string) => void }) {
  const { t } = useTranslation();
  return (
    <div className="vz-frame-selector nodrag" role="listbox" data-testid="video-frame-selector">
      <strong>{t('node.videoGen.pleaseSelectOne', { frameType })}</strong>
      {images.map((image) => (
        <button key={image.url} type="button" role="option" aria-selected={image.url === selected} onClick={() => onChoose(image.url)}>
          <img src={resolveImageDisplayUrl(image.url)} alt="" draggable={false} />
          <span>
            {image.title} · {t('node.videoGen.imageFromConnection')}
          </span>
          {image.url === selected ? <span>✓</span> : null}
        </button>
      ))}
      <button type="button" onClick={() => onChoose('')}>
        {t('node.videoGen.clearSelection')}
      </button>
    </div>
  );
}
