// The real canvas store handed to the generation nodes as the canvas does,
// with the provider access a test gives.
import {
  catalogue,
  collectPromptSlots,
  colorLabels,
  extensionOf,
  fileNameOf,
  folderOf,
  getDefinition,
  nodeTitle,
  nodeTypes,
  readDataUrl,
  resetZezazeStore,
  useZezazeStore,
  zezazeEventBus,
} from '../../zezaze';
import { setGenerationCanvas } from '../frame/canvas';
import type { ProviderAccessEntry } from '../submission/flow';
import { defaultStoryboardSettings } from '../storyboard/submitStoryboard';

export function installGenerationCanvas(access: Record<string, ProviderAccessEntry> = { quorin: { apiKey: 'sk-test' } }) {
  resetZezazeStore();
  setGenerationCanvas({
    catalogue,
    colorLabels,
    getDefinition,
    nodeTitle,
    nodeTypes,
    useZezazeStore,
    zezazeEventBus,
    extensionOf,
    fileNameOf,
    folderOf,
    readDataUrl,
    collectPromptSlots,
    providerAccess: (id) => access[id] ?? {},
    storyboardSettings: () => defaultStoryboardSettings,
    fileNameAsTitle: () => true,
  });
  return useZezazeStore;
}
