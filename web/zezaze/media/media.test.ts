// Media reaching the canvas: size limits and kinds, pasted images going to the
// selected empty upload node, files dropped on a node or on empty canvas (with
// and without a native path), and frame extraction that adds nothing on failure.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { subscribeErrorDialog } from '../../shell/errors';
import { createNode, defaultNodeSize, type NodeTypeString } from '../model/catalogue';
import type { ZezazeNode } from '../model/types';
import { resetZezazeStore, useZezazeStore } from '../store/zezazeStore';
import { flush, installFakeHost, type FakeHost } from '../test/fakeHost';
import { zezazeEventBus } from '../zezazeEventBus';
import { handleDroppedFile, handleHostDrop, type DropContext } from './fileDrop';
import { extractVideoFrames } from './frameExtraction';
import { isNativePath, mediaKindOf, oversizeReason } from './limits';
import { handleImagePaste, pastedImageName } from './paste';

const mib = 1024 * 1024;
const store = () => useZezazeStore.getState();
const make = (type: NodeTypeString, id: string, data: Record<string, unknown> = {}, extra: Partial<ZezazeNode> = {}): ZezazeNode => ({
  ...createNode(type, { x: 0, y: 0 }, data),
  id,
  ...extra,
});
/** A file of a given size without the bytes (only its size and name are read before the checks pass). */
const sized = (name: string, size: number, type = '') => Object.defineProperty(new File(['x'], name, { type }), 'size', { value: size });

/** Object URLs (jsdom makes none): each file gets this one. */
function objectUrls(url: string) {
  Object.defineProperty(URL, 'createObjectURL', { value: () => url, configurable: true, writable: true });
  Object.defineProperty(URL, 'revokeObjectURL', { value: vi.fn(), configurable: true, writable: true });
}

let host: FakeHost;
let published: { topic: string; payload: unknown }[];
let stops: (() => void)[];
const ctx: DropContext = { toFlow: (p) => p, scheduleSave: vi.fn() };

