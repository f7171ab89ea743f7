// Reordering the frames of the storyboard split node by dragging: a press on a
// frame's picture starts it, the frame under the pointer is the target, and the
// drag ends wherever the pointer is released; the page shows the grabbing
// cursor meanwhile.
import { useEffect, useRef, useState } from 'react';

import { useZezazeStore } from '../../zezaze';

export function useFrameDrag(id: string) {
  const [drag, setDrag] = useState<{ dragged: string; target?: string } | null>(null);
  const dragging = drag !== null;
  const dragRef = useRef(drag);
  dragRef.current = drag;
  useEffect(() => {
    if (!dragging) return;
    const body = document.body.style;
    const before = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = 'grabbing';
    body.userSelect = 'none';
    const end = () => {
      const current = dragRef.current;
      if (current?.target && current.target !== current.dragged) useZezazeStore.getState().reorderStoryboardFrame(id, current.dragged, current.target);
      setDrag(null);
    };
    window.addEventListener('pointerup', end);
    window.addEventListener('pointercancel', end);
    return () => {
      window.removeEventListener('pointerup', end);
      window.removeEventListener('pointercancel', end);
      body.cursor = before.cursor;
      body.userSelect = before.userSelect;
    };
  }, [dragging]);

  return {
    isDragged: (frameId: string) => drag?.dragged === frameId,
    isDropTarget: (frameId: string) => !!drag && drag.target === frameId && drag.dragged !== frameId,
    start: (frameId: string) => setDrag({ dragged: frameId }),
    hover: (frameId: string) => setDrag((d) => (d ? { ...d, target: frameId } : d)),
  };
}
