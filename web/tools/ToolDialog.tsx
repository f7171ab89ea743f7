// The one modal in which a media tool runs on a canvas node: it follows the
// canvas store's open request, shows the tool's editor, runs the tool through
// the processor on Apply (cancellable for video and audio) and places the
// result as new nodes connected to the source.
import { lazy, Suspense, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { UiButton, UiModal } from '../shell/ui';
import { imageCommandsGateway, type AudioProbeResult, type VideoProbeResult } from '../shell/host';
import { landStoryboardSplit, prepareNodeImage, reduceAspectRatio } from '../generation';
import { toolResultRole, useZezazeStore, zezazeEventBus, type ZezazeNode } from '../zezaze';
import { getToolDefinition, type ToolDefinition } from './catalogue';
import { AudioEditor, CropEditor, GenericForm, ImageTransformEditor, SplitEditor, VideoEditor, editorWidthClass } from './editors';
import { localAudioCapability, mediaToolProcessor, type ToolOptions, type ToolProcessResult } from './processor';
import { ignore } from '../shell/errors';
import { toolFailureText } from './failures';

// The drawing library is large and only the annotation tool uses it: it loads when that tool opens.
const AnnotationEditor = lazy(() => import('./AnnotationEditor').then((m) => ({ default: m.AnnotationEditor })));

const closeDelayMs = 180;

const resultTitleKeys: Record<string, string> = {
  crop: 'toolDialog.cropResultTitle',
  annotate: 'toolDialog.annotateResultTitle',
  'rotate-image': 'toolDialog.rotateResultTitle',
  'flip-image': 'toolDialog.flipResultTitle',
  'resize-image': 'toolDialog.resizeResultTitle',
  'compress-image': 'toolDialog.compressResultTitle',
  'convert-image': 'toolDialog.convertResultTitle',
  'extract-video-frame': 'toolDialog.videoFrameResultTitle',
  'trim-video': 'toolDialog.trimVideoResultTitle',
  'mute-video': 'toolDialog.muteVideoResultTitle',
  'speed-video': 'toolDialog.speedVideoResultTitle',
  'convert-video': 'toolDialog.convertVideoResultTitle',
  'crop-video': 'toolDialog.cropVideoResultTitle',
  'concat-video': 'toolDialog.concatVideoResultTitle',
  'trim-audio': 'toolDialog.trimAudioResultTitle',
  'concat-audio': 'toolDialog.concatAudioResultTitle',
  'normalize-audio': 'toolDialog.normalizeAudioResultTitle',
  'fade-audio': 'toolDialog.fadeAudioResultTitle',
  'volume-audio': 'toolDialog.volumeAudioResultTitle',
  'convert-audio': 'toolDialog.convertAudioResultTitle',
};

const text = (value: unknown) => (typeof value === 'string' && value.trim() ? value : undefined);
const imageTypes = new Set<string>(['uploadNode', 'imageNode', 'exportImageNode']);
const videoTypes = new Set<string>(['uploadVideoNode', 'exportVideoNode']);
const audioTypes = new Set<string>(['uploadAudioNode', 'exportMusicNode', 'exportTtsNode']);

export function sourcesOf(node: ZezazeNode | undefined) {
  return {
    image: node && imageTypes.has(node.type) ? text(node.data.imageUrl) : undefined,
    video: node && videoTypes.has(node.type) ? text(node.data.videoUrl) : undefined,
    audio: node && audioTypes.has(node.type) ? text(node.data.audioUrl) : undefined,
  };
}

/** The source node and every selected node of its kind with media, each once, top to bottom then left to right. */
export function joinList(source: ZezazeNode | undefined, nodes: readonly ZezazeNode[], kind: 'video' | 'audio'): string[] {
  if (!source) return [];
  const types = kind === 'video' ? videoTypes : audioTypes;
  const key = kind === 'video' ? 'videoUrl' : 'audioUrl';
  if (!types.has(source.type)) return [];
  const picked = nodes.filter((n) => types.has(n.type) && text(n.data[key]) && (n.id === source.id || n.selected));
  if (!picked.some((n) => n.id === source.id) && text(source.data[key])) picked.push(source);
  const unique = [...new Map(picked.map((n) => [n.id, n])).values()];
  unique.sort((a, b) => a.position.y - b.position.y || a.position.x - b.position.x);
  return unique.map((n) => n.data[key] as string);
}

/** The data of a video result node. */
export function videoResultData(title: string, url: string, metadata: VideoProbeResult | undefined) {
  const width = metadata?.width ?? 0;
  const height = metadata?.height ?? 0;
  return {
    displayName: title,
    videoUrl: url,
    thumbnailUrl: '',
    duration: metadata?.duration ?? 0,
    resolution: metadata ? `${width}x${height}` : '',
    fps: metadata?.fps ?? 0,
    aspectRatio: width > 0 && height > 0 ? reduceAspectRatio(width, height) : '16:9',
    fileSize: metadata?.byteSize,
  };
}

export function audioResultData(title: string, url: string, metadata: AudioProbeResult | undefined) {
  return { displayName: title, audioUrl: url, duration: metadata?.duration ?? 0, fileSize: metadata?.byteSize };
}

function Editor({ definition, source, options, onChange, joinCount }: { definition: ToolDefinition; source: string; options: ToolOptions; onChange: (o: ToolOptions) => void; joinCount: number }) {
  const props = { definition, source, options, onChange, joinCount };
  switch (definition.editor) {
    case 'crop':
      return <CropEditor {...props} />;
    case 'annotate':
      return (
        <Suspense fallback={null}>
          <AnnotationEditor options={options} source={source} onChange={onChange} />
        </Suspense>
      );
    case 'split':
      return <SplitEditor {...props} />;
    case 'image-transform':
      return <ImageTransformEditor {...props} />;
    case 'video':
      return <VideoEditor {...props} />;
    case 'audio':
      return <AudioEditor {...props} />;
    default:
      return <GenericForm fields={definition.fields} options={options} onChange={onChange} />;
  }
}

/** Places a tool's result as new nodes joined to its source: a split, an image, a video or a sound. */
async function placeToolResult(result: ToolProcessResult, sourceNode: ZezazeNode, title: string) {
  const store = useZezazeStore.getState();
  if (result.storyboardFrames && result.rows && result.cols) {
    const binding = sourceNode.type === 'exportImageNode' ? (sourceNode.data.storyboardWorkbenchSourceBinding as { sourceNodeId: string; sourceRevisionId: string; rowIds: string[] } | undefined) : undefined;
    await landStoryboardSplit(sourceNode.id, { storyboardFrames: result.storyboardFrames, rows: result.rows, cols: result.cols, frameAspectRatio: result.frameAspectRatio }, binding);
    return;
  }
  if (result.outputImageUrl) {
    const prepared = await prepareNodeImage(result.outputImageUrl, 512);
    const id = store.addDerivedExportNode(sourceNode.id, prepared.imageUrl, prepared.aspectRatio, prepared.previewImageUrl, {
      defaultTitle: title,
      resultKind: 'generic',
      aspectRatioStrategy: 'provided',
      sizeStrategy: 'autoMinEdge',
    });
    // From a generated picture several roles fit: the output is joined with the export role.
    if (id) store.addEdge(sourceNode.id, id, { selectedRole: toolResultRole(sourceNode.type, 'exportImageNode') });
    return;
  }
  // Video and audio outputs go beside the source, joined to it, as one step.
  if (result.outputVideoUrl) {
    const data = videoResultData(title, result.outputVideoUrl, result.videoMetadata);
    store.addConnectedNode(sourceNode.id, 'exportVideoNode', undefined, data, toolResultRole(sourceNode.type, 'exportVideoNode'), { inView: true });
    return;
  }
  if (result.outputAudioUrl) {
    const data = audioResultData(title, result.outputAudioUrl, result.audioMetadata);
    store.addConnectedNode(sourceNode.id, 'exportMusicNode', undefined, data, toolResultRole(sourceNode.type, 'exportMusicNode'), { inView: true });
  }
}

const noNodes: readonly ZezazeNode[] = [];

/** The form of one request: its tool's options, and whether it may show (a split waits for the picture's grid). */
interface ToolForm {
  key: string;
  options: ToolOptions;
  ready: boolean;
}

const noForm: ToolForm = { key: '', options: {}, ready: false };

export function ToolDialog() {
  const { t } = useTranslation();
  const active = useZezazeStore((s) => s.activeToolDialog);
  // A request shows in the render that brings it, at its tool's width; a withdrawn one stays 180 ms so the
  // closing modal keeps its content.
  const [withdrawn, setWithdrawn] = useState(active);
  const request = active ?? withdrawn;
  // Closed, the dialog follows no canvas change.
  const nodes = useZezazeStore((s) => (request ? s.nodes : noNodes));
  const [form, setForm] = useState<ToolForm>(noForm);
  const [processing, setProcessing] = useState(false);
  const [error, setError] = useState('');
  const taskId = useRef<string | null>(null);
  const cancelled = useRef(false);

  useEffect(() => {
    if (active) {
      setWithdrawn(active);
      return;
    }
    const timer = setTimeout(() => setWithdrawn(null), closeDelayMs);
    return () => clearTimeout(timer);
  }, [active]);

  const node = useMemo(() => (request ? nodes.find((n) => n.id === request.nodeId) : undefined), [nodes, request]);
  const definition = request ? getToolDefinition(request.toolType) : undefined;
  const sources = sourcesOf(node);
  const source = definition?.sourceKind === 'video' ? sources.video : definition?.sourceKind === 'audio' ? sources.audio : sources.image;
  const videoJoin = useMemo(() => joinList(node, nodes, 'video'), [node, nodes]);
  const audioJoin = useMemo(() => joinList(node, nodes, 'audio'), [node, nodes]);
  const joinCount = definition?.type === 'concat-audio' ? audioJoin.length : videoJoin.length;

  const requestKey = request ? `${request.nodeId}|${request.toolType}` : '';
  // A new request starts from its tool's first options in the same render, so no frame shows another tool's;
  // a closed dialog keeps none for the next one.
  if (form.key !== requestKey) {
    setForm(request ? { key: requestKey, options: definition ? definition.createInitialOptions(node) : {}, ready: definition?.editor !== 'split' } : noForm);
    setError('');
  }
  const options = form.options;
  const setOptions = (next: ToolOptions) => setForm((f) => ({ ...f, options: next }));

  // A split opens once the picture's own grid, when it carries one, is read.
  const splitting = definition?.editor === 'split';
  const splitImage = splitting ? sources.image : undefined;
  useEffect(() => {
    if (!splitting) return;
    const settle = (grid?: { rows: number; cols: number }) =>
      setForm((f) => (f.key === requestKey ? { ...f, options: grid ? { ...f.options, ...grid } : f.options, ready: true } : f));
    if (!splitImage) {
      settle();
      return;
    }
    let live = true;
    imageCommandsGateway.readStoryboardImageMetadata(splitImage).then(
      (metadata) => {
        if (!live) return;
        const clamp = (v: unknown) => Math.min(8, Math.max(1, Math.floor(Number(v)) || 1));
        settle(metadata ? { rows: clamp(metadata.gridRows), cols: clamp(metadata.gridCols) } : undefined);
      },
      () => live && settle(),
    );
    return () => {
      live = false;
    };
  }, [requestKey]);

  const close = () => zezazeEventBus.publish('tool-dialog/close');

  const cancel = () => {
    if (taskId.current) {
      cancelled.current = true;
      void localAudioCapability.cancel(taskId.current).catch(ignore('its late result is dropped'));
    }
    close();
  };

  const isMedia = definition?.sourceKind === 'video' || definition?.sourceKind === 'audio';
  const joinShort = (definition?.type === 'concat-video' || definition?.type === 'concat-audio') && joinCount < 2;

  const apply = async () => {
    if (!request || !node || !source || !definition) {
      setError(t('toolDialog.noProcessableImage'));
      return;
    }
    setProcessing(true);
    setError('');
    cancelled.current = false;
    let sent: ToolOptions = options;
    if (isMedia) {
      taskId.current = crypto.randomUUID();
      sent = { ...options, taskId: taskId.current };
      if (definition.type === 'concat-video') sent.sources = videoJoin;
      if (definition.type === 'concat-audio') sent.sources = audioJoin;
    }
    try {
      const result = await definition.execute(source, sent, { processTool: (type, src, o) => mediaToolProcessor.process(type, src, o) });
      // A run the user cancelled leaves nothing on the canvas, even when it finished first.
      if (cancelled.current) return;
      const titleKey = resultTitleKeys[definition.type];
      await placeToolResult(result, node, titleKey ? t(titleKey) : '结果图片');
      close();
    } catch (failure) {
      if (cancelled.current) return;
      setError(toolFailureText(failure, t));
    } finally {
      setProcessing(false);
      taskId.current = null;
    }
  };

  const visible = !!active && form.key === requestKey && form.ready;
  const title = definition ? `${t(definition.label)}${t('toolDialog.suffix')}` : request?.toolType;
  return (
    <UiModal
      isOpen={visible}
      onClose={cancel}
      title={<span data-testid="tool-dialog-title">{title}</span>}
      widthClassName={editorWidthClass(definition?.editor)}
      footer={
        <div className="flex w-full justify-between gap-2">
          <UiButton size="sm" onClick={cancel} data-testid="tool-dialog-cancel">
            {processing && isMedia ? t('toolDialog.cancelProcessing') : t('common.cancel')}
          </UiButton>
          <UiButton size="sm" variant="primary" disabled={processing || !source || joinShort} onClick={() => void apply()} data-testid="tool-dialog-apply">
            {processing ? t('toolDialog.processing') : t('toolDialog.apply')}
          </UiButton>
        </div>
      }
    >
      <div
        data-testid="tool-dialog"
        data-tool-type={request?.toolType}
        className="overflow-y-auto"
        style={{ maxHeight: '82vh' }}
      >
        {definition && source ? <Editor definition={definition} source={source} options={options} onChange={setOptions} joinCount={joinCount} /> : null}
        {error ? (
          <div className="mt-2 text-[length:var(--text-sm)] text-[var(--danger,#ef4444)]" data-testid="tool-dialog-error">
            {error}
          </div>
        ) : null}
      </div>
    </UiModal>
  );
}
