// What the creative document dialog works on: the revision in view (the
// active one unless an older one was picked), and the writes to the document:
// its sections and shots (a formal revision forks a draft first), its title,
// the update from its sources, the restore of an older revision, approval, and
// the request that the agent continue it.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { nodeTitle, useProjectStore, useZezazeStore, zezazeNodeRequestQueue } from '../../zezaze';
import { buildDocumentContinuationRequest } from '../agentRequests';
import { approveFormalRevision } from '../approvals';
import { updateDraftFromSource } from '../documentSource';
import { activeOf, getDocumentKind, kindName, restoreCreativeRevision, updateCreativeDraft, type CreativeDocument, type DocumentSection, type ScriptShot } from '../../documents';
import type { ImpactReport } from '../neighbours/impactReport';

export type DocumentPatch = { sections?: DocumentSection[]; shots?: ScriptShot[] };

const store = () => useZezazeStore.getState();

export function useCreativeDocument(id: string, doc: CreativeDocument) {
  const { t } = useTranslation();
  const [viewId, setViewId] = useState<string | null>(null);
  const [impact, setImpact] = useState<ImpactReport | null>(null);
  const [busy, setBusy] = useState(false);
  const [approvalError, setApprovalError] = useState('');
  const kind = getDocumentKind(doc);
  const active = activeOf(doc);
  const inView = doc.revisions.find((r) => r.id === viewId) ?? active;
  const editable = !!inView && inView.id === active?.id;
  const formal = !!inView && doc.approvedRevisionId === inView.id;

  /** A new draft is in view: the choice of an older revision and the impact report are dropped. */
  const showDraft = (next: CreativeDocument) => {
    setViewId(null);
    setImpact(null);
    store().updateNodeData(id, next);
  };
  const approve = async () => {
    if (busy) return;
    setBusy(true);
    setApprovalError('');
    try {
      await approveFormalRevision({ nodeId: id, confirmedByUser: true, entryPoint: 'node-button' });
    } catch {
      setApprovalError(t('project.confirmation.saveFailed'));
    } finally {
      setBusy(false);
    }
  };

  return {
    kind,
    active,
    inView,
    editable,
    formal,
    title: active?.title || nodeTitle('creativeScriptNode', doc),
    impact,
    setImpact,
    busy,
    approvalError,
    approve,
    view: (revisionId: string) => {
      setViewId(revisionId);
      setImpact(null);
    },
    write: (patch: DocumentPatch) => {
      if (!active) return;
      showDraft(updateCreativeDraft(doc, { sections: patch.sections ?? active.sections, shots: patch.shots ?? active.shots, references: active.references }));
    },
    writeTitle: (text: string) => {
      if (!active) return;
      store().updateNodeData(id, updateCreativeDraft(doc, { sections: active.sections, shots: active.shots, references: active.references, title: text.trim() || kindName(kind) }));
    },
    updateFromSource: () => {
      const next = updateDraftFromSource(doc, store().nodes);
      if (next !== doc) showDraft(next);
    },
    restore: (revisionId: string) => {
      store().updateNodeData(id, restoreCreativeRevision(doc, revisionId));
      setViewId(null);
    },
    continueWithAi: () => {
      const project = useProjectStore.getState().currentProject;
      const { nodes, edges } = store();
      const node = nodes.find((n) => n.id === id);
      if (!project || !node) return;
      zezazeNodeRequestQueue.enqueue(buildDocumentContinuationRequest(project.id, node, edges));
    },
  };
}

export type CreativeDocumentState = ReturnType<typeof useCreativeDocument>;
