// The node components by type: the generation, result and upload nodes, and
// until the other nodes land one plain card per node type (title, media
// preview, the handles the catalogue gives the type) and a frame for groups.
// The canvas hands itself in (NodeCardCanvas): it imports this file, so this
// file takes nothing from the canvas at load.
import { Handle, Position, type NodeProps, type NodeTypes } from '@xyflow/react';
import { memo, useEffect, useState } from 'react';

import type { ColorLabel, NodeComponentName, ZezazeNode, catalogue, collectPromptSlots, colorLabels, extensionOf, fileNameOf, folderOf, getDefinition, nodeTitle, nodeTypes, readDataUrl, useZezazeStore, zezazeEventBus } from '../zezaze';
import { cx } from '../shell/ui';
import { resolveDisplayUrl } from './media/mediaResolver';
import { setGenerationCanvas } from './frame/canvas';
import { ZezazeNodeImage } from './frame/ZezazeNodeImage';
import type { ProviderAccessEntry } from './submission/flow';
import type { StoryboardSettings } from './storyboard/submitStoryboard';
import { ImageEditNode } from './imageGen/ImageEditNode';
import { ImageResultNode } from './imageGen/ImageResultNode';
import { MusicGenNode } from './musicGen/MusicGenNode';
import { TtsGenNode } from './ttsGen/TtsGenNode';
import { VideoGenNode } from './videoGen/VideoGenNode';
import { StoryboardGenNode } from './storyboard/StoryboardGenNode';
import { UploadAudioNode, UploadNode, UploadVideoNode } from './upload/UploadNodes';
import { routeUploadMessages } from './upload/uploadSessions';
import './upload/upload.css';
import './frame/frame.css';
import { buildResultNodeComponents } from './resultNodes/MediaResultNodes';
import './resultNodes/resultNodes.css';
import './nodeComponents.css';
import './generationNodes.css';

/** The display URL of a media source; empty while it resolves or when it cannot. */
export function useMediaUrl(source: unknown): string {
  const [url, setUrl] = useState('');
  useEffect(() => {
    let live = true;
    if (typeof source !== 'string' || !source) {
      setUrl('');
      return;
    }
    if (/^(blob:|data:|https?:)/.test(source)) {
      setUrl(source);
      return;
    }
    void resolveDisplayUrl(source).then((resolved) => live && setUrl(resolved));
    return () => {
      live = false;
    };
  }, [source]);
  return url;
}

const text = (v: unknown) => (typeof v === 'string' && v ? v : undefined);

function NodeMedia({ data }: { data: ZezazeNode['data'] }) {
  const image = useMediaUrl(text(data.previewImageUrl) ?? text(data.imageUrl));
  const video = useMediaUrl(image ? undefined : text(data.videoUrl));
  if (image) return <ZezazeNodeImage className="zezaze-card__media" src={image} viewerSourceUrl={text(data.imageUrl)} alt="" loading="eager" data-testid="node-image" />;
  if (video) return <video className="zezaze-card__media" src={video} muted preload="metadata" data-testid="node-video" />;
  return <div className="zezaze-card__placeholder" />;
}

const hasMedia = (data: ZezazeNode['data']) => !!(text(data.imageUrl) || text(data.previewImageUrl) || text(data.videoUrl) || text(data.audioUrl));

/** What the cards and the upload handlers use of the canvas. */
export interface NodeCardCanvas {
  catalogue: typeof catalogue;
  colorLabels: typeof colorLabels;
  getDefinition: typeof getDefinition;
  nodeTitle: typeof nodeTitle;
  nodeTypes: typeof nodeTypes;
  useZezazeStore: typeof useZezazeStore;
  zezazeEventBus: typeof zezazeEventBus;
  extensionOf: typeof extensionOf;
  fileNameOf: typeof fileNameOf;
  folderOf: typeof folderOf;
  readDataUrl: typeof readDataUrl;
  collectPromptSlots: typeof collectPromptSlots;
  /** The key, credential id and settings of the provider's active entry in the settings. */
  providerAccess: (providerId: string) => ProviderAccessEntry;
  /** The settings the storyboard prompt follows. */
  storyboardSettings: () => StoryboardSettings;
  /** Whether an uploaded file's name becomes its node's title (a setting). */
  fileNameAsTitle: () => boolean;
}

function buildComponents({ catalogue, colorLabels, getDefinition, nodeTitle, nodeTypes, useZezazeStore }: NodeCardCanvas): NodeTypes {
  // The canvas gives every node its size (its own, else the type's default), so both fill their wrapper.
  const Card = memo(function Card({ type, data, selected }: NodeProps<ZezazeNode>) {
    const definition = getDefinition(type);
    const label = data.colorLabel as ColorLabel | undefined;
    return (
      <div
        className={cx('zezaze-card', selected && 'node-shadow-selected')}
        data-testid="zezaze-node"
        data-node-type={type}
      >
        {definition?.connectivity.targetHandle ? <Handle type="target" id="target" position={Position.Left} /> : null}
        <div className="zezaze-card__title">
          {label && colorLabels[label] ? <span className="zezaze-card__label" style={{ background: colorLabels[label].hex }} /> : null}
          <span className="truncate">{nodeTitle(type, data)}</span>
        </div>
        <div className="zezaze-card__body">{hasMedia(data) ? <NodeMedia data={data} /> : <div className="zezaze-card__placeholder" />}</div>
        {definition?.connectivity.sourceHandle ? <Handle type="source" id="source" position={Position.Right} /> : null}
      </div>
    );
  });

  const GroupFrame = memo(function GroupFrame({ data, selected }: NodeProps<ZezazeNode>) {
    const label = data.colorLabel as ColorLabel | undefined;
    return (
      <div
        className={cx('zezaze-group', selected && 'is-selected')}
        style={{ borderColor: label && colorLabels[label] ? colorLabels[label].hex : undefined }}
        data-testid="zezaze-group"
      >
        <div className="zezaze-group__title">{nodeTitle(nodeTypes.group, data)}</div>
      </div>
    );
  });

  const results = buildResultNodeComponents({
    updateNodeData: (nodeId, patch, options) => useZezazeStore.getState().updateNodeData(nodeId, patch, options),
  });
  const byName: Record<NodeComponentName, NodeTypes[string]> = {
    card: Card,
    groupFrame: GroupFrame,
    videoResult: results.ExportVideoNode,
    musicResult: results.ExportMusicNode,
    speechResult: results.ExportTtsNode,
    imageGeneration: ImageEditNode,
    imageResult: ImageResultNode,
    musicGeneration: MusicGenNode,
    speechGeneration: TtsGenNode,
    videoGeneration: VideoGenNode,
    storyboardGeneration: StoryboardGenNode,
    imageUpload: UploadNode,
    videoUpload: UploadVideoNode,
    audioUpload: UploadAudioNode,
  };
  return Object.fromEntries(catalogue.map((definition) => [definition.type, byName[definition.component]]));
}

let componentsByType: NodeTypes | undefined;

/** One stable table of every catalogue type's card, as its definition names it. */
export function nodeComponentsByType(canvas: NodeCardCanvas): NodeTypes {
  setGenerationCanvas(canvas);
  routeUploadMessages(canvas);
  componentsByType ??= buildComponents(canvas);
  return componentsByType;
}
