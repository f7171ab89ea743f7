import { beforeEach, describe, expect, it, vi } from 'vitest';

import { zezazeEventBus } from '../../zezaze';
import { installGenerationCanvas } from '../test/canvasFixture';
import { installTestHost } from '../../test/host';
import { routeUploadMessages, uploadSession } from './uploadSessions';
import { createUploadLoader, uploadFileName, type UploadKind, type UploadStatus } from './uploadLoading';

const assetId = '0f8fad5b-d9cb-469f-a165-70867728950e';

function sinkFor(kind: UploadKind, fileNameAsTitle = true) {
  const writes: Record<string, unknown>[] = [];
  const statuses: UploadStatus[] = [];
  const transients: (string | null)[] = [];
  const loader = createUploadLoader(kind, {
    write: (patch) => writes.push(patch),
    fileNameAsTitle: () => fileNameAsTitle,
    showTransient: (preview) => transients.push(preview?.url ?? null),
    setStatus: (s) => statuses.push(s),
    probeVideo: async () => ({ duration: 12.5, aspectRatio: '9:16' }),
  });
  const merged = () => Object.assign({}, ...writes) as Record<string, unknown>;
  return { loader, writes, statuses, transients, merged };
}

const prepared = (name: string) => ({ imagePath: `asset:${assetId}`, previewImagePath: `/store/${name}-preview.jpg`, aspectRatio: '4:3' });

beforeEach(() => {
  URL.createObjectURL = vi.fn(() => 'blob:page/1');
  URL.revokeObjectURL = vi.fn();
});

describe('upload loading by path', () => {
  it.each([
    ['image', '/home/me/pics/cat.png', 'prepare_node_image_from_path', { imageUrl: `asset:${assetId}`, previewImageUrl: '/store/cat-preview.jpg', aspectRatio: '4:3', mediaType: 'image' }],
    ['video', 'file:///home/me/clips/take.mp4', 'persist_media_source', { videoUrl: 'asset:v', previewVideoUrl: 'asset:v', aspectRatio: '9:16', duration: 12.5, mediaType: 'video', fileSize: 2048 }],
    ['audio', '/home/me/sound/line.wav', 'persist_media_source', { audioUrl: 'asset:v', aspectRatio: '8:3', mediaType: 'audio', fileSize: 2048 }],
  ] as const)('%s: stores the file, names the node after it and passes the file\'s folder', async (kind, path, command, expected) => {
    const host = installTestHost({ mode: 'window' })
      .on('prepare_node_image_from_path', () => prepared('cat'))
      .on('persist_media_source', () => 'asset:v')
      .on('get_file_metadata', () => ({ size: 2048 }));
    const { loader, merged, statuses } = sinkFor(kind);
    await loader.loadPath(path);
    const name = path.split('/').pop();
    expect(merged()).toMatchObject({ ...expected, sourceFileName: name, displayName: name });
    const [call] = host.callsOf(command);
    expect(call!).toMatchObject({ selectedDir: path.replace('file://', '').replace(`/${name}`, '') });
    if (kind === 'image') expect(call!).toMatchObject({ maxPreviewDimension: 512, copyToStorage: true });
    else expect(call!).toMatchObject({ mediaType: kind, copyToStorage: true, category: 'uploaded' });
    expect(statuses.at(-1)).toEqual({ kind: 'idle' });
  });

  it('keeps the file named and usable when the host cannot store it, and writes no title with the setting off', async () => {
    installTestHost({ mode: 'window' })
      .on('persist_media_source', () => {
        throw new Error('disk full');
      })
      .on('get_file_metadata', () => ({ size: 99 }));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { loader, merged, statuses } = sinkFor('video', false);
    await loader.loadPath('/clips/take.mp4');
    expect(merged()).toEqual({ sourceFileName: 'take.mp4', mediaType: 'video', aspectRatio: '16:9', fileSize: 99 });
    expect(statuses.at(-1)).toMatchObject({ kind: 'failed', message: expect.stringContaining('disk full') });
    expect(warn.mock.calls[0]![0]).toBe('[UploadVideoNode] persistMediaSource 失败，文件保留在原路径:');
    warn.mockRestore();
  });

  // A refused image used to leave the node idle, with nothing said and nothing to pick again.
  it('leaves the earlier image in place and reports the failure with the file name when preparing a new one fails', async () => {
    installTestHost({ mode: 'window' }).on('prepare_node_image_from_path', () => {
      // The host answers its error text.
      throw 'Not a valid image file: broken.png';
    });
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { loader, writes, transients, statuses } = sinkFor('image');
    await loader.loadPath('/pics/broken.png');
    expect(writes).toEqual([]);
    expect(transients).toEqual(['/asset/%2Fpics%2Fbroken.png', null]);
    expect(statuses.at(-1)).toEqual({ kind: 'failed', message: 'Not a valid image file: broken.png', fileName: 'broken.png' });
  });
});

