// A plain edge into a note: a thin dashed line, and while selected a button
// that removes it.
import { BaseEdge, EdgeLabelRenderer, type EdgeProps } from '@xyflow/react';
import { memo } from 'react';

import type { ZezazeEdge } from '../model/types';
import { useZezazeStore } from '../store/zezazeStore';
import { EdgeEnds, labelLayer } from './DisconnectableEdge';
import { useRoutedPath } from './useRoutedPath';

const annotationStroke = 'rgb(var(--text-muted-rgb) / 0.5)';
/** The button's own label (the string tables have no key for it). */
export const disconnectAnnotationLabel = '断开连线';

export const AnnotationEdge = memo(function AnnotationEdge(props: EdgeProps<ZezazeEdge>) {
  const { id, selected, style, interactionWidth } = props;
  const routed = useRoutedPath(props);
  return (
    <>
      <BaseEdge
        id={id}
        path={routed.path}
        interactionWidth={interactionWidth}
        style={{ ...style, stroke: annotationStroke, strokeWidth: selected ? 1.5 : 0.8, strokeDasharray: '4,4' }}
      />
      <EdgeEnds edge={props} radius={1.5} fill={annotationStroke} />
      {selected ? (
        <EdgeLabelRenderer>
          <button
            type="button"
            className="nodrag nopan pointer-events-auto absolute rounded-full border border-[var(--border-soft)] bg-[var(--surface-elevated)] px-2 py-0.5 text-[11px] text-[var(--text-secondary)] shadow-[var(--shadow-sm)] hover:text-[var(--text)]"
            style={{ transform: `translate(-50%, -50%) translate(${routed.labelX}px, ${routed.labelY}px)`, zIndex: labelLayer }}
            onClick={(event) => {
              event.stopPropagation();
              useZezazeStore.getState().deleteEdge(id);
            }}
          >
            {disconnectAnnotationLabel}
          </button>
        </EdgeLabelRenderer>
      ) : null}
    </>
  );
});

