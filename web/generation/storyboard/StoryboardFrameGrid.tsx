// The frames of the storyboard grid node: one text per frame with reference
// tokens for the connected images, a frame fed by a shot slot showing that
// shot's text instead, and each labelled by its number or its source shot.
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';

import type { NodeData, ZezazeEdge, ZezazeNode } from '../../zezaze';
import { resolveImageDisplayUrl } from '../../media';
import { ReferencePromptEditor, type ReferenceItem } from '../submission/ReferencePromptEditor';
import { frameReferenceIndex, framesOf, type StoryboardFrame } from './layout';
import { resolveShotTextOverrides, sourceShotNumbers } from './shots';

interface FrameGridProps {
  id: string;
  data: NodeData;
  nodes: ZezazeNode[];
  edges: ZezazeEdge[];
  rows: number;
  cols: number;
  cells: { cellWidth: number; cellHeight: number };
  images: string[];
  /** How many reference images the model takes, the grid guide among them; 0 when it says nothing. */
  maxReferenceImages: number;
  onFrames: (frames: StoryboardFrame[]) => void;
  onSubmitShortcut: () => void;
}

export function StoryboardFrameGrid({ id, data, nodes, edges, rows, cols, cells, images, maxReferenceImages, onFrames, onSubmitShortcut }: FrameGridProps) {
  const { t } = useTranslation();
  const frames = framesOf(data);
  const overrides = useMemo(() => {
    const self = nodes.find((n) => n.id === id);
    return self ? resolveShotTextOverrides(self, nodes, edges, framesOf(self.data)) : new Map<string, { text: string }>();
  }, [id, nodes, edges]);
  const sourceShots = useMemo(() => sourceShotNumbers(data, nodes), [data, nodes]);
  const max = maxReferenceImages > 0 ? maxReferenceImages - 1 : undefined;
  const items: ReferenceItem[] = images.map((url, i) => ({
    kind: 'image',
    number: i + 1,
    label: t('node.storyboardGen.imageLabel', { index: i + 1 }),
    previewUrl: resolveImageDisplayUrl(url),
    disabled: max !== undefined && i >= max,
  }));
  const setFrame = (frame: StoryboardFrame, description: string) => {
    const referenceIndex = frameReferenceIndex(description, images.length);
    if (frame.description === description && frame.referenceIndex === referenceIndex) return;
    onFrames(frames.map((f) => (f.id === frame.id ? { ...f, description, referenceIndex } : f)));
  };
  return (
    <div className="vz-storyboard__grid" style={{ gridTemplateColumns: `repeat(${cols}, ${cells.cellWidth}px)` }} data-testid="storyboard-grid">
      {frames.slice(0, rows * cols).map((frame, i) => {
        const external = overrides.get(frame.id);
        return (
          <div key={frame.id || i} className="vz-storyboard__cell" style={{ height: cells.cellHeight }} data-testid="storyboard-frame">
            <span className="vz-storyboard__label">{data.workbenchSourceBinding ? t('node.storyboardGen.sourceShot', { shot: sourceShots[i] ?? i + 1 }) : i + 1}</span>
            {external ? (
              <div className="vz-storyboard__external">{external.text}</div>
            ) : (
              <ReferencePromptEditor
                value={frame.description}
                onChange={(description) => setFrame(frame, description)}
                items={items}
                placeholder={t('node.storyboardGen.framePlaceholder', { index: String(i + 1).padStart(2, '0') })}
                onSubmitShortcut={onSubmitShortcut}
              />
            )}
          </div>
        );
      })}
    </div>
  );
}
