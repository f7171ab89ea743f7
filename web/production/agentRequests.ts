// The two requests a production document sends the agent: continue a creative
// document, and revise one shot of a storyboard workbench. Each carries the
// node's passport and a snapshot of the content it is about.
import { activeOf } from '../documents';
import { buildNodePassport, type ZezazeEdge, type ZezazeNode, type ZezazeNodeRequest } from '../zezaze';
import { creativeDocumentNode } from './cards/creativeScriptNodeType';
import { productionTableNode } from './cards/workbenchNodeType';

type Data = Record<string, unknown>;
const text = (v: unknown) => (typeof v === 'string' ? v : '');
const list = (v: unknown): Data[] => (Array.isArray(v) ? v.filter((x): x is Data => !!x && typeof x === 'object') : []);
const revisionsDoc = (data: Data) => ({ activeRevisionId: text(data.activeRevisionId), revisions: list(data.revisions) as (Data & { id: string })[] });

export function buildDocumentContinuationRequest(projectId: string, node: ZezazeNode, edges: readonly ZezazeEdge[], now = Date.now()): ZezazeNodeRequest {
  if (node.type !== creativeDocumentNode.type) throw new Error('A document-continuation request must start from a creative document.');
  const active = activeOf(revisionsDoc(node.data ?? {}));
  const contentSnapshot = JSON.stringify({
    documentKind: node.data.documentKind,
    title: active?.title,
    status: active?.status,
    sections: active?.sections,
    shots: active?.shots ?? [],
    references: active?.references,
  });
  return {
    id: crypto.randomUUID(),
    projectId,
    action: 'continue-creative-document',
    source: buildNodePassport(node, edges),
    scope: { kind: 'node', nodeId: node.id },
    contentSnapshot,
    createdAt: now,
  };
}

export function buildStoryboardShotRevisionRequest(
  projectId: string,
  node: ZezazeNode,
  edges: readonly ZezazeEdge[],
  rowId: string,
  instruction: string,
  now = Date.now(),
): ZezazeNodeRequest {
  if (node.type !== productionTableNode.type) throw new Error('A storyboard revision request must start from a workbench node.');
  const userInstruction = instruction.trim();
  if (!userInstruction) throw new Error('A storyboard revision request needs an instruction.');
  const active = activeOf(revisionsDoc(node.data ?? {}));
  if (!active || !list(active.rows).some((r) => r.id === rowId)) throw new Error('The storyboard shot no longer exists.');
  return {
    id: crypto.randomUUID(),
    projectId,
    action: 'revise-storyboard-shot',
    source: buildNodePassport(node, edges),
    scope: { kind: 'workbench-shot', nodeId: node.id, rowId, revisionId: active.id },
    contentSnapshot: JSON.stringify({ revisionId: active.id, rows: active.rows }),
    userInstruction,
    createdAt: now,
  };
}
