// The list of connected images a frame of the storyboard split node is
// replaced from, opened at the pointer over the page; a press outside the node
// and the list closes it.
import { useEffect, useRef, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';

import { useZezazeStore } from '../../zezaze';
import { connectedInputImages } from '../storyboardSplit';

export interface FramePickerPlace {
  frameId: string;
  x: number;
  y: number;
}

export function FrameImagePicker({ id, place, nodeRoot, onClose }: { id: string; place: FramePickerPlace; nodeRoot: RefObject<HTMLDivElement | null>; onClose: () => void }) {
  const { t } = useTranslation();
  const panel = useRef<HTMLDivElement>(null);
  // The list follows the canvas while open.
  const nodes = useZezazeStore((s) => s.nodes);
  const edges = useZezazeStore((s) => s.edges);
  const inputs = connectedInputImages(id, nodes, edges);
  useEffect(() => {
    const press = (event: PointerEvent) => {
      const target = event.target as Node;
      if (!nodeRoot.current?.contains(target) && !panel.current?.contains(target)) onClose();
    };
    window.addEventListener('pointerdown', press, true);
    return () => window.removeEventListener('pointerdown', press, true);
  }, [nodeRoot, onClose]);
  return createPortal(
    <div ref={panel} className="storyboard-picker" style={{ left: place.x, top: place.y }} data-testid="storyboard-picker">
      {inputs.length > 0 ? (
        inputs.map((image, index) => (
          <button
            key={image.imageUrl}
            type="button"
            onClick={() => {
              useZezazeStore.getState().updateStoryboardFrame(id, place.frameId, image);
              onClose();
            }}
          >
            {t('node.storyboard.imageLabel', { index: index + 1 })}
          </button>
        ))
      ) : (
        <span>{t('node.storyboard.noInputImages')}</span>
      )}
    </div>,
    document.body,
  );
}
