// The media tools without the dialog: the gateway's argument objects as the
// host receives them, the processor's payloads per tool, split and crop
// geometry, the annotation document, the 40-step history and the catalogue.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { imageCommandsGateway, localAudioGateway, localVideoGateway, splitImageSource } from '../shell/host';
import type { ZezazeNode } from '../zezaze';
import { parseAnnotations, serializeAnnotations } from './annotations';
import { historyDepth, recordChange, redoChange, shapeFromStroke, startHistory, styleBase, lineWidthPx, fontSizePx, undoChange } from './annotationModel';
import { getToolsForNode, toolCatalogue } from './catalogue';
import { initialCropSelection, parseCustomRatio, splitLayout, toSourcePixels } from './editors';
import {
  MediaToolProcessor,
  lineThicknessFromPercent,
  localAudioCapability,
  localImageCapability,
  localVideoCapability,
  resolveMaxAllowedLineThickness,
  resolvePageCropRect,
  splitIntoSegments,
} from './processor';

// The host behind fetch: records each call's argument object and answers from a handler.
class RecordingHost {
  calls: { cmd: string; args: Record<string, unknown> }[] = [];
  handlers = new Map<string, (args: Record<string, unknown>) => unknown>();
  on(cmd: string, handler: (args: Record<string, unknown>) => unknown) {
    this.handlers.set(cmd, handler);
  }
  callsOf(cmd: string) {
    return this.calls.filter((c) => c.cmd === cmd);
  }
}

let host: RecordingHost;
beforeEach(() => {
  host = new RecordingHost();
  vi.stubGlobal('fetch', async (_url: string, init: { body: string }) => {
    const { cmd, args } = JSON.parse(init.body) as { cmd: string; args: Record<string, unknown> };
    host.calls.push({ cmd, args });
    try {
      return new Response(JSON.stringify((await host.handlers.get(cmd)?.(args)) ?? null), { status: 200 });
    } catch (error) {
      return new Response(JSON.stringify(String(error)), { status: 400 });
    }
  });
});
afterEach(() => vi.unstubAllGlobals());

const sent = (cmd: string) => host.callsOf(cmd).at(-1)?.args;

describe('image and media gateway', () => {
  it('sends each argument object with its defaults and without absent keys', async () => {
    const cases: [() => Promise<unknown>, string, Record<string, unknown>][] = [
      [() => imageCommandsGateway.prepareNodeImageFromPath('/a.png'), 'prepare_node_image_from_path', { filePath: '/a.png', maxPreviewDimension: 512, copyToStorage: true, selectedDir: null }],
      [() => imageCommandsGateway.prepareNodeImageFromPath('/a.png', 256, false, ''), 'prepare_node_image_from_path', { filePath: '/a.png', maxPreviewDimension: 256, copyToStorage: false, selectedDir: null }],
      [() => imageCommandsGateway.prepareNodeImageSource('asset:1'), 'prepare_node_image_source', { source: 'asset:1', maxPreviewDimension: 512 }],
      [() => imageCommandsGateway.persistImageBinary(new Uint8Array([1, 2, 255])), 'persist_image_binary', { bytes: [1, 2, 255], extension: 'png' }],
      [() => imageCommandsGateway.compressImageForApi('s'), 'compress_image_for_api', { source: 's', maxDimension: 4096, quality: 95 }],
      [() => imageCommandsGateway.compressImageForApi('s', 10, 0.8), 'compress_image_for_api', { source: 's', maxDimension: 10, quality: 80 }],
      [() => imageCommandsGateway.compressImageForApi('s', 10, 0.855), 'compress_image_for_api', { source: 's', maxDimension: 10, quality: 86 }],
      [() => imageCommandsGateway.resolveAssetPath('id'), 'resolve_asset_path', { assetId: 'id' }],
      [() => imageCommandsGateway.resolveAssetPath('id', { repairMissing: false }), 'resolve_asset_path', { assetId: 'id', repairMissing: false }],
      [() => imageCommandsGateway.persistMediaSource('/v.mp4', 'video'), 'persist_media_source', { source: '/v.mp4', mediaType: 'video', copyToStorage: true, selectedDir: null }],
      [() => imageCommandsGateway.readFileBytes('/x'), 'fs_read_file_bytes', { path: '/x' }],
      [() => splitImageSource('s', 2, 3), 'split_image_source', { source: 's', rows: 2, cols: 3, lineThickness: 0 }],
      [() => localVideoGateway.inspectRuntime(), 'inspect_media_runtime', {}],
      [() => localAudioGateway.cancelTask('t-1'), 'cancel_local_media_task', { taskId: 't-1' }],
      [() => localVideoGateway.processVideo({ taskId: 't', source: 'asset:v', operation: 'mute' }), 'process_local_video', { payload: { taskId: 't', source: 'asset:v', operation: 'mute' } }],
      [() => localAudioGateway.analyzeAudio('asset:a'), 'analyze_local_audio', { source: 'asset:a' }],
    ];
    for (const [call, cmd, args] of cases) {
      // Only what is sent counts here: a null answer may fail its schema.
      host.on(cmd, () => null);
      await call().catch(() => undefined);
      expect(sent(cmd), cmd).toStrictEqual(args);
    }
    expect(localVideoGateway.cancelTask).toBe(localAudioGateway.cancelTask);
  });

  it('hands back host failures unchanged', async () => {
    host.on('process_local_audio', () => {
      throw 'MEDIA_TASK_CANCELLED';
    });
    await expect(localAudioGateway.processAudio({})).rejects.toMatchObject({ code: 'MEDIA_TASK_CANCELLED', message: 'MEDIA_TASK_CANCELLED' });
  });

  it('refuses an answer without its command\'s shape, naming the command', async () => {
    const probe = { duration: 5, width: 1280, height: 720, fps: 25, videoCodec: 'h264', audioCodec: null, formatName: 'mp4', byteSize: 10, hasAudio: false };
    host.on('probe_local_video', () => probe);
    await expect(localVideoGateway.probeVideo('asset:v')).resolves.toEqual(probe);
    host.on('probe_local_video', () => ({ ...probe, width: '1280' }));
    await expect(localVideoGateway.probeVideo('asset:v')).rejects.toMatchObject({ code: 'UNEXPECTED_ANSWER', message: expect.stringContaining('probe_local_video: unexpected answer at width') });
    host.on('process_local_audio', () => ({ taskId: 't', source: 'asset:a', mediaType: 'audio', metadata: { duration: 1 } }));
    await expect(localAudioGateway.processAudio({})).rejects.toMatchObject({ code: 'UNEXPECTED_ANSWER', message: expect.stringContaining('process_local_audio: unexpected answer at metadata') });
  });
});

