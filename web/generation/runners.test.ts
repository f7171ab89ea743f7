import { describe, expect, it } from 'vitest';

import { generationInputCollector } from './inputCollector';
import { createGenerationRunners, generationRunners } from './runners';
import { installTestHost } from '../test/host';
import { getImageHostStatus, outsideHostMessage, setApiKey } from '../shell/host';

const request = (providerId: string, payload: Record<string, unknown>, access: Record<string, unknown> = { providerApiKey: 'sk-1' }) => ({
  providerId,
  modelDisplayName: 'Model',
  payload: payload as never,
  ...access,
});

describe('generation runners', () => {
  it('registers the four runners in order and names an unknown one', () => {
    expect(generationRunners.list()).toEqual(['image', 'video', 'music', 'tts']);
    expect(() => generationRunners.get('3d')).toThrow('Generation runner "3d" is not registered.');
  });

  it.each([
    ['image', request('', { prompt: 'a' }), 'provider_required'],
    ['image', request('quorin', { prompt: 'a' }, { providerApiKey: '  ' }), 'api_key_required'],
    ['image', request('quorin', { prompt: '  ' }), 'prompt_required'],
    ['music', request('quorin', { prompt: '', style: '' }), 'prompt_or_style_required'],
  ])('refuses a %s submission before any command (%#)', async (runner, req, code) => {
    const host = installTestHost({ mode: 'window' });
    const availability = generationRunners.get(runner).checkAvailability(req);
    expect(availability).toMatchObject({ available: false, code });
    await expect(generationRunners.get(runner).submit(req)).rejects.toThrow();
    expect(host.calls).toEqual([]);
  });

  it('sends an official provider its credential and settings, without a key, under its prefix', async () => {
    const host = installTestHost({ mode: 'window' }).on('submit_generate_image_job', () => ' job-1 ');
    const receipt = await generationRunners
      .get('image')
      .submit(request('volcengine', { prompt: 'cat', model: 'doubao-seedream-5-0-260128', size: '2K', aspectRatio: 'auto', extraParams: { seed: 1 } }, { providerCredentialId: 'cred-9' }));
    expect(receipt).toMatchObject({ taskId: 'job-1', runnerId: 'image', providerId: 'volcengine', modelDisplayName: 'Model' });
    expect(host.commands()).toEqual(['submit_generate_image_job']);
    expect(host.calls[0]!.args.request).toEqual({
      prompt: 'cat',
      model: 'volcengine/doubao-seedream-5-0-260128',
      size: '2K',
      aspect_ratio: '1:1',
      extra_params: { seed: 1, __credential_id: 'cred-9', __provider_settings: {} },
    });
  });

  it('routes video by provider: official through the image command, the platform through its own', async () => {
    const host = installTestHost({ mode: 'window' })
      .on('set_api_key', () => null)
      .on('submit_generate_image_job', () => 'official')
      .on('submit_generate_video_job', () => 'platform');
    const payload = { prompt: 'p', model: 'grok-video-3', aspectRatio: '16:9', duration: 5, fps: 24, referenceImages: [], extraParams: { size: '720P' } };
    await generationRunners.get('video').submit(request('kling', { ...payload, model: 'kling/kling-v3' }, { providerCredentialId: 'c', providerSettings: { region: 'cn' } }));
    const platform = await generationRunners.get('video').submit(request('quorin', payload));
    expect(platform.taskId).toBe('platform');
    expect(host.commands()).toEqual(['submit_generate_image_job', 'set_api_key', 'submit_generate_video_job']);
    const official = host.calls[0]!.args.request as Record<string, unknown>;
    expect(official.model).toBe('kling/kling-v3');
    expect((official.extra_params as Record<string, unknown>).__provider_settings).toEqual({ region: 'cn' });
    expect(host.calls[1]!.args).toEqual({ provider: 'quorin', apiKey: 'sk-1' });
    expect(host.calls[2]!.args.request).toEqual({
      prompt: 'p',
      model: 'grok-video-3',
      size: '720P',
      aspect_ratio: '16:9',
      duration: '5',
      extra_params: { size: '720P', duration: 5, fps: 24 },
    });
  });

  it('accepts music with a style only and sends every member of the music document', async () => {
    const host = installTestHost({ mode: 'window' }).on('set_api_key', () => null).on('submit_generate_music_job', () => 'm1');
    await generationRunners.get('music').submit(request('quorin', { prompt: '', style: 'pop', model: 'suno-v4.5', mode: 'instrumental' }));
    expect(host.calls[1]!.args.request).toEqual({ prompt: '', style: 'pop', model: 'suno-v4.5', mode: 'instrumental', sample_rate: '', bitrate: '' });
  });

  it('fails blank job ids and shapeless snapshots with the command names, and outside the host', async () => {
    const host = installTestHost({ mode: 'window' }).on('set_api_key', () => null).on('submit_generate_tts_job', () => '  ').on('get_generate_tts_job', () => ({ state: 'x' }));
    await expect(generationRunners.get('tts').submit(request('quorin', { prompt: 'hi', model: 'm' }))).rejects.toThrow('submit_generate_tts_job returned invalid job id');
    await expect(generationRunners.get('tts').poll('j')).rejects.toThrow('get_generate_tts_job returned invalid payload');
    host.on('get_generate_image_job', () => ({ status: 'succeeded', result: ' ', cost: 0.2 }));
    const poll = await generationRunners.get('image').poll('j');
    expect(poll.output).toBeUndefined();
    expect(poll.status).toBe('succeeded');
    host.on('get_image_host_status', () => 'yes');
    await expect(getImageHostStatus()).rejects.toThrow('get_image_host_status returned invalid payload');
  });

  it('sends the polls of one task as one round, each job keeping its own answer or error', async () => {
    const host = installTestHost({ mode: 'window' })
      .on('get_generate_image_job', ({ jobId }) => ({ job_id: jobId, status: 'running' }))
      .on('get_generate_video_job', () => {
        throw 'Failed to poll video status: refused';
      })
      .on('get_generate_music_job', () => ({ state: 'x' }))
      .on('get_generate_tts_job', () => ({ status: 'succeeded', result: 'https://cdn/a.mp3' }));
    const polls = [
      generationRunners.get('image').poll('i1'),
      generationRunners.get('video').poll('v1'),
      generationRunners.get('music').poll('m1'),
      generationRunners.get('tts').poll('t1'),
      generationRunners.get('image').poll('i2'),
    ].map((p) => p.then((r) => r.raw, (e: unknown) => `rejected: ${e instanceof Error ? e.message : String(e)}`));
    expect(await Promise.all(polls)).toEqual([
      { job_id: 'i1', status: 'running' },
      'rejected: Failed to poll video status: refused',
      'rejected: get_generate_music_job returned invalid payload',
      { status: 'succeeded', result: 'https://cdn/a.mp3' },
      { job_id: 'i2', status: 'running' },
    ]);
    expect(host.callsOf('get_generation_jobs').map((c) => c.polls)).toEqual([
      [
        { kind: 'image', jobId: 'i1' },
        { kind: 'video', jobId: 'v1' },
        { kind: 'music', jobId: 'm1' },
        { kind: 'tts', jobId: 't1' },
        { kind: 'image', jobId: 'i2' },
      ],
    ]);

    // A round the host refuses as a whole fails each of its polls; the next round is sent afresh.
    host.on('get_generation_jobs', () => {
      throw 'the host is gone';
    });
    const refused = [generationRunners.get('image').poll('i1'), generationRunners.get('tts').poll('t1')].map((p) => p.catch((e: unknown) => String(e)));
    expect(await Promise.all(refused)).toEqual(['the host is gone', 'the host is gone']);
    host.on('get_generation_jobs', ({ polls }) => (polls as { jobId: string }[]).map(({ jobId }) => ({ jobId: `${jobId}-other`, snapshot: { status: 'running' } })));
    await expect(generationRunners.get('image').poll('i3')).rejects.toThrow('get_generate_image_job returned invalid payload');
  });

  it('refuses blob references before sending the job', async () => {
    const host = installTestHost({ mode: 'window' }).on('set_api_key', () => null);
    const runners = createGenerationRunners();
    await expect(runners.get('image').submit(request('quorin', { prompt: 'a', model: 'm', referenceImages: ['blob:http://x/1'] }))).rejects.toThrow(/blob:/);
    expect(host.commands()).toEqual(['set_api_key']);
  });

  it('says the page is outside the desktop host', async () => {
    installTestHost({ insideHost: false });
    await expect(setApiKey('quorin', 'k')).rejects.toThrow(outsideHostMessage);
  });
});

