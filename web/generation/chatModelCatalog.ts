// Stand-in for the chat-model catalogue until the generation feature lands: the
// refresh the shell calls, with its rule that a call during a refresh is
// remembered and the last remembered reason runs once afterwards.
import { create } from 'zustand';

interface ChatModelCatalogState {
  refreshing: boolean;
  lastReason: string | null;
  error: string | null;
  refresh: (reason: string) => Promise<void>;
}

let pendingReason: string | null = null;

export const useChatModelCatalogStore = create<ChatModelCatalogState>()((set, get) => ({
  refreshing: false,
  lastReason: null,
  error: null,
  refresh: async (reason) => {
    if (get().refreshing) {
      pendingReason = reason;
      return;
    }
    set({ refreshing: true, lastReason: reason, error: null });
    set({ refreshing: false });
    const next = pendingReason;
    pendingReason = null;
    if (next) await get().refresh(next);
  },
}));
