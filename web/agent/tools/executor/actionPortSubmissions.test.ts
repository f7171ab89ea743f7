// The action port's own submissions and hand-off export, as the app builds it
// (no parts given): request documents reach the host's generation commands
// through the real runners with the settings' key, and the package through the
// host's export command.
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { useSettingsStore } from '../../../settingsStore';
import { createNode, resetZezazeStore, useProjectStore, useZezazeStore } from '../../../zezaze';
import { createZezazeActionPort } from './actionPort';
import { submit_agent_generation_task } from '../../runtime/media/mediaSubmit';
import { installTestHost } from '../../../test/host';

type Data = Record<string, unknown>;

beforeEach(() => {
  vi.stubGlobal('__VZ_HOST__', { mode: 'window' });
  resetZezazeStore();
  useProjectStore.setState({ currentProjectId: 'p', currentProject: { id: 'p', name: 'Film' } as never });
  useSettingsStore.setState({ apiKeys: { quorin: [{ id: 'k', name: '', key: ' sk-agent ' }] }, activeApiKeyId: { quorin: 'k' } });
});

describe('default media submissions', () => {
  it.each<[string, 'submitImage' | 'submitVideo' | 'submitMusic' | 'submitTts', Data, string, Data]>([
    [
      'image',
      'submitImage',
      { prompt: 'cat', model: 'gpt-image-1', size: '1024x1024', aspect_ratio: '1:1', extra_params: { seed: 3 } },
      'submit_generate_image_job',
      { prompt: 'cat', model: 'gpt-image-1', size: '1024x1024', aspect_ratio: '1:1', extra_params: { seed: 3 } },
    ],
    [
      'video: duration as a number, size among the extra parameters',
      'submitVideo',
      { prompt: 'run', model: 'grok-video-3', size: '720P', aspect_ratio: '16:9', duration: '5', extra_params: {} },
      'submit_generate_video_job',
      { prompt: 'run', model: 'grok-video-3', size: '720P', aspect_ratio: '16:9', duration: '5', extra_params: { size: '720P', duration: 5 } },
    ],
    [
      'music',
      'submitMusic',
      { prompt: 'la', style: 'pop', model: 'suno-v4.5', mode: 'song', sample_rate: '44100', bitrate: '320' },
      'submit_generate_music_job',
      { prompt: 'la', style: 'pop', model: 'suno-v4.5', mode: 'song', sample_rate: '44100', bitrate: '320' },
    ],
    [
      'speech',
      'submitTts',
      { prompt: 'hi', model: 'speech-2.6', mode: 'dialogue', voice_id: 'v1', voice2_id: 'v2', speed: '1.2' },
      'submit_generate_tts_job',
      { prompt: 'hi', model: 'speech-2.6', mode: 'dialogue', voice_id: 'v1', voice2_id: 'v2', speed: '1.2' },
    ],
  ])('%s goes to the host as the agent with the settings key', async (_name, method, request, command, sent) => {
    const host = installTestHost({ insideHost: false }).on('set_api_key', () => null).on(command, () => ' task-1 ');
    const port = createZezazeActionPort();
    await expect(port[method](request, 'quorin')).resolves.toBe('task-1');
    expect(host.callsOf('set_api_key')).toEqual([{ provider: 'quorin', apiKey: 'sk-agent' }]);
    expect(host.callsOf(command)[0]!.request).toMatchObject(sent);
  });

  it.each<[string, Data]>([
    ['a blank key entry', { apiKeys: { quorin: [{ id: 'k', name: '', key: '  ' }] }, activeApiKeyId: { quorin: 'k' } }],
    ['no entry at all', { apiKeys: {}, activeApiKeyId: {} }],
    ['an official provider without its stored credential', { apiKeys: { volcengine: [{ id: 'v', name: '', key: '' }] }, activeApiKeyId: {} }],
  ])('refuses %s before any command', async (_name, settings) => {
    useSettingsStore.setState(settings as never);
    const host = installTestHost({ insideHost: false });
    const provider = 'volcengine' in (settings.apiKeys as Data) ? 'volcengine' : 'quorin';
    await expect(createZezazeActionPort().submitImage({ prompt: 'cat', model: 'm' }, provider)).rejects.toThrow(`provider-access-not-configured:${provider}`);
    // the host refuses any command the test gives no handler for
    expect(host.callsOf('submit_generate_image_job')).toEqual([]);
  });

  it('refuses a blank task id from the runner', async () => {
    const runner = { submit: async () => ({ taskId: '  ' }) };
    await expect(submit_agent_generation_task({ runnerId: 'image', providerId: 'quorin', payload: {} }, { runner })).rejects.toThrow('invalid-provider-job-id');
  });
});

describe('default hand-off export', () => {
  it('writes the package through the host and keeps its receipt without the folder', async () => {
    const revision = { id: 'r1', title: 'Delivery', status: 'approved', sections: [], references: [], sourceBindings: [], createdAt: 0, updatedAt: 0 };
    const doc = { ...createNode('creativeScriptNode', { x: 0, y: 0 }, { activeRevisionId: 'r1', revisions: [revision] }), id: 'd' };
    useZezazeStore.getState().setZezazeData([doc], []);
    const host = installTestHost({ insideHost: false }).on('export_handoff_package', () => ({
      directory: '/picked/Film-handoff',
      manifestPath: '/picked/Film-handoff/handoff-manifest.json',
      markdownPath: '/picked/Film-handoff/handoff.md',
      copiedAssetCount: 0,
      missingAssetCount: 0,
      assets: [],
    }));
    const receipt = await createZezazeActionPort({ now: () => 7 }).exportHandoffPackage('p', 'd', 'r1', '/picked');
    const sent = host.callsOf('export_handoff_package')[0]!.request as Data;
    expect(sent).toMatchObject({ outputDirectory: '/picked', packageName: 'Film-handoff', assets: [] });
    expect(JSON.parse(String(sent.manifestJson)).document).toMatchObject({ nodeId: 'd', revisionId: 'r1' });
    expect(receipt).toEqual({ schemaVersion: 1, packageName: 'Film-handoff', copiedAssetCount: 0, missingAssetCount: 0, exportedAt: 7 });
    expect(useZezazeStore.getState().nodes[0]!.data.lastHandoffExport).toEqual(receipt);
  });
});
