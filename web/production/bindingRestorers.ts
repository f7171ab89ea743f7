// The relationship edges production's documents imply, rebuilt as a project
// loads: the notes and documents a document's active revision was written
// from, the script a workbench was planned from, and the drafts of a
// workbench's shots (stills, videos, storyboard grids) not made through a bridge.
import { activeRevision, documentKind, rowsOf, shotsOf } from '../documents';
import { imageEditNode, storyboardGenNode, videoGenNode } from '../generation/nodeTypes';
import { isRecord, type BindingRestorer, type ImpliedEdge } from '../zezaze/defineNode';
import { creativeDocumentNode } from './cards/creativeScriptNodeType';
import { textAnnotationNode } from './cards/textNodeType';
import { productionTableNode } from './cards/workbenchNodeType';
import {
  documentToDocumentConversion,
  scriptToWorkbench,
  textToScript,
  workbenchShotToKeyframeDraft,
  workbenchShotToVideoDraft,
  workbenchToStoryboardDraft,
} from './relationshipRules';

type Data = Record<string, unknown>;
const text = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);
const list = (v: unknown): Data[] => (Array.isArray(v) ? v.filter(isRecord) : []);
const ids = (items: Data[]) => items.map((x) => x.id).filter((id): id is string => typeof id === 'string');
const time = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** A creative document's note sources and document sources, of its active revision. */
export const documentSources: BindingRestorer = {
  type: creativeDocumentNode.type,
  roles: [textToScript.role, documentToDocumentConversion.role],
  restore(doc, { ofType }) {
    const revision = activeRevision(doc.data);
    if (!revision) return [];
    const out: ImpliedEdge[] = [];
    for (const b of list(revision.sourceBindings)) {
      const note = ofType(b.sourceNodeId, textAnnotationNode.type);
      if (!note) continue;
      out.push({
        source: note.id,
        target: doc.id,
        role: textToScript.role,
        sourceRevisionId: text(b.sourceRevisionId),
        targetRevisionId: revision.id,
        createdAt: time(b.createdAt),
        operationId: `restore-text-source-${note.id}-${doc.id}-${revision.id}`,
      });
    }
    for (const b of list(revision.documentSourceBindings)) {
      const source = ofType(b.sourceNodeId, creativeDocumentNode.type);
      if (!source) continue;
      out.push({
        source: source.id,
        target: doc.id,
        role: documentToDocumentConversion.role,
        sourceRevisionId: text(b.sourceRevisionId),
        targetRevisionId: revision.id,
        createdAt: time(b.createdAt),
        operationId: `restore-document-source-${source.id}-${doc.id}-${revision.id}`,
      });
    }
    return out;
  },
};

/** A storyboard workbench's shot-script sources, of its active revision. */
export const workbenchScripts: BindingRestorer = {
  type: productionTableNode.type,
  roles: [scriptToWorkbench.role],
  restore(workbench, { ofType }) {
    const revision = activeRevision(workbench.data);
    if (!revision) return [];
    const out: ImpliedEdge[] = [];
    for (const b of list(revision.scriptSourceBindings)) {
      const script = ofType(b.sourceNodeId, creativeDocumentNode.type);
      if (!script || documentKind(script.data) !== 'shot-script') continue;
      const scriptRevision = list(script.data.revisions).find((r) => r.id === b.sourceRevisionId);
      out.push({
        source: script.id,
        target: workbench.id,
        role: scriptToWorkbench.role,
        sourceRevisionId: text(b.sourceRevisionId),
        targetRevisionId: revision.id,
        sourceScopeIds: ids(shotsOf(scriptRevision)),
        targetScopeIds: ids(rowsOf(revision)),
        createdAt: time(b.createdAt),
        operationId: `restore-shot-plan-${script.id}-${workbench.id}-${revision.id}`,
      });
    }
    return out;
  },
};

/** The draft of one workbench shot that a node of this type keeps under this key, unless a bridge made it. */
const shotDrafts = (type: string, key: string, role: string, prefix: string): BindingRestorer => ({
  type,
  roles: [role],
  restore(node, { ofType }) {
    const stored = node.data[key];
    const b = isRecord(stored) ? stored : undefined;
    const workbench = b && !text(b.bridgeNodeId) ? ofType(b.workbenchNodeId ?? b.sourceNodeId, productionTableNode.type) : undefined;
    if (!b || !workbench) return [];
    const rowId = text(b.rowId) ?? '';
    return [
      {
        source: workbench.id,
        target: node.id,
        role,
        sourceRevisionId: text(b.sourceRevisionId) ?? text(b.workbenchRevisionId),
        sourceScopeIds: [rowId],
        targetScopeIds: [rowId],
        createdAt: time(b.createdAt),
        operationId: `${prefix}-${workbench.id}-${node.id}-${rowId}`,
      },
    ];
  },
});

export const keyframeDrafts = shotDrafts(imageEditNode.type, 'keyframeWorkbenchSourceBinding', workbenchShotToKeyframeDraft.role, 'restore-keyframe-draft');
export const videoDrafts = shotDrafts(videoGenNode.type, 'videoWorkbenchSourceBinding', workbenchShotToVideoDraft.role, 'restore-video-draft');

/** A storyboard grid drafted from a workbench's rows, unless a bridge made it. */
export const storyboardDrafts: BindingRestorer = {
  type: storyboardGenNode.type,
  roles: [workbenchToStoryboardDraft.role],
  restore(node, { ofType }) {
    const stored = node.data.workbenchSourceBinding;
    const b = isRecord(stored) ? stored : undefined;
    const workbench = b && !text(b.bridgeNodeId) ? ofType(b.sourceNodeId ?? b.workbenchNodeId, productionTableNode.type) : undefined;
    if (!b || !workbench) return [];
    const rowIds = Array.isArray(b.rowIds) ? b.rowIds.filter((x): x is string => typeof x === 'string') : [];
    return [
      {
        source: workbench.id,
        target: node.id,
        role: workbenchToStoryboardDraft.role,
        sourceRevisionId: text(b.sourceRevisionId),
        sourceScopeIds: rowIds,
        createdAt: time(b.createdAt),
        operationId: `restore-storyboard-plan-${workbench.id}-${node.id}-${text(b.sourceRevisionId) ?? ''}`,
      },
    ];
  },
};
