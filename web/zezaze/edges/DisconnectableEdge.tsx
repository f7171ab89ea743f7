// The relationship (and ordinary) edge: stroked in the colour of its first
// relation's health, a role label that opens the details panel with the role
// switcher, and a disconnect button while selected.
import { BaseEdge, EdgeLabelRenderer, useInternalNode, type EdgeProps, type InternalNode } from '@xyflow/react';
import { X } from 'lucide-react';
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { onWindowEvent } from '../../shell/app/windowEvents';
import { cx, UiCutText } from '../../shell/ui';
import { nodeTitle } from '../model/catalogue';
import { allowedRoles, normalizeRelation, relationsOf, relationshipHealth, roleLabelKey, type ShownHealth } from '../model/relationships';
import type { EdgeData, ZezazeEdge } from '../model/types';
import { useZezazeStore } from '../store/zezazeStore';
import { zezazeEvents } from '../view/events';
import { useRoutedPath } from './useRoutedPath';

export const healthStroke: Record<ShownHealth, string> = {
  broken: 'rgb(248 113 113)',
  stale: 'rgb(250 204 21)',
  'needs-review': 'rgb(250 204 21)',
  healthy: 'rgb(45 212 191)',
};

/**
 * Labels lie under the cards (drawn after them at the same layer), so none covers a card's picture, and over group
 * frames (the view's group layer); a label that one of its own end cards would cover lies just above that card.
 */
export const labelLayer = 0;
/** A label whose details panel is open lies above every card, selected or dragged ones too. */
export const openLabelLayer = 3000;

/** An end card of an edge as the label sees it: its box in canvas units and its layer. */
export interface EndCard {
  box: Box;
  layer: number;
}

const overlaps = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

/** The label's layer: the usual one, or just above the highest end card that overlaps it. */
export function labelLayerOver(label: Box, ends: readonly EndCard[]): number {
  const covering = ends.filter((end) => overlaps(label, end.box));
  return covering.length === 0 ? labelLayer : Math.max(...covering.map((end) => end.layer)) + 1;
}

function endCard(node: InternalNode | undefined): EndCard[] {
  if (!node) return [];
  const { x, y } = node.internals.positionAbsolute;
  const width = node.measured.width ?? node.width ?? 0;
  const height = node.measured.height ?? node.height ?? 0;
  return [{ box: { left: x, top: y, right: x + width, bottom: y + height }, layer: node.internals.z }];
}

/** A usable SVG id for an edge id. */
export const svgId = (prefix: string, id: string) => `${prefix}-${id.replace(/[^\w-]/g, '_')}`;

