// The prompt designer a project stored is restored as the project opens.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { placeholderDesignerJson, resetZezazeStore, useProjectStore } from '../../zezaze';
import { installFakeHost, type FakeHost } from '../../zezaze/test/fakeHost';
import { followProjectDesigner } from './projectDesigner';
import { usePromptBuilderStore } from './promptBuilderStore';

let host: FakeHost;
let stop: () => void;

beforeEach(() => {
  vi.useFakeTimers();
  resetZezazeStore();
  host = installFakeHost();
  stop = followProjectDesigner();
});
afterEach(() => {
  stop();
  vi.useRealTimers();
});

describe('the project designer', () => {
  it('restores a stored designer document, and takes the old placeholder as the defaults', async () => {
    const projects = () => useProjectStore.getState();
    const id = await projects().createProject('A');
    await vi.advanceTimersByTimeAsync(3_000);
    await projects().closeProject();
    host.projects.get(id)!.designerJson = '{"activeDomain":"video","outputLang":"en"}';
    await projects().openProject(id);
    expect(usePromptBuilderStore.getState()).toMatchObject({ activeDomain: 'video', outputLang: 'en' });
    await projects().closeProject();
    host.projects.get(id)!.designerJson = placeholderDesignerJson;
    await projects().openProject(id);
    expect(usePromptBuilderStore.getState()).toMatchObject({ activeDomain: 'image', selections: { image: [], video: [], audio: [] } });
  });
});