function processorWith(answers: { video?: unknown; audio?: unknown; transform?: unknown } = {}) {
  const payloads: { kind: string; payload: Record<string, unknown> }[] = [];
  let n = 0;
  const processor = new MediaToolProcessor({
    splitGateway: { split: async () => [] },
    idGenerator: { next: () => `id-${++n}` },
    localImageCapability: {
      ...localImageCapability,
      transformLocalImage: async (payload) => {
        payloads.push({ kind: 'transform', payload: payload as Record<string, unknown> });
        return (answers.transform as { source: string }) ?? { source: 'asset:t' };
      },
    },
    localVideoCapability: {
      ...localVideoCapability,
      process: async (payload) => {
        payloads.push({ kind: 'video', payload: payload as Record<string, unknown> });
        return (answers.video as never) ?? { taskId: 'x', source: 'asset:out', mediaType: 'video', metadata: null };
      },
    },
    localAudioCapability: {
      ...localAudioCapability,
      process: async (payload) => {
        payloads.push({ kind: 'audio', payload: payload as Record<string, unknown> });
        return (answers.audio as never) ?? { taskId: 'x', source: 'asset:a', mediaType: 'audio', metadata: null };
      },
    },
  });
  return { processor, payloads };
}

describe('tool processor payloads', () => {
  it('builds each tool payload from its options', async () => {
    const { processor, payloads } = processorWith();
    const cases: [string, Record<string, unknown>, Record<string, unknown>][] = [
      ['rotate-image', { angle: '90', format: 'original' }, { source: 's', rotation: 90 }],
      ['flip-image', { direction: 'vertical', format: 'png' }, { source: 's', flipHorizontal: false, flipVertical: true, format: 'png' }],
      ['resize-image', { width: 1024, height: 0, preserveAspectRatio: 'false' }, { source: 's', width: 1024, preserveAspectRatio: false }],
      ['resize-image', { width: 10, height: 20, preserveAspectRatio: 'true' }, { source: 's', width: 10, height: 20, preserveAspectRatio: true }],
      ['compress-image', { maxDimension: 1600, quality: 88 }, { source: 's', maxDimension: 1600, quality: 88, format: 'jpg' }],
      ['convert-image', { quality: 90 }, { source: 's', format: 'webp', quality: 90 }],
      ['trim-video', { startSeconds: 1, endSeconds: '4.5', taskId: 'T' }, { taskId: 'T', source: 's', operation: 'trim', startSeconds: 1, endSeconds: 4.5 }],
      ['speed-video', { speed: 'x', taskId: 'T' }, { taskId: 'T', source: 's', operation: 'speed', speed: Number.NaN }],
      ['convert-video', { format: 'avi', taskId: 'T' }, { taskId: 'T', source: 's', operation: 'convert', format: 'mp4' }],
      ['crop-video', { cropX: 0, cropY: 2, cropWidth: 640, cropHeight: 360, taskId: 'T' }, { taskId: 'T', source: 's', operation: 'crop', cropX: 0, cropY: 2, cropWidth: 640, cropHeight: 360 }],
      ['concat-video', { sources: ['a', 'b'], taskId: 'T' }, { taskId: 'T', source: 's', operation: 'concat', sources: ['a', 'b'] }],
      ['mute-video', { taskId: 'T' }, { taskId: 'T', source: 's', operation: 'mute' }],
      ['fade-audio', { fadeInSeconds: 1, fadeOutSeconds: 2, taskId: 'T' }, { taskId: 'T', source: 's', operation: 'fade', fadeInSeconds: 1, fadeOutSeconds: 2 }],
      ['volume-audio', { volume: 1, taskId: 'T' }, { taskId: 'T', source: 's', operation: 'volume', volume: 1 }],
      ['normalize-audio', { taskId: 'T' }, { taskId: 'T', source: 's', operation: 'normalize' }],
      ['convert-audio', { format: 'flac', taskId: 'T' }, { taskId: 'T', source: 's', operation: 'convert', format: 'flac' }],
      ['concat-audio', { taskId: 'T' }, { taskId: 'T', source: 's', operation: 'concat', sources: [] }],
    ];
    for (const [tool, options, payload] of cases) {
      await processor.process(tool, 's', options);
      expect(payloads.at(-1)!.payload, tool).toStrictEqual(payload);
    }
    await expect(processor.process('blur', 's', {})).rejects.toThrow('不支持的工具类型');
  });

  it('takes a new task id per run without one, and answers a frame as an image', async () => {
    const { processor, payloads } = processorWith({ video: { taskId: 'x', source: 'asset:png', mediaType: 'image', metadata: null } });
    const result = await processor.process('extract-video-frame', 's', { timestampSeconds: 0 });
    await processor.process('extract-video-frame', 's', { timestampSeconds: 0 });
    expect(result).toStrictEqual({ outputImageUrl: 'asset:png' });
    expect(payloads.map((p) => p.payload.taskId)).toEqual(['id-1', 'id-2']);
    const audio = processorWith({ audio: { taskId: 'x', source: 'asset:a', mediaType: 'audio', metadata: { duration: 2 } } });
    expect(await audio.processor.process('trim-audio', 's', { startSeconds: 0, endSeconds: 1 })).toStrictEqual({
      outputAudioUrl: 'asset:a',
      audioMetadata: { duration: 2 },
    });
  });
});

