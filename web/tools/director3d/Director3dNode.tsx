// The 3D director node on the canvas: its editable title and "Edit Scene"
// button, and a body that shows the picture taken when the editor last
// closed, else a live preview of the actors drawn as the editor draws them,
// else the hint to add a character.
import { Handle, NodeResizer, Position } from '@xyflow/react';
import { Box } from 'lucide-react';
import { memo, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';

import { colorLabels, nodeTitle, useZezazeStore, zezazeEventBus, type ZezazeNode, type NodeCardProps } from '../../zezaze';
import { cx } from '../../shell/ui';
import type { PreviewHandle } from './render/previewRenderer';
import { readActors, type Director3dActor } from './scene';
import './director3d.css';

export const director3dMinSize = { width: 240, height: 180 };

/** `paused` while the editor covers the node: its every change would be drawn unseen; the preview catches up after. */
function LivePreview({ actors, paused }: { actors: readonly Director3dActor[]; paused: boolean }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const handle = useRef<PreviewHandle | null>(null);
  const latest = useRef(actors);
  latest.current = actors;

  useEffect(() => {
    const target = canvas.current;
    if (!target) return;
    let live = true;
    let observer: ResizeObserver | undefined;
    void import('./render/previewRenderer')
      .then(({ createPreview }) => createPreview(target))
      .then((made) => {
        if (!live) return made.dispose();
        handle.current = made;
        made.setSize(target.clientWidth, target.clientHeight);
        made.setActors(latest.current);
        observer = new ResizeObserver(() => made.setSize(target.clientWidth, target.clientHeight));
        observer.observe(target);
      })
      .catch((error: unknown) => console.warn('[Director3dNode] preview unavailable:', error));
    return () => {
      live = false;
      observer?.disconnect();
      handle.current?.dispose();
      handle.current = null;
    };
  }, []);

  useEffect(() => {
    if (!paused) handle.current?.setActors(actors);
  }, [actors, paused]);

  return <canvas ref={canvas} className="director3d-node__preview nodrag nowheel" data-testid="director3d-node-preview" />;
}

export const Director3dNode = memo(function Director3dNode({ id, type, data, selected }: NodeCardProps<'director3dNode'>) {
  const { t } = useTranslation();
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState('');
  const stored = data.actors;
  const actors = useMemo(() => readActors({ actors: stored }), [stored]);
  const edited = useZezazeStore((s) => s.activeDirector3dEditor?.nodeId === id);
  const snapshot = typeof data.previewSnapshot === 'string' && data.previewSnapshot ? data.previewSnapshot : '';
  const title = nodeTitle(type, data);
  const label = typeof data.colorLabel === 'string' ? colorLabels[data.colorLabel as keyof typeof colorLabels] : undefined;

  const finish = (keep: boolean) => {
    const name = draft.trim();
    if (keep && name && name !== title) useZezazeStore.getState().updateNodeData(id, { displayName: name });
    setEditing(false);
  };
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') finish(true);
    if (event.key === 'Escape') finish(false);
  };

  return (
    <div className={cx('zezaze-card director3d-node', selected && 'node-shadow-selected')} data-testid="zezaze-node" data-node-type={type} style={{ borderColor: label?.hex }}>
      <NodeResizer isVisible={!!selected} minWidth={director3dMinSize.width} minHeight={director3dMinSize.height} />
      <div className="director3d-node__header">
        <Box size={14} />
        {editing ? (
          <input autoFocus className="director3d-node__title-input nodrag" value={draft} onChange={(e) => setDraft(e.target.value)} onKeyDown={onKey} onBlur={() => finish(true)} />
        ) : (
          <span
            className="truncate flex-1"
            data-cut-tooltip={title}
            data-testid="director3d-node-title"
            onDoubleClick={() => {
              setDraft(title);
              setEditing(true);
            }}
          >
            {title}
          </span>
        )}
        <button
          type="button"
          className="director3d-node__edit nodrag"
          data-testid="director3d-edit"
          onClick={(event) => {
            event.stopPropagation();
            zezazeEventBus.publish('director3d-editor/open', { nodeId: id });
          }}
        >
          {t('zezaze.director3d.edit')}
        </button>
      </div>
      <div className="director3d-node__body">
        {snapshot ? (
          <img className="director3d-node__snapshot" src={snapshot} alt="" draggable={false} data-testid="director3d-node-snapshot" />
        ) : actors.length > 0 ? (
          <LivePreview actors={actors} paused={edited} />
        ) : (
          <div className="director3d-node__empty" data-testid="director3d-node-empty">
            {t('zezaze.director3d.noCharacter')}
          </div>
        )}
      </div>
      <Handle type="source" id="source" position={Position.Right} />
    </div>
  );
});