describe('input collector', () => {
  const nodes = [
    { id: 'img', type: 'imageNode', data: { imageUrl: 'asset:a' } },
    { id: 'up', type: 'uploadNode', data: { imageUrl: 'asset:b', videoUrl: 'asset:v' } },
    { id: 'txt', type: 'textAnnotationNode', data: { imageUrl: 'asset:ignored' } },
    { id: 'vid', type: 'videoGenNode', data: {} },
  ];
  it('sorts a video node images by relation, without repeats', () => {
    const edges = [
      { source: 'img', target: 'vid' },
      { source: 'up', target: 'vid', data: { relations: [{ role: 'image-to-video-first-frame' }, { role: 'image-to-video-reference' }] } },
      { source: 'txt', target: 'vid' },
      { source: 'img', target: 'vid', data: { relations: [{ role: 'style' }] } },
    ];
    expect(generationInputCollector.collectVideoImageInputs('vid', nodes, edges)).toEqual({
      firstFrameImages: ['asset:b'],
      lastFrameImages: [],
      referenceImages: ['asset:a', 'asset:b'],
    });
    expect(generationInputCollector.collectInputVideos('vid', nodes, edges)).toEqual(['asset:v']);
    expect(generationInputCollector.collectInputImages('vid', nodes, [...edges, { source: 'img', target: 'vid' }])).toEqual(['asset:a', 'asset:b']);
  });

  it('answers from the edge list it is given, not from one asked before', () => {
    const edges = [
      { source: 'img', target: 'vid' },
      { source: 'up', target: 'vid' },
      { source: 'img', target: 'up' },
    ];
    expect(generationInputCollector.collectInputImages('vid', nodes, edges)).toEqual(['asset:a', 'asset:b']);
    expect(generationInputCollector.collectInputImages('up', nodes, edges)).toEqual(['asset:a']);
    expect(generationInputCollector.collectInputImages('vid', nodes, edges.slice(1))).toEqual(['asset:b']);
    expect(generationInputCollector.collectInputImages('img', nodes, edges)).toEqual([]);
  });

  it('answers from the node list it is given, whether its nodes kept their places or not', () => {
    const edges = [{ source: 'img', target: 'vid' }];
    const withImage = (imageUrl: string) => nodes.map((n) => (n.id === 'img' ? { ...n, data: { imageUrl } } : n));
    const lists = [
      ['a typed change', withImage('asset:new'), ['asset:new']],
      ['the source moved to the end', [...nodes.filter((n) => n.id !== 'img'), nodes[0]!], ['asset:a']],
      ['the source gone', nodes.slice(1), []],
      ['the source back', nodes, ['asset:a']],
      ['nothing at the edge', [], []],
    ] as const;
    for (const [name, list, images] of lists) expect(generationInputCollector.collectInputImages('vid', [...list], edges), name).toEqual(images);
  });
});