describe('split and crop geometry', () => {
  it('splits pixels and caps line thickness', () => {
    expect(splitIntoSegments(100, 3)).toEqual([34, 33, 33]);
    expect(lineThicknessFromPercent(1024, 1024, 3, 3, 0.5)).toBe(5);
    expect(lineThicknessFromPercent(1024, 1024, 3, 3, 0)).toBe(0);
    expect(resolveMaxAllowedLineThickness(10, 10, 1, 3)).toBe(3);
    expect(resolveMaxAllowedLineThickness(10, 10, 1, 1)).toBe(Number.POSITIVE_INFINITY);
    const layout = splitLayout({ rows: 12, cols: 4, lineThicknessPercent: 0 }, { width: 1000, height: 800 });
    expect([layout.rows, layout.cols, layout.columns]).toEqual([8, 4, [250, 250, 250, 250]]);
  });

  it('crops in the page like the host', () => {
    expect(resolvePageCropRect(1000, 1000, { aspectRatio: '16:9' })).toEqual({ x: 0, y: 218.75, width: 1000, height: 562.5 });
    expect(resolvePageCropRect(100, 50, { aspectRatio: 'free', cropX: 90, cropY: 10, cropWidth: 50, cropHeight: 100 })).toEqual({ x: 90, y: 10, width: 10, height: 40 });
    expect(resolvePageCropRect(100, 50, { aspectRatio: 'free', cropX: 0, cropY: 0, cropWidth: 0, cropHeight: 10 })).toEqual({ x: 0, y: 0, width: 100, height: 50 });
  });

  it('makes the crop editor selection of a ratio in source pixels', () => {
    // 1600 x 900 shown at 800 x 450: 16:9 within 88 % of the width, centred.
    const rect = initialCropSelection(800, 450, 16 / 9);
    expect(toSourcePixels(rect, { width: 1600, height: 900 }, { width: 800, height: 450 })).toEqual({ cropX: 96, cropY: 54, cropWidth: 1408, cropHeight: 792 });
    expect(parseCustomRatio('3:2')).toBe(1.5);
    expect(parseCustomRatio('1.5')).toBe(1.5);
    expect(parseCustomRatio('a:b')).toBeUndefined();
  });
});

