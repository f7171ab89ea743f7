// The impact analysis: which nodes downstream of one node revision a change
// would reach, through canvas connections and declared references, each with a
// recommendation. It reads and changes nothing.
import { useTranslation } from 'react-i18next';

import { UiButton } from '../../shell/ui';
import type { Data } from '../../shell/records';

interface ImpactNode {
  id: string;
  type?: string;
  data: Data;
}
interface ImpactEdge {
  source: string;
  target: string;
}

export type ImpactRelation = 'canvas-connection' | 'active-reference' | 'historical-reference';
export type ImpactRecommendation = 'review' | 'migration-candidate' | 'regeneration-candidate' | 'preserve-history';

export interface ImpactEntry {
  nodeId: string;
  title: string;
  relation: ImpactRelation;
  recommendation: ImpactRecommendation;
}

export interface ImpactReport {
  nodeId: string;
  revisionId?: string;
  direct: ImpactEntry[];
  indirect: ImpactEntry[];
}

const generationTypes = new Set(['imageNode', 'videoGenNode', 'storyboardGenNode', 'musicGenNode', 'ttsGenNode']);
const documentTypes = new Set(['creativeScriptNode', 'storyboardWorkbenchNode', 'shotBridgeNode']);
const objectOf = (v: unknown): Data | undefined => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Data) : undefined);
const listOf = (v: unknown): Data[] => (Array.isArray(v) ? v.map(objectOf).filter((x): x is Data => !!x) : []);

/** The revision a node's data names for `targetId`: undefined when it names none, '' when it names the node alone. */
function declaredRevision(data: Data, targetId: string): string | undefined {
  const named: Data[] = [
    ...listOf(data.agentProductionReferences),
    ...['keyframeWorkbenchSourceBinding', 'videoWorkbenchSourceBinding', 'workbenchSourceBinding', 'storyboardWorkbenchSourceBinding'].map((k) => objectOf(data[k])).filter((x): x is Data => !!x),
    ...listOf(data.revisions).flatMap((r) => [...listOf(r.scriptSourceBindings), ...listOf(r.sourceBindings), ...listOf(r.documentSourceBindings)]),
  ];
  for (const entry of named) {
    const node = entry.nodeId ?? entry.sourceNodeId;
    if (node === targetId) return typeof (entry.revisionId ?? entry.sourceRevisionId) === 'string' ? String(entry.revisionId ?? entry.sourceRevisionId) : '';
  }
  if (data.workbenchNodeId === targetId) return typeof data.boundWorkbenchRevisionId === 'string' ? data.boundWorkbenchRevisionId : '';
  return undefined;
}

function recommend(node: ImpactNode, relation: ImpactRelation): ImpactRecommendation {
  if (relation === 'historical-reference') return 'preserve-history';
  if (generationTypes.has(node.type ?? '')) return 'regeneration-candidate';
  if (documentTypes.has(node.type ?? '')) return 'migration-candidate';
  return 'review';
}

export function buildImpactReport(
  target: { nodeId: string; revisionId?: string },
  nodes: readonly ImpactNode[],
  edges: readonly ImpactEdge[],
  titleOf: (node: ImpactNode) => string = (n) => n.id,
): ImpactReport {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const entry = (node: ImpactNode, relation: ImpactRelation): ImpactEntry => ({ nodeId: node.id, title: titleOf(node), relation, recommendation: recommend(node, relation) });
  const seen = new Set([target.nodeId]);
  const direct: ImpactEntry[] = [];
  for (const node of nodes) {
    if (seen.has(node.id)) continue;
    const revision = declaredRevision(node.data, target.nodeId);
    if (revision !== undefined) {
      const historical = !!revision && !!target.revisionId && revision !== target.revisionId;
      direct.push(entry(node, historical ? 'historical-reference' : 'active-reference'));
      seen.add(node.id);
    }
  }
  for (const edge of edges) {
    const node = edge.source === target.nodeId ? byId.get(edge.target) : undefined;
    if (node && !seen.has(node.id)) {
      direct.push(entry(node, 'canvas-connection'));
      seen.add(node.id);
    }
  }
  const indirect: ImpactEntry[] = [];
  let frontier = direct.filter((d) => d.relation !== 'historical-reference').map((d) => d.nodeId);
  while (frontier.length > 0) {
    const next: string[] = [];
    for (const edge of edges) {
      const node = frontier.includes(edge.source) ? byId.get(edge.target) : undefined;
      if (node && !seen.has(node.id)) {
        seen.add(node.id);
        indirect.push(entry(node, 'canvas-connection'));
        next.push(node.id);
      }
    }
    frontier = next;
  }
  return { nodeId: target.nodeId, revisionId: target.revisionId, direct, indirect };
}

export function ImpactReportPanel({ report, onLocate, onBack }: { report: ImpactReport; onLocate: (nodeId: string) => void; onBack: () => void }) {
  const { t } = useTranslation();
  const list = (entries: ImpactEntry[], heading: string) =>
    entries.length === 0 ? null : (
      <div>
        <b>{t(heading)}</b>
        {entries.map((e) => (
          <div key={e.nodeId} className="production-editor__row" data-testid="impact-entry">
            <span>{e.title}</span>
            <span>{t(`zezazeAgent.v2.impact.relation.${e.relation}`)}</span>
            <span>{t(`zezazeAgent.v2.impact.recommendation.${e.recommendation}`)}</span>
            <UiButton size="sm" onClick={() => onLocate(e.nodeId)}>{t('zezazeAgent.v2.impact.locate')}</UiButton>
          </div>
        ))}
      </div>
    );
  const empty = report.direct.length + report.indirect.length === 0;
  return (
    <section className="production-box" data-testid="impact-report">
      <b>{t('zezazeAgent.v2.impact.title')}</b>
      <div>{empty ? t('zezazeAgent.v2.impact.empty') : t('zezazeAgent.v2.impact.summary', { direct: report.direct.length, indirect: report.indirect.length })}</div>
      {list(report.direct, 'zezazeAgent.v2.impact.direct')}
      {list(report.indirect, 'zezazeAgent.v2.impact.indirect')}
      <div>{t('zezazeAgent.v2.impact.hint')}</div>
      <UiButton size="sm" onClick={onBack}>{t('zezazeAgent.v2.impact.back')}</UiButton>
    </section>
  );
}