// A file picked through the browser's chooser used to stay a page address no media tool could open.
describe('upload loading of a browser file', () => {
  it.each([
    ['video', 'take.mp4', 'video/mp4', { videoUrl: 'asset:v', previewVideoUrl: 'asset:v', aspectRatio: '9:16', duration: 12.5 }],
    ['audio', 'line.wav', 'audio/wav', { audioUrl: 'asset:v', aspectRatio: '8:3' }],
  ] as const)('%s: is stored and registered like a dropped file, and plays from the page meanwhile', async (kind, name, type, expected) => {
    const host = installTestHost({ mode: 'browser' }).on('persist_media_source', () => 'asset:v');
    const { loader, merged, statuses, transients } = sinkFor(kind);
    await loader.loadFile(new File([new Uint8Array([1, 2, 3, 4])], name, { type }));
    expect(merged()).toEqual({ ...expected, sourceFileName: name, displayName: name, mediaType: kind, fileSize: 4 });
    expect(host.callsOf('persist_media_source')).toEqual([{ source: `data:${type};base64,AQIDBA==`, mediaType: kind, copyToStorage: true, category: 'uploaded', selectedDir: null }]);
    expect(transients).toEqual(['blob:page/1', null]);
    expect(statuses).toEqual([{ kind: 'loading' }, { kind: 'idle' }]);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:page/1');
  });

  it('keeps no page address when the host refuses the file, and names the file', async () => {
    installTestHost({ mode: 'browser' }).on('persist_media_source', () => {
      throw 'Not a valid video file';
    });
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { loader, merged, statuses, transients } = sinkFor('video');
    await loader.loadFile(new File(['my notes'], 'notes.mp4', { type: 'video/mp4' }));
    expect(merged()).toEqual({ sourceFileName: 'notes.mp4', mediaType: 'video', aspectRatio: '16:9' });
    expect(statuses.at(-1)).toEqual({ kind: 'failed', message: 'Not a valid video file', fileName: 'notes.mp4' });
    expect(transients.at(-1)).toBeNull();
  });
});

describe('upload sequence', () => {
  it('keeps only the later result when an image is pasted while an earlier load still runs', async () => {
    let finishFirst: ((v: unknown) => void) | undefined;
    installTestHost({ mode: 'window' })
      .on('prepare_node_image_from_path', () => new Promise((done) => (finishFirst = () => done(prepared('first')))))
      .on('prepare_node_image_binary', () => ({ ...prepared('pasted'), aspectRatio: '16:9' }));
    const { loader, writes } = sinkFor('image');
    const first = loader.loadPath('/pics/first.png');
    await vi.waitFor(() => expect(finishFirst).toBeDefined());
    await loader.loadFile(new File([new Uint8Array([137, 80, 78, 71])], 'pasted-image.png', { type: 'image/png' }));
    finishFirst!(null);
    await first;
    expect(writes).toHaveLength(1);
    expect(writes[0]).toMatchObject({ previewImageUrl: '/store/pasted-preview.jpg', aspectRatio: '16:9', sourceFileName: 'pasted-image.png' });
  });

  it('names a file by its own name, else its path, else its kind', () => {
    expect([uploadFileName('image', 'a.png', '/x/b.png'), uploadFileName('video', '', 'C:\\clips\\b.mov'), uploadFileName('audio')]).toEqual(['a.png', 'b.mov', 'audio']);
  });
});

describe('upload messages for nodes the canvas does not draw', () => {
  it('carry a failure made elsewhere to the node, which a new load clears', async () => {
    const store = installGenerationCanvas();
    const stop = routeUploadMessages();
    try {
      installTestHost({ mode: 'window' }).on('prepare_node_image_from_path', () => prepared('next'));
      const imageNode = store.getState().addNode('uploadNode', { x: 0, y: 0 }, {});
      const session = uploadSession('image', imageNode);
      zezazeEventBus.publish('upload-node/failed', { nodeId: imageNode, error: 'Not a valid image file', fileName: 'table.csv' });
      expect(session.view().status).toEqual({ kind: 'failed', message: 'Not a valid image file', fileName: 'table.csv' });
      zezazeEventBus.publish('upload-node/drop-file-path', { nodeId: imageNode, filePath: '/home/me/next.png' });
      await vi.waitFor(() => expect(session.view().status).toEqual({ kind: 'idle' }));
    } finally {
      stop();
    }
  });

  it('reach a node with no card mounted, and stop once the node is gone', async () => {
    const store = installGenerationCanvas();
    const stop = routeUploadMessages();
    try {
      const host = installTestHost({ mode: 'window' }).on('prepare_node_image_from_path', () => prepared('far'));
      const imageNode = store.getState().addNode('uploadNode', { x: 9000, y: 9000 }, {});
      zezazeEventBus.publish('upload-node/drop-file-path', { nodeId: imageNode, filePath: '/home/me/far.png' });
      await vi.waitFor(() => expect(store.getState().nodes.find((n) => n.id === imageNode)!.data).toMatchObject({ imageUrl: `asset:${assetId}`, sourceFileName: 'far.png' }));
      store.getState().deleteNode(imageNode);
      zezazeEventBus.publish('upload-node/drop-file-path', { nodeId: imageNode, filePath: '/home/me/again.png' });
      expect(host.callsOf('prepare_node_image_from_path')).toHaveLength(1);
    } finally {
      stop();
    }
  });
});