describe('annotations', () => {
  it('keeps only drawable shapes', () => {
    const shapes = parseAnnotations(
      JSON.stringify([
        { id: 'a', type: 'rect', x: 1, y: 2, width: -3, height: 4 },
        { id: 'b', type: 'pen', points: [1, 2] },
        { id: 'c', type: 'arrow', points: [1, 2, 3] },
        { type: 'rect', x: 1, y: 1, width: 1, height: 1 },
        { id: 'd', type: 'text', x: 0, y: 0, text: 'hi', fontSize: 4 },
        { id: 'e', type: 'ellipse', x: 0, y: Number.NaN, width: 1, height: 1 },
        { id: 'f', type: 'arrow', points: [0, 0, 5, 5], lineWidth: 0.2 },
      ]),
    );
    expect(shapes).toStrictEqual([
      { id: 'a', type: 'rect', x: 1, y: 2, width: 0, height: 4, stroke: '#ff4d4f', lineWidth: 3 },
      { id: 'd', type: 'text', x: 0, y: 0, text: 'hi', color: '#ffffff', fontSize: 10 },
      { id: 'f', type: 'arrow', points: [0, 0, 5, 5], stroke: '#ff4d4f', lineWidth: 1 },
    ]);
    expect(parseAnnotations('{not json')).toEqual([]);
    expect(parseAnnotations({ a: 1 })).toEqual([]);
    expect(parseAnnotations(serializeAnnotations(shapes))).toStrictEqual(shapes);
  });

  it('keeps 40 steps of undo and empties redo on a new change', () => {
    let history = startHistory([]);
    for (let i = 1; i <= 45; i++) history = recordChange(history, parseAnnotations([{ id: `s${i}`, type: 'rect', x: i, y: 0, width: 5, height: 5 }]));
    let steps = 0;
    while (history.undo.length > 0) {
      history = undoChange(history);
      steps++;
    }
    expect(steps).toBe(historyDepth);
    expect(history.current[0]!.id).toBe('s5');
    history = redoChange(redoChange(history));
    expect(history.current[0]!.id).toBe('s7');
    history = recordChange(history, []);
    expect(history.redo).toEqual([]);
  });

  it('drops strokes too small to keep and sizes styles from the image', () => {
    const style = { stroke: '#000', lineWidth: 2 };
    expect(shapeFromStroke('rect', { x: 5, y: 5 }, { x: 5, y: 5 }, [], style, 'r')).toBeNull();
    expect(shapeFromStroke('pen', { x: 0, y: 0 }, { x: 9, y: 9 }, [0, 0], style, 'p')).toBeNull();
    expect(shapeFromStroke('rect', { x: 10, y: 10 }, { x: 2, y: 4 }, [], style, 'r')).toMatchObject({ x: 2, y: 4, width: 8, height: 6 });
    expect(styleBase(1024, 768)).toBe(768);
    expect(styleBase(200, 100)).toBe(320);
    expect(lineWidthPx(768, 0.5)).toBe(4);
    expect(fontSizePx(768, 10)).toBe(77);
  });
});

describe('tool catalogue', () => {
  const node = (type: string, data: Record<string, unknown>) => ({ id: 'n', type, position: { x: 0, y: 0 }, data }) as unknown as ZezazeNode;

  it('offers the tools of a node in catalogue order', () => {
    expect(toolCatalogue).toHaveLength(21);
    expect(getToolsForNode(node('imageNode', {}))).toEqual([]);
    expect(getToolsForNode(node('exportTtsNode', { audioUrl: 'asset:a' })).map((d) => d.type)).toEqual([
      'trim-audio',
      'concat-audio',
      'normalize-audio',
      'fade-audio',
      'volume-audio',
      'convert-audio',
    ]);
    expect(getToolsForNode(node('uploadNode', { imageUrl: 'x' }))).toHaveLength(8);
    const trim = toolCatalogue.find((d) => d.type === 'trim-video')!;
    expect(trim.createInitialOptions(node('uploadVideoNode', { duration: 0.05 }))).toEqual({ startSeconds: 0, endSeconds: 0.1 });
    expect(trim.createInitialOptions(node('uploadVideoNode', {}))).toEqual({ startSeconds: 0, endSeconds: 5 });
  });
});
