// The image, video and audio upload nodes: an empty node offers its picker
// (the host's open dialog in the window, a file input in a browser); a file
// also arrives by a drop on the node or through the canvas bus (re-upload,
// a dropped path, a pasted image). The media shows once loaded, with a way to
// choose the file again when it cannot be shown or could not be stored (a
// file that is not what it claims is named in the node).
import { Handle, NodeResizer, Position } from '@xyflow/react';
import { Upload } from 'lucide-react';
import { memo, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { type ColorLabel, colorLabels, nodeTitle, useZezazeStore, type ZezazeNode, type NodeCardProps } from '../../zezaze';
import { refusedFileText } from '../../shell/errors';
import { cx, UiCutText } from '../../shell/ui';
import { reduceAspectRatio } from '../../media';
import { useNodeImage } from '../frame/useNodeImage';
import { ZezazeNodeImage } from '../frame/ZezazeNodeImage';
import { NodeAudioPlayer, NodeVideoPlayer } from '../resultNodes/players';
import type { UploadKind, UploadLoader, UploadStatus } from './uploadLoading';
import { uploadFilters, uploadSession } from './uploadSessions';
import { fileNameAsTitle } from '../settingsAccess';

const uploadLimits = { minWidth: 168, minHeight: 168, maxWidth: 1400, maxHeight: 1400 };

export const uploadPickers: Record<UploadKind, { filter: { name: string; extensions: string[] }; accept: string; buttonKey: string; hintKey: string; nodeType: string }> = {
  image: {
    filter: uploadFilters.image,
    accept: 'image/*',
    buttonKey: 'node.menu.uploadMedia',
    hintKey: 'node.upload.imageSizeHint',
    nodeType: 'uploadNode',
  },
  video: {
    filter: uploadFilters.video,
    accept: 'video/*',
    buttonKey: 'node.menu.uploadVideo',
    hintKey: 'node.upload.videoSizeHint',
    nodeType: 'uploadVideoNode',
  },
  audio: {
    filter: uploadFilters.audio,
    accept: 'audio/*',
    buttonKey: 'node.menu.uploadAudio',
    hintKey: 'node.upload.audioSizeHint',
    nodeType: 'uploadAudioNode',
  },
};

const text = (v: unknown) => (typeof v === 'string' ? v : '');

interface UploadState {
  status: UploadStatus;
  transient: { url: string; fileName: string } | null;
  loader: UploadLoader;
  openPicker: () => void;
  input: ReactNode;
}

/** The node's session (kept by the canvas, see uploadSessions) and its picker. */
function useUpload(kind: UploadKind, nodeId: string): UploadState {
  const session = useMemo(() => uploadSession(kind, nodeId), [kind, nodeId]);
  const { status, transient } = useSyncExternalStore(session.subscribe, session.view);
  const input = useRef<HTMLInputElement>(null);
  const loader = session.loader;
  useEffect(() => {
    session.lendFileInput(() => input.current?.click());
    return () => session.lendFileInput(undefined);
  }, [session]);
  const element = (
    <input
      ref={input}
      type="file"
      accept={uploadPickers[kind].accept}
      hidden
      data-testid="upload-file-input"
      onChange={(e) => {
        const file = e.target.files?.[0];
        e.target.value = '';
        if (file) void loader.loadFile(file);
      }}
    />
  );
  return { status, transient, loader, openPicker: session.openPicker, input: element };
}

interface FrameProps {
  kind: UploadKind;
  id: string;
  data: ZezazeNode['data'];
  selected: boolean;
  upload: UploadState;
  children: ReactNode;
}

function UploadFrame({ kind, id, data, selected, upload, children }: FrameProps) {
  const { t } = useTranslation();
  const type = uploadPickers[kind].nodeType;
  const label = typeof data.colorLabel === 'string' && data.colorLabel in colorLabels ? colorLabels[data.colorLabel as ColorLabel] : undefined;
  const title = nodeTitle(type, data);
  const fileName = text(data.sourceFileName);
  const defaultTitle = nodeTitle(type, {});
  const shownTitle = fileNameAsTitle() && fileName && title === defaultTitle ? fileName : title;
  return (
    <div
      className={cx('zezaze-card vz-upload', selected && 'node-shadow-selected')}
      data-testid="zezaze-node"
      data-node-type={type}
      onDragOver={(e) => {
        if (e.dataTransfer.types.includes('Files')) e.preventDefault();
      }}
      onDrop={(e) => {
        const file = e.dataTransfer.files[0];
        if (!file || (kind === 'image' && !file.type.startsWith('image/'))) return;
        e.preventDefault();
        e.stopPropagation();
        void upload.loader.loadFile(file);
      }}
    >
      <NodeResizer isVisible={selected} {...uploadLimits} />
      <div className="zezaze-card__title">
        {label ? <span className="zezaze-card__label" style={{ background: label.hex }} /> : null}
        <span className="truncate" data-cut-tooltip={shownTitle}>
          {shownTitle}
        </span>
        <span className="vz-upload__hint">{t(uploadPickers[kind].hintKey)}</span>
      </div>
      <div className="zezaze-card__body">{children}</div>
      {upload.input}
      <Handle type="source" id="source" position={Position.Right} />
    </div>
  );
}

function PickButton({ kind, nodeId, upload }: { kind: UploadKind; nodeId: string; upload: UploadState }) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      className="vz-upload__pick nodrag"
      data-testid="upload-pick"
      disabled={upload.status.kind === 'loading'}
      onClick={(e) => {
        e.stopPropagation();
        useZezazeStore.getState().setSelectedNode(nodeId);
        upload.openPicker();
      }}
    >
      <Upload size={18} />
      {t(uploadPickers[kind].buttonKey)}
    </button>
  );
}

