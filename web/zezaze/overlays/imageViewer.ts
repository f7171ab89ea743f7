// The full-screen image viewer's store: opened from node media (a double click
// on a node's image), closed when a project opens or closes.
import { create } from 'zustand';

interface ImageViewerState {
  isOpen: boolean;
  currentImageUrl: string | null;
  imageList: string[];
  currentIndex: number;
  openImageViewer: (url: string, list?: string[]) => void;
  closeImageViewer: () => void;
  navigateImageViewer: (direction: 'prev' | 'next') => void;
}

export const useImageViewerStore = create<ImageViewerState>()((set, get) => ({
  isOpen: false,
  currentImageUrl: null,
  imageList: [],
  currentIndex: 0,
  openImageViewer: (url, list = [url]) => {
    const index = Math.max(0, list.indexOf(url));
    set({ isOpen: true, currentImageUrl: url, imageList: list, currentIndex: index });
  },
  closeImageViewer: () => set({ isOpen: false, currentImageUrl: null, imageList: [], currentIndex: 0 }),
  navigateImageViewer: (direction) => {
    const { imageList, currentIndex } = get();
    const next = direction === 'prev' ? Math.max(0, currentIndex - 1) : Math.min(imageList.length - 1, currentIndex + 1);
    if (next < 0 || next === currentIndex) return;
    set({ currentIndex: next, currentImageUrl: imageList[next] ?? null });
  },
}));

/** The viewer's list: the distinct non-blank entries, the source first when the list lacks it. */
export function viewerList(source: string, list: readonly string[] | undefined): string[] {
  const distinct = [...new Set((list ?? []).map((u) => u.trim()).filter(Boolean))];
  return distinct.includes(source) ? distinct : [source, ...distinct];
}

/** Opens the viewer on a node's image; a blank source opens nothing. */
export function openNodeImageViewer(source: string, list?: readonly string[]): void {
  const shown = source.trim();
  if (!shown) return;
  useImageViewerStore.getState().openImageViewer(shown, viewerList(shown, list));
}
