// The first and last frames of a video node, taken in a hidden video element,
// prepared as node images and added side by side as two image results
// connected to the video. A failure adds nothing and is shown to the user.
import { openErrorDialog, toUserFacingError } from '../../shell/errors';
import { imageCommandsGateway } from '../../shell/host';
import { translate } from '../../shell/i18n';
import { resolveDisplayUrl } from '../../media';
import { defaultNodeSize, imageResultType } from '../model/catalogue';
import { useZezazeStore } from '../store/zezazeStore';

/** Longest wait for the video's metadata and for its first data. */
export const loadTimeoutMs = 10_000;
/** Longest wait for a seek. */
export const seekTimeoutMs = 5_000;
/** Frame previews are at most this large. */
export const framePreviewDimension = 1024;
/** Space between the two frames placed side by side. */
export const frameGap = 40;

function waitFor(video: HTMLVideoElement, name: string, timeoutMs: number): Promise<void> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      video.removeEventListener(name, done);
      reject(new Error(`Video event "${name}" timed out`));
    }, timeoutMs);
    const done = () => {
      clearTimeout(timer);
      resolve();
    };
    video.addEventListener(name, done, { once: true });
  });
}

async function captureAt(video: HTMLVideoElement, time: number): Promise<Uint8Array> {
  // Always seek, even to where the element already is: before its first seek
  // a loaded element may not have decoded a picture, and draws as transparent.
  const seeked = waitFor(video, 'seeked', seekTimeoutMs);
  video.currentTime = time;
  await seeked;
  const canvas = document.createElement('canvas');
  canvas.width = video.videoWidth;
  canvas.height = video.videoHeight;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('Failed to get canvas context');
  context.drawImage(video, 0, 0, canvas.width, canvas.height);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new Error('Failed to convert canvas to blob');
  return new Uint8Array(await blob.arrayBuffer());
}

/** PNG bytes of the first frame and of the frame 0.1 s before the end. */
export async function captureFirstAndLastFrames(url: string): Promise<[Uint8Array, Uint8Array]> {
  const video = document.createElement('video');
  video.crossOrigin = 'anonymous';
  video.preload = 'metadata';
  video.playsInline = true;
  video.muted = true;
  try {
    const metadata = waitFor(video, 'loadedmetadata', loadTimeoutMs);
    video.src = url;
    await metadata;
    if (video.readyState < 2) await waitFor(video, 'loadeddata', loadTimeoutMs);
    if (!Number.isFinite(video.duration)) throw new Error('Video duration is not available');
    if (video.videoWidth < 1 || video.videoHeight < 1) throw new Error('Video metadata is not available');
    const first = await captureAt(video, 0);
    const last = await captureAt(video, Math.max(0.1, video.duration - 0.1));
    return [first, last];
  } finally {
    video.pause();
    video.removeAttribute('src');
    video.load();
  }
}

export interface FrameExtractionDeps {
  capture: (url: string) => Promise<[Uint8Array, Uint8Array]>;
}

export async function extractVideoFrames(nodeId: string, videoUrl: string, deps: FrameExtractionDeps = { capture: captureFirstAndLastFrames }): Promise<void> {
  try {
    if (!useZezazeStore.getState().nodes.some((n) => n.id === nodeId)) return;
    const url = await resolveDisplayUrl(videoUrl, { mediaType: 'video' });
    if (!url) throw new Error('Failed to resolve video URL');
    const frames = await deps.capture(url);
    const prepared = await Promise.all(frames.map((bytes) => imageCommandsGateway.prepareNodeImageBinary(bytes, 'png', framePreviewDimension)));
    const store = useZezazeStore.getState();
    if (!store.nodes.some((n) => n.id === nodeId)) return;
    const titles = ['node.videoGen.extractedFirstFrame', 'node.videoGen.extractedLastFrame'];
    const size = defaultNodeSize(imageResultType());
    const first = store.findNodePosition(nodeId, size.width * 2 + frameGap, size.height);
    for (const [i, image] of prepared.entries()) {
      const position = { x: first.x + i * (size.width + frameGap), y: first.y };
      const id = useZezazeStore.getState().addNode(imageResultType(), position, {
        displayName: translate(titles[i]!),
        imageUrl: image.imagePath,
        previewImageUrl: image.previewImagePath,
        aspectRatio: image.aspectRatio || '1:1',
        resultKind: 'generic',
      }, { inView: true });
      useZezazeStore.getState().addEdge(nodeId, id);
    }
  } catch (error) {
    console.error('Failed to extract video frames:', error);
    const title = translate('nodeToolbar.extractFramesFailed');
    const shown = toUserFacingError(error, title);
    openErrorDialog(shown.message, title, shown.details);
  }
}
