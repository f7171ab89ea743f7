// What the features plug into the canvas view, as the one record it takes:
// the card table, the settings it follows, the media tools a node offers, the
// missing-key banner and the features' editors over the canvas; and the media
// tools' split to the storyboard guide of the generation cards.
import { generationProviderIds, setStoryboardSplitTool } from '../../generation';
import { SaveToAssetHost } from '../../library';
import { countConfiguredApiKeys, useSettingsStore } from '../../settingsStore';
import { MissingApiKeyPrompt } from '../../shell/ui/MissingApiKeyPrompt';
import { Director3dEditorHost, getToolsForNode, mediaToolProcessor, MediaToolType, ToolDialog } from '../../tools';
import type { CanvasParts } from '../../zezaze';
import { nodeCards } from './nodeCards';

/** Along the canvas's top while no generation provider has a key. */
function MissingKeyBanner() {
  const apiKeys = useSettingsStore((s) => s.apiKeys);
  const settingsReady = useSettingsStore((s) => s.isHydrated);
  if (!settingsReady || countConfiguredApiKeys(apiKeys, generationProviderIds) !== 0) return null;
  return (
    <div className="pointer-events-none absolute inset-x-0 top-3 z-[70] flex justify-center px-4">
      <div className="pointer-events-auto w-full max-w-[680px]" data-canvas-cover>
        <MissingApiKeyPrompt />
      </div>
    </div>
  );
}

function CanvasEditors() {
  return (
    <>
      <ToolDialog />
      <Director3dEditorHost />
      <SaveToAssetHost />
    </>
  );
}

setStoryboardSplitTool((source, options) => mediaToolProcessor.process(MediaToolType.splitStoryboard, source, options));

export const canvasParts: CanvasParts = {
  cards: nodeCards,
  settings: {
    useSelectionColor: () => useSettingsStore((s) => s.nodeSelectionColor),
    useEdgeRoutingMode: () => useSettingsStore((s) => s.zezazeEdgeRoutingMode),
    useDownloadFolders: () => useSettingsStore((s) => s.downloadPresetPaths),
    snapsToGrid: () => useSettingsStore.getState().snapNodesToGridOnDragEnd,
  },
  toolsForNode: getToolsForNode,
  Banner: MissingKeyBanner,
  Editors: CanvasEditors,
};
