// The prompt designer document a project stores: the prompt builder takes it
// as the project opens. The old placeholder and unknown domains mean defaults.
import { placeholderDesignerJson, zezazeEventBus } from '../../zezaze';
import { defaultPromptBuilderState, usePromptBuilderStore } from './promptBuilderStore';

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** A stored designer document as the prompt builder can take it. */
function designerState(text: string): unknown {
  if (text === placeholderDesignerJson) return defaultPromptBuilderState();
  const parsed = JSON.parse(text) as unknown;
  if (isRecord(parsed) && !['image', 'video', 'audio'].includes(parsed.activeDomain as string)) {
    const { activeDomain: _dropped, ...rest } = parsed;
    return rest;
  }
  return parsed;
}

export function restoreProjectDesigner(text: string): void {
  const builder = usePromptBuilderStore.getState();
  try {
    builder.restorePersistState(designerState(text));
  } catch {
    // an unreadable designer starts fresh
    builder.restorePersistState(defaultPromptBuilderState());
  }
}

/** Restores the designer of each project that opens with one; answers the unsubscribe. */
export function followProjectDesigner(): () => void {
  return zezazeEventBus.subscribe('project/designer-opened', ({ designerJson }) => restoreProjectDesigner(designerJson));
}
