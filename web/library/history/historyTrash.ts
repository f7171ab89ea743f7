// The trash of the history panel: its entries, paged by deletion time, and the
// restore (which says so when its record was no longer there), permanent delete
// and purge of them. A slice of the history store.
import { generationHistoryService, type GenerationRecord } from './historyService';

export interface HistoryTrashState {
  isTrashMode: boolean;
  deletedItems: GenerationRecord[];
  deletedCount: number;
  isLoadingTrash: boolean;
  hasMoreTrash: boolean;
  trashCursorDeletedAt: number | null;
  /** A text key the trash shows above its entries: a restore that found its record gone. */
  trashNotice: string | null;

  enterTrashMode: () => Promise<void>;
  exitTrashMode: () => void;
  loadDeletedItems: () => Promise<void>;
  restoreFromTrash: (id: string) => Promise<void>;
  permanentlyDeleteFromTrash: (id: string) => Promise<void>;
  purgeAllTrash: (beforeDays?: number) => Promise<number>;
}

type TrashPatch = Partial<HistoryTrashState>;
type SetTrash = (patch: TrashPatch | ((s: HistoryTrashState) => TrashPatch)) => void;

const emptyTrash = (): TrashPatch => ({ deletedItems: [], hasMoreTrash: true, trashCursorDeletedAt: null, trashNotice: null });

// The host answers a restore of a record no longer in the trash as done, so the record is looked for
// among the live ones of its creation time.
async function isLive(record: GenerationRecord): Promise<boolean> {
  const rows = await generationHistoryService.listHistory({ dateFrom: record.createdAt, dateTo: record.createdAt, limit: 200 });
  return rows.some((r) => r.id === record.id);
}

/** The trash slice; `pageSize` is the listing's page, which the trash shares. */
export function createTrashSlice(set: SetTrash, get: () => HistoryTrashState, pageSize: number): HistoryTrashState {
  const withoutEntry = (id: string) => (s: HistoryTrashState) => ({
    deletedItems: s.deletedItems.filter((i) => i.id !== id),
    deletedCount: Math.max(0, s.deletedCount - 1),
  });
  return {
    isTrashMode: false,
    deletedItems: [],
    deletedCount: 0,
    isLoadingTrash: false,
    hasMoreTrash: true,
    trashCursorDeletedAt: null,
    trashNotice: null,

    enterTrashMode: async () => {
      set({ isTrashMode: true, ...emptyTrash() });
      await get().loadDeletedItems();
    },
    exitTrashMode: () => set({ isTrashMode: false, ...emptyTrash(), deletedCount: 0, isLoadingTrash: false }),
    loadDeletedItems: async () => {
      if (get().isLoadingTrash) return;
      set({ isLoadingTrash: true });
      try {
        const page = await generationHistoryService.listDeleted(pageSize);
        set({
          deletedItems: page,
          deletedCount: page.length,
          hasMoreTrash: page.length >= pageSize,
          trashCursorDeletedAt: page.length ? (page[page.length - 1]!.deletedAt ?? null) : null,
        });
      } catch (error) {
        console.error('Failed to load deleted generations:', error);
      } finally {
        set({ isLoadingTrash: false });
      }
    },
    restoreFromTrash: async (id) => {
      const entry = get().deletedItems.find((i) => i.id === id);
      try {
        await generationHistoryService.restore(id);
        set(withoutEntry(id));
        const gone = entry !== undefined && !(await isLive(entry));
        set({ trashNotice: gone ? 'generationHistory.trash.notInTrash' : null });
      } catch (error) {
        console.error('Failed to restore from trash:', error);
      }
    },
    permanentlyDeleteFromTrash: async (id) => {
      try {
        await generationHistoryService.permanentlyDelete(id);
        set(withoutEntry(id));
      } catch (error) {
        console.error('Failed to permanently delete:', error);
      }
    },
    purgeAllTrash: async (beforeDays) => {
      try {
        const count = await generationHistoryService.purgeDeleted(beforeDays ?? null);
        set({ ...emptyTrash(), deletedCount: 0 });
        return count;
      } catch {
        // unreported: a failed purge reads as none purged
        return 0;
      }
    },
  };
}
