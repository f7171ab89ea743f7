// Which projects' last save failed, with the host's text, until a later save
// of the project succeeds. The title bar shows it while the project is open,
// so work that is not stored never goes unseen.
import { create } from 'zustand';

interface SaveStatusState {
  failed: Record<string, string>;
}

export const useSaveStatusStore = create<SaveStatusState>(() => ({ failed: {} }));

export function noteSaveFailed(projectId: string, error: unknown): void {
  const message = error instanceof Error ? error.message : String(error);
  useSaveStatusStore.setState((s) => ({ failed: { ...s.failed, [projectId]: message } }));
}

export function noteSaveStored(projectId: string): void {
  if (!(projectId in useSaveStatusStore.getState().failed)) return;
  useSaveStatusStore.setState((s) => {
    const { [projectId]: _gone, ...rest } = s.failed;
    return { failed: rest };
  });
}

export function resetSaveStatus(): void {
  useSaveStatusStore.setState({ failed: {} });
}