beforeEach(() => {
  resetZezazeStore();
  host = installFakeHost();
  published = [];
  stops = (['upload-node/paste-image', 'upload-node/drop-file-path'] as const).map((topic) =>
    zezazeEventBus.subscribe(topic, (payload) => published.push({ topic, payload })),
  );
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  (globalThis as { requestIdleCallback?: unknown }).requestIdleCallback = (run: () => void) => setTimeout(run, 0);
});
afterEach(() => {
  stops.forEach((stop) => stop());
  delete (globalThis as { requestIdleCallback?: unknown }).requestIdleCallback;
  delete (document as { elementFromPoint?: unknown }).elementFromPoint;
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('limits', () => {
  it('go by the kind the extension gives', () => {
    expect(['a.MP4', 'b.wav', 'c.png', 'd', 'e.heic'].map(mediaKindOf)).toEqual(['video', 'audio', 'image', 'image', 'image']);
    expect(oversizeReason(250 * mib, 'image')).toBe('文件过大 (250MB > image 限制 200MB)');
    expect(oversizeReason(250 * mib, 'video')).toBeUndefined();
    expect(oversizeReason(501 * mib, 'audio')).toBe('文件过大 (501MB > audio 限制 500MB)');
  });

  it('count only absolute paths as native', () => {
    expect(['/home/a.png', 'C:\\pics\\a.png', 'C:/pics/a.png', 'a.png', 'file:///a.png', '', undefined].map(isNativePath)).toEqual([
      true,
      true,
      false,
      false,
      false,
      false,
      false,
    ]);
  });
});

function pasteEvent(file: File | null) {
  const event = new Event('paste', { cancelable: true }) as ClipboardEvent;
  const items = file ? [{ kind: 'file', type: file.type, getAsFile: () => file }] : [];
  Object.defineProperty(event, 'clipboardData', { value: { items } });
  return event;
}

describe('pasting an image', () => {
  it('goes to the one selected upload node without media', () => {
    store().setZezazeData([make('uploadNode', 'up', {}, { selected: true })], []);
    const state = { taken: false };
    const event = pasteEvent(new File(['png'], '', { type: 'image/png' }));
    expect(handleImagePaste(event, state)).toBe(true);
    expect(event.defaultPrevented && state.taken).toBe(true);
    const payload = published[0]?.payload as { nodeId: string; file: File };
    expect([payload.nodeId, payload.file.name]).toEqual(['up', 'pasted-image.png']);
    expect(pastedImageName('image/svg+xml')).toBe('pasted-image.svg');
    expect(pastedImageName('image/')).toBe('pasted-image.png');
  });

  it('is left alone for a filled node, two selected nodes, or an image over 200 MB', () => {
    const state = { taken: false };
    store().setZezazeData([make('uploadNode', 'full', { imageUrl: 'asset:1' }, { selected: true })], []);
    expect(handleImagePaste(pasteEvent(new File(['png'], 'a.png', { type: 'image/png' })), state)).toBe(false);
    store().setZezazeData([make('uploadNode', 'a', {}, { selected: true }), make('uploadNode', 'b', {}, { selected: true })], []);
    expect(handleImagePaste(pasteEvent(new File(['png'], 'a.png', { type: 'image/png' })), state)).toBe(false);
    store().setZezazeData([make('uploadNode', 'up', {}, { selected: true })], []);
    expect(handleImagePaste(pasteEvent(sized('big.png', 201 * mib, 'image/png')), state)).toBe(false);
    expect(published).toEqual([]);
    expect(state.taken).toBe(false);
  });
});

describe('dropping a file', () => {
  const overNode = (id: string) => {
    const el = document.createElement('div');
    el.className = 'react-flow__node';
    el.setAttribute('data-id', id);
    document.elementFromPoint = () => el;
  };

  it('sends a native path to the upload node it lands on, and nothing without a path', () => {
    store().setZezazeData([make('uploadNode', 'up')], []);
    overNode('up');
    handleDroppedFile(Object.assign(new File(['x'], 'a.png'), { path: '/home/me/a.png' }), { x: 5, y: 5 }, ctx);
    expect(published).toEqual([{ topic: 'upload-node/drop-file-path', payload: { nodeId: 'up', filePath: '/home/me/a.png' } }]);
    handleDroppedFile(new File(['x'], 'b.png'), { x: 5, y: 5 }, ctx);
    expect(published).toHaveLength(1);
    expect(store().nodes).toHaveLength(1);
  });

  it('refuses a 250 MB image and takes a 250 MB video into a new selected node', () => {
    handleDroppedFile(sized('huge.png', 250 * mib), { x: 0, y: 0 }, ctx);
    expect(store().nodes).toHaveLength(0);
    expect(console.warn).toHaveBeenCalledWith('[useFileDropHandler] 文件被拒绝:', '文件过大 (250MB > image 限制 200MB)');
    objectUrls('blob:video');
    handleDroppedFile(sized('huge.mp4', 250 * mib), { x: 0, y: 0 }, ctx);
    expect(store().nodes).toMatchObject([{ type: 'uploadVideoNode', selected: true, data: { videoUrl: 'blob:video', fileSize: 250 * mib, aspectRatio: '16:9' } }]);
  });

  // The stored image kept the default 1:1 and showed letterboxed in a square node.
  it('stores a dropped image without a path, replaces the preview with its reference and takes its ratio', async () => {
    objectUrls('blob:image');
    host.on('persist_image_source', (args) => (String(args.source).startsWith('data:image/png') ? 'asset:stored' : 'wrong'));
    Object.defineProperty(window, '__VZ_HOST__', { value: {}, configurable: true });
    vi.stubGlobal('createImageBitmap', async () => ({ width: 1600, height: 900, close: () => undefined }));
    try {
      handleDroppedFile(new File(['png'], 'meadow.png', { type: 'image/png' }), { x: 40, y: 40 }, ctx);
      expect(store().nodes[0]?.data.imageUrl).toBe('blob:image');
      await vi.waitFor(() => expect(store().nodes[0]?.data.imageUrl).toBe('asset:stored'));
      expect(store().nodes[0]).toMatchObject({ width: 315, height: 224, data: { aspectRatio: '16:9' } });
      expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:image');
    } finally {
      delete (window as { __VZ_HOST__?: unknown }).__VZ_HOST__;
    }
  });

  it('sends a video too large to read whole in pieces, and cancels the upload when a piece fails', async () => {
    objectUrls('blob:video');
    const file = new File([new Uint8Array(33 * mib).fill(7)], 'long take.mp4', { type: 'video/mp4' });
    const pieces: [number, number][] = [];
    host.on('begin_media_upload', (args) => (expect(args).toEqual({ mediaType: 'video', fileName: 'long take.mp4', size: 33 * mib }), 'u1'));
    host.on('append_media_upload', (args) => {
      const piece = String(args.piece);
      const bytes = (piece.length / 4) * 3 - (piece.endsWith('==') ? 2 : piece.endsWith('=') ? 1 : 0);
      pieces.push([Number(args.offset), bytes]);
      return Number(args.offset) + bytes;
    });
    host.on('finish_media_upload', () => 'asset:clip');
    host.on('cancel_media_upload', () => null);
    Object.defineProperty(window, '__VZ_HOST__', { value: {}, configurable: true });
    try {
      handleDroppedFile(file, { x: 40, y: 40 }, ctx);
      await vi.waitFor(() => expect(store().nodes[0]?.data.videoUrl).toBe('asset:clip'), { timeout: 60_000 });
      expect(pieces).toEqual([0, 8, 16, 24, 32].map((m) => [m * mib, m === 32 ? mib : 8 * mib]));
      expect(host.commands()).not.toContain('persist_media_source');

      store().setZezazeData([], []);
      host.on('append_media_upload', () => {
        throw 'disk full';
      });
      handleDroppedFile(file, { x: 40, y: 40 }, ctx);
      await vi.waitFor(() => expect(host.commands()).toContain('cancel_media_upload'), { timeout: 60_000 });
      expect(store().nodes[0]?.data.videoUrl).toBe('blob:video');
    } finally {
      delete (window as { __VZ_HOST__?: unknown }).__VZ_HOST__;
    }
    // 33 MiB read and sent twice; a busy machine needs its time.
  }, 150_000);

  it('sends an image too large to read whole in pieces as an image', async () => {
    objectUrls('blob:big');
    const file = new File([new Uint8Array(33 * mib).fill(3)], 'poster.png', { type: 'image/png' });
    host.on('begin_media_upload', (args) => (expect(args).toEqual({ mediaType: 'image', fileName: 'poster.png', size: 33 * mib }), 'u2'));
    host.on('append_media_upload', (args) => Number(args.offset) + 1);
    host.on('finish_media_upload', () => 'asset:poster');
    Object.defineProperty(window, '__VZ_HOST__', { value: {}, configurable: true });
    try {
      handleDroppedFile(file, { x: 40, y: 40 }, ctx);
      await vi.waitFor(() => expect(store().nodes[0]?.data.imageUrl).toBe('asset:poster'), { timeout: 60_000 });
      expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:big');
      expect(host.commands()).not.toContain('persist_image_source');
    } finally {
      delete (window as { __VZ_HOST__?: unknown }).__VZ_HOST__;
    }
  }, 150_000);

  it('through the window: into the selected empty upload node, else a new node prepared at once', async () => {
    host.on('get_file_metadata', () => ({ size: 1000 }));
    store().setZezazeData([make('uploadNode', 'up', {}, { selected: true })], []);
    await handleHostDrop({ paths: ['/pics/a.png'], position: { x: 10, y: 10 } }, ctx);
    expect(published).toEqual([{ topic: 'upload-node/drop-file-path', payload: { nodeId: 'up', filePath: '/pics/a.png' } }]);

    store().setZezazeData([], []);
    host.on('prepare_node_image_from_path', (args) => {
      expect(args).toEqual({ filePath: '/pics/b.png', maxPreviewDimension: 512, copyToStorage: true, selectedDir: '/pics' });
      throw 'not an image';
    });
    await handleHostDrop({ paths: ['/pics/b.png'], position: { x: 10, y: 10 } }, ctx);
    expect(store().nodes[0]?.data.imageUrl).toBe('/pics/b.png');
    // A failed preparation empties the image fields and keeps the node.
    await vi.waitFor(() => expect(store().nodes[0]?.data.imageUrl).toBeNull());
    expect(console.warn).toHaveBeenCalledWith('[useFileDropHandler] BlockB prepareNodeImageFromPath 失败，保留原始路径:', expect.objectContaining({ message: 'not an image' }));
  });
});

describe('frame extraction', () => {
  beforeEach(() => {
    host.on('prepare_node_image_binary', () => ({ imagePath: 'asset:frame', previewImagePath: '/cache/p.png', aspectRatio: '16:9' }));
    store().setZezazeData([make('exportVideoNode', 'vid', { videoUrl: 'https://example.test/v.mp4' }, { measured: defaultNodeSize('exportVideoNode') })], []);
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });

  it('adds nothing when the video has no finite duration, and says so', async () => {
    const shown = vi.fn();
    const stop = subscribeErrorDialog(shown);
    await extractVideoFrames('vid', 'https://example.test/v.mp4', { capture: () => Promise.reject(new Error('Video duration is not available')) });
    stop();
    expect(store().nodes).toHaveLength(1);
    expect(console.error).toHaveBeenCalledWith('Failed to extract video frames:', new Error('Video duration is not available'));
    expect(shown).toHaveBeenCalledWith({ title: 'Failed to extract the frames', message: 'Video duration is not available' });
  });

  it('adds the first and last frames as image results connected to the video', async () => {
    await extractVideoFrames('vid', 'https://example.test/v.mp4', { capture: async () => [new Uint8Array([1]), new Uint8Array([2])] });
    await flush();
    const frames = store().nodes.filter((n) => n.type === 'exportImageNode');
    expect(frames.map((n) => n.data.displayName)).toEqual(['First frame', 'Last frame']);
    expect(frames[0]?.data).toMatchObject({ imageUrl: 'asset:frame', previewImageUrl: '/cache/p.png', aspectRatio: '16:9', resultKind: 'generic' });
    expect(store().edges.map((e) => [e.source, e.target])).toEqual(frames.map((f) => ['vid', f.id]));
    // Side by side on one row, without overlapping each other or the video.
    const size = defaultNodeSize('exportImageNode');
    const [a, b] = frames.map((f) => f.position);
    expect(b!.y).toBe(a!.y);
    expect(b!.x - a!.x).toBeGreaterThanOrEqual(size.width);
    const video = store().nodes.find((n) => n.id === 'vid')!;
    const videoSize = defaultNodeSize('exportVideoNode');
    for (const p of [a!, b!]) {
      const apart = p.x >= video.position.x + videoSize.width || p.y >= video.position.y + videoSize.height || p.x + size.width <= video.position.x;
      expect(apart).toBe(true);
    }
  });
});