export const DisconnectableEdge = memo(function DisconnectableEdge(props: EdgeProps<ZezazeEdge>) {
  const { id, source, target, selected, style, data, interactionWidth } = props;
  const { t } = useTranslation();
  const routed = useRoutedPath(props);
  const relations = useMemo(() => relationsOf({ id, source, target, data } as ZezazeEdge), [id, source, target, data]);
  // Selected, so the edge draws again only when its health changes (the end nodes' revisions may move on), not on every canvas change.
  const health = useZezazeStore((s) => (relations[0] ? relationshipHealth(relations[0], s.nodes) : undefined));
  const [detailsOpen, setDetailsOpen] = useState(false);
  useEffect(() => onWindowEvent(zezazeEvents.closeRelationshipDetails, () => setDetailsOpen(false)), []);
  // The label's size in canvas units, so it can tell whether one of its end cards covers it.
  const labelRef = useRef<HTMLDivElement>(null);
  const [labelSize, setLabelSize] = useState({ width: 0, height: 0 });
  useLayoutEffect(() => {
    const el = labelRef.current;
    if (el && (el.offsetWidth !== labelSize.width || el.offsetHeight !== labelSize.height)) setLabelSize({ width: el.offsetWidth, height: el.offsetHeight });
  });
  const sourceNode = useInternalNode(source);
  const targetNode = useInternalNode(target);

  const hasRelation = relations.length > 0;
  const stroke = health ? healthStroke[health] : style?.stroke;
  const strokeWidth = selected ? 2.4 : hasRelation ? 2 : 0.8;
  const glowId = svgId('edge-glow', id);
  const label =
    relations.length > 1 ? t('zezaze.relationship.multiplePurposes', { count: relations.length }) : hasRelation ? t(roleLabelKey(relations[0]!.role)) : '';
  const labelBox: Box = {
    left: routed.labelX - labelSize.width / 2,
    right: routed.labelX + labelSize.width / 2,
    top: routed.labelY - labelSize.height / 2,
    bottom: routed.labelY + labelSize.height / 2,
  };
  const layer = detailsOpen ? openLabelLayer : labelLayerOver(labelBox, [...endCard(sourceNode), ...endCard(targetNode)]);

  return (
    <>
      {selected ? (
        <defs>
          <filter id={glowId} x="-50%" y="-50%" width="200%" height="200%">
            <feGaussianBlur stdDeviation={3} result="blur" />
            <feMerge>
              <feMergeNode in="blur" />
              <feMergeNode in="SourceGraphic" />
            </feMerge>
          </filter>
        </defs>
      ) : null}
      <BaseEdge
        id={id}
        path={routed.path}
        interactionWidth={interactionWidth}
        style={{ ...style, stroke, strokeWidth, filter: selected ? `url(#${glowId})` : undefined }}
      />
      <EdgeEnds edge={props} radius={2} fill={stroke} />
      {hasRelation || selected ? (
        <EdgeLabelRenderer>
          <div
            ref={labelRef}
            className="nodrag nopan pointer-events-auto absolute flex items-center gap-1"
            style={{ transform: `translate(-50%, -50%) translate(${routed.labelX}px, ${routed.labelY}px)`, zIndex: layer }}
            data-testid="edge-label"
            data-edge-id={id}
          >
            {hasRelation ? (
              <button
                type="button"
                className="rounded-full border border-[var(--border-soft)] bg-[var(--surface-elevated)] px-2 py-0.5 text-[11px] text-[var(--text-secondary)] shadow-[var(--shadow-sm)] hover:text-[var(--text)]"
                data-tooltip={t('zezaze.relationship.inspect')}
                onClick={(event) => {
                  event.stopPropagation();
                  // The label stands for its edge: what was selected before is no longer what Delete removes.
                  useZezazeStore.getState().selectEdge(id);
                  setDetailsOpen((open) => !open);
                }}
              >
                {label}
              </button>
            ) : null}
            {selected ? (
              <button
                type="button"
                className="flex h-5 w-5 items-center justify-center rounded-full bg-[rgb(248_113_113)] text-white shadow-[var(--shadow-sm)]"
                data-tooltip={t('zezaze.relationship.disconnect')}
                aria-label={t('zezaze.relationship.disconnect')}
                onClick={(event) => {
                  event.stopPropagation();
                  useZezazeStore.getState().deleteEdge(id);
                }}
              >
                <X size={12} />
              </button>
            ) : null}
            {detailsOpen && hasRelation ? <RelationshipDetails edgeId={id} source={source} target={target} data={data} health={health} /> : null}
          </div>
        </EdgeLabelRenderer>
      ) : null}
    </>
  );
});

/** Small circles on both ends of an edge. */
export function EdgeEnds({ edge, radius, fill }: { edge: Pick<EdgeProps, 'sourceX' | 'sourceY' | 'targetX' | 'targetY'>; radius: number; fill?: string }) {
  return (
    <g className="zezaze-edge-ends pointer-events-none">
      <circle cx={edge.sourceX} cy={edge.sourceY} r={radius} fill={fill ?? 'currentColor'} />
      <circle cx={edge.targetX} cy={edge.targetY} r={radius} fill={fill ?? 'currentColor'} />
    </g>
  );
}

