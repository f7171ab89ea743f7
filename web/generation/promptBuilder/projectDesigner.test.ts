// The prompt designer a project stored is restored as the project opens.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { placeholderDesignerJson, resetZezazeStore, useProjectStore } from '../../zezaze';
import { installFakeHost, type FakeHost } from '../../zezaze/test/fakeHost';
import { followProjectDesigner } from './projectDesigner';
import { usePromptBuilderStore } from './promptBuilderStore';

let host: FakeHost;
let stop: () => void;

beforeEach(() => {
  resetZezazeStore();
  host = installFakeHost();
  stop = followProjectDesigner();
});
afterEach(() => stop());

async function createEmpty(id: string) {
  await host.answer('upsert_project_record_v2', {
    projectId: id,
    name: id,
    createdAt: 1,
    updatedAt: 1,
    nodeCount: 0,
    viewportJson: '{}',
    historyJson: '',
    designerJson: '',
    color: '',
    decisionRecordsJson: '[]',
    operationReceiptsJson: '[]',
    nodes: [],
    edges: [],
  });
  return id;
}

describe('the project designer', () => {
  it('restores a stored designer document, and takes the old placeholder as the defaults', async () => {
    const projects = () => useProjectStore.getState();
    const id = await createEmpty('A');
    host.projects.get(id)!.designerJson = '{"activeDomain":"video","outputLang":"en"}';
    await projects().openProject(id);
    expect(usePromptBuilderStore.getState()).toMatchObject({ activeDomain: 'video', outputLang: 'en' });
    await projects().closeProject();
    host.projects.get(id)!.designerJson = placeholderDesignerJson;
    await projects().openProject(id);
    expect(usePromptBuilderStore.getState()).toMatchObject({ activeDomain: 'image', selections: { image: [], video: [], audio: [] } });
  });
});