type FailedStatus = Extract<UploadStatus, { kind: 'failed' }>;

/** The file cannot be shown, or its load failed: why, and a way to choose a file again. */
function Missing({ upload, failed }: { upload: UploadState; failed?: FailedStatus }) {
  const { t } = useTranslation();
  const text = failed
    ? (refusedFileText(failed.message, failed.fileName) ?? t('node.upload.uploadFailed', { error: failed.message }))
    : t('node.upload.missingAsset');
  return (
    <div className="vz-upload__missing" data-testid="upload-missing">
      <span data-testid="upload-missing-text">{text}</span>
      <button type="button" className="nodrag" data-testid="upload-recover" onClick={() => upload.openPicker()}>
        {t('node.upload.recover')}
      </button>
    </div>
  );
}

export const UploadNode = memo(function UploadNode({ id, data, selected }: NodeCardProps<'uploadNode'>) {
  const { t } = useTranslation();
  const upload = useUpload('image', id);
  const imageUrl = text(data.imageUrl) || null;
  const image = useNodeImage(id, imageUrl, text(data.previewImageUrl) || null, upload.transient?.url);
  const described = useRef<string | null>(null);
  const loading = upload.status.kind === 'loading' || image.isLoading;
  const failed = upload.status.kind === 'failed' ? upload.status : undefined;
  const onLoad = (e: React.SyntheticEvent<HTMLImageElement>) => {
    // A transient preview tells the ratio before the stored image is there.
    const preview = upload.transient;
    if (!preview || image.displayUrl !== preview.url || described.current === preview.url) return;
    described.current = preview.url;
    const { naturalWidth, naturalHeight } = e.currentTarget;
    if (naturalWidth > 0 && naturalHeight > 0) {
      useZezazeStore.getState().updateNodeData(id, { aspectRatio: reduceAspectRatio(naturalWidth, naturalHeight), sourceFileName: preview.fileName }, { history: 'skip' });
    }
  };
  return (
    <UploadFrame kind="image" id={id} data={data} selected={!!selected} upload={upload}>
      {failed ? (
        <Missing upload={upload} failed={failed} />
      ) : image.displayUrl ? (
        <ZezazeNodeImage
          className="zezaze-card__media"
          src={image.displayUrl}
          viewerSourceUrl={imageUrl ?? undefined}
          alt={t('node.upload.uploadedAlt')}
          data-testid="node-image"
          onLoad={onLoad}
          onManualRecover={() => upload.openPicker()}
        />
      ) : imageUrl && !loading ? (
        <Missing upload={upload} />
      ) : (
        <PickButton kind="image" nodeId={id} upload={upload} />
      )}
    </UploadFrame>
  );
});

const sameRatio = (a: unknown, b: string) => typeof a === 'string' && a === b;

export const UploadVideoNode = memo(function UploadVideoNode({ id, data, selected }: NodeCardProps<'uploadVideoNode'>) {
  const upload = useUpload('video', id);
  // While a file of the page is stored, the page's own copy plays.
  const videoUrl = text(data.previewVideoUrl) || text(data.videoUrl) || (upload.transient?.url ?? '');
  const [broken, setBroken] = useState(false);
  useEffect(() => setBroken(false), [videoUrl]);
  const failed = upload.status.kind === 'failed' ? upload.status : undefined;
  return (
    <UploadFrame kind="video" id={id} data={data} selected={!!selected} upload={upload}>
      {failed ? (
        <Missing upload={upload} failed={failed} />
      ) : videoUrl && !broken ? (
        <NodeVideoPlayer
          src={videoUrl}
          muted
          loop
          onReady={() => setBroken(false)}
          onError={() => setBroken(true)}
          onMetadata={({ duration, videoWidth, videoHeight }) => {
            const patch: Record<string, unknown> = {};
            if (videoWidth > 0 && videoHeight > 0 && !sameRatio(data.aspectRatio, reduceAspectRatio(videoWidth, videoHeight))) patch.aspectRatio = reduceAspectRatio(videoWidth, videoHeight);
            if (Number.isFinite(duration) && duration > 0 && data.duration !== duration) patch.duration = duration;
            if (Object.keys(patch).length) useZezazeStore.getState().updateNodeData(id, patch, { history: 'skip' });
          }}
        />
      ) : videoUrl ? (
        <Missing upload={upload} />
      ) : (
        <PickButton kind="video" nodeId={id} upload={upload} />
      )}
    </UploadFrame>
  );
});

export const UploadAudioNode = memo(function UploadAudioNode({ id, data, selected }: NodeCardProps<'uploadAudioNode'>) {
  const { t } = useTranslation();
  const upload = useUpload('audio', id);
  const audioUrl = text(data.audioUrl) || (upload.transient?.url ?? '');
  const [broken, setBroken] = useState(false);
  useEffect(() => setBroken(false), [audioUrl]);
  const failed = upload.status.kind === 'failed' ? upload.status : undefined;
  return (
    <UploadFrame kind="audio" id={id} data={data} selected={!!selected} upload={upload}>
      {failed ? (
        <Missing upload={upload} failed={failed} />
      ) : audioUrl && !broken ? (
        <div className="vz-upload__audio">
          <NodeAudioPlayer src={audioUrl} onReady={() => setBroken(false)} onError={() => setBroken(true)} />
          <UiCutText text={text(data.sourceFileName) || t('node.upload.uploadedAlt')} className="vz-upload__name" />
        </div>
      ) : audioUrl ? (
        <Missing upload={upload} />
      ) : (
        <PickButton kind="audio" nodeId={id} upload={upload} />
      )}
    </UploadFrame>
  );
});