export interface Box {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

export interface PanelFit {
  above: boolean;
  /** Screen pixels the panel moves sideways to stay inside the canvas. */
  shiftX: number;
}

const panelMargin = 8;

/**
 * Where the details panel goes, from its box when drawn below its label: below
 * while it fits in the canvas, else above when that fits (or has more room),
 * moved sideways to stay inside.
 */
export function fitDetailsPanel(panel: Box, label: Box, canvas: Box): PanelFit {
  const height = panel.bottom - panel.top;
  const gapBelow = panel.top - label.bottom;
  const roomBelow = canvas.bottom - panelMargin - label.bottom - gapBelow;
  const roomAbove = label.top - gapBelow - (canvas.top + panelMargin);
  const above = height > roomBelow && (height <= roomAbove || roomAbove > roomBelow);
  let shiftX = 0;
  if (panel.right > canvas.right - panelMargin) shiftX = canvas.right - panelMargin - panel.right;
  if (panel.left + shiftX < canvas.left + panelMargin) shiftX = canvas.left + panelMargin - panel.left;
  return { above, shiftX };
}

function RelationshipDetails({
  edgeId,
  source,
  target,
  data,
  health,
}: {
  edgeId: string;
  source: string;
  target: string;
  data: EdgeData | undefined;
  health: ShownHealth | undefined;
}) {
  const { t } = useTranslation();
  const panelRef = useRef<HTMLDivElement>(null);
  const [fit, setFit] = useState<PanelFit>({ above: false, shiftX: 0 });
  useLayoutEffect(() => {
    // Measured once, as first drawn below its label; the panel scales with the zoom.
    const panel = panelRef.current;
    const label = panel?.parentElement?.getBoundingClientRect();
    const canvas = panel?.closest('.react-flow')?.getBoundingClientRect();
    if (!panel || !label || !canvas) return;
    const box = panel.getBoundingClientRect();
    const scale = panel.offsetWidth > 0 ? box.width / panel.offsetWidth : 1;
    const screenFit = fitDetailsPanel(box, label, canvas);
    if (screenFit.above || screenFit.shiftX !== 0) setFit({ above: screenFit.above, shiftX: screenFit.shiftX / (scale || 1) });
  }, []);
  const sourceNode = useZezazeStore((s) => s.nodes.find((n) => n.id === source));
  const targetNode = useZezazeStore((s) => s.nodes.find((n) => n.id === target));
  const relations = (data?.relations ?? []).map(normalizeRelation);
  const first = relations[0];
  if (!first) return null;
  const roles = allowedRoles(sourceNode?.type ?? '', targetNode?.type ?? '');
  const title = (node: typeof sourceNode) => (node ? nodeTitle(node.type ?? '', node.data) : '');
  const rows: [string, string][] = [
    ['zezaze.relationship.action', `zezaze.relationship.actions.${first.action ?? 'reference'}`],
    ['zezaze.relationship.scope', `zezaze.relationship.contentScopes.${first.contentScope ?? 'whole-node'}`],
    ['zezaze.relationship.sourceChange', `zezaze.relationship.updateStrategies.${first.updateStrategy ?? 'fixed'}`],
  ];
  const shownHealth = health ?? 'healthy';
  return (
    <div
      ref={panelRef}
      className={cx(
        'absolute left-1/2 z-10 w-72 rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] bg-[var(--surface-elevated)] p-3 text-[12px] text-[var(--text)] shadow-[var(--shadow-lg)]',
        fit.above ? 'bottom-full mb-2' : 'top-full mt-2',
      )}
      style={{ transform: `translateX(calc(-50% + ${fit.shiftX}px))` }}
      data-testid="relationship-details"
      data-placement={fit.above ? 'above' : 'below'}
      onClick={(event) => event.stopPropagation()}
    >
      <div className="mb-1 font-semibold">{t('zezaze.relationship.details')}</div>
      <UiCutText as="div" text={`${title(sourceNode)} → ${title(targetNode)}`} className="mb-2 text-[var(--text-secondary)]" />
      <div className="mb-2">{relations.map((r) => t(roleLabelKey(r.role))).join('、')}</div>
      {rows.map(([labelKey, valueKey]) => (
        <div key={labelKey} className="flex justify-between gap-2 py-0.5">
          <span className="text-[var(--text-muted)]">{t(labelKey)}</span>
          <span className="text-right">{t(valueKey)}</span>
        </div>
      ))}
      <div className="flex justify-between gap-2 py-0.5">
        <span className="text-[var(--text-muted)]">{t('zezaze.relationship.status')}</span>
        <span className={shownHealth === 'healthy' ? 'text-[rgb(45_212_191)]' : 'text-[rgb(250_204_21)]'}>
          {t(`zezaze.relationship.health.${shownHealth}`)}
        </span>
      </div>
      {roles.length > 1 ? (
        <div className="mt-2 border-t border-[var(--border-soft)] pt-2" data-testid="role-switcher">
          <div className="mb-1 text-[var(--text-muted)]">{t('zezaze.relationship.changePurpose')}</div>
          <div className="flex flex-wrap gap-1">
            {roles.map((role) => (
              <button
                key={role}
                type="button"
                className={cx(
                  'rounded-full border px-2 py-0.5',
                  role === first.role ? 'border-[var(--accent-primary)] text-[var(--accent-primary)]' : 'border-[var(--border-soft)] hover:bg-[var(--bg-secondary)]',
                )}
                onClick={() => useZezazeStore.getState().updateRelationshipRole(edgeId, first.relationId, role)}
              >
                {t(roleLabelKey(role))}
              </button>
            ))}
          </div>
        </div>
      ) : null}
    </div>
  );
}
