// The decisions taken in the workbench dialog: approving the draft as the
// formal plan, accepting a stage's candidate for the chosen shot, making
// keyframe and video drafts (with the notice that points to them), and asking
// the agent to revise the chosen shot.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { getVideoModel } from '../../generation';
import { useProjectStore, useZezazeStore, zezazeNodeRequestQueue } from '../../zezaze';
import { buildStoryboardShotRevisionRequest } from '../agentRequests';
import { approveFormalRevision } from '../approvals';
import type { ProductionRow, ProductionStage } from '../../documents';
import { acceptWorkbenchResult, createKeyframeDraft, createVideoDraft } from '../workbenchActions';
import type { DraftNotice } from './WorkbenchProduction';

const store = () => useZezazeStore.getState();

export function useWorkbenchReview(id: string, row: ProductionRow | undefined, setError: (key: string, message: string) => void) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState<Partial<Record<ProductionStage | 'approve', boolean>>>({});
  const [updatedDraft, setUpdatedDraft] = useState(false);
  const [notice, setNotice] = useState<DraftNotice | undefined>();
  const [revising, setRevising] = useState<string | null>(null);

  const approve = async () => {
    if (busy.approve) return;
    setBusy((b) => ({ ...b, approve: true }));
    setError('approve', '');
    try {
      await approveFormalRevision({ nodeId: id, confirmedByUser: true, entryPoint: 'node-button' });
      setUpdatedDraft(false);
    } catch {
      setError('approve', t('project.confirmation.saveFailed'));
    } finally {
      setBusy((b) => ({ ...b, approve: false }));
    }
  };
  const accept = async (stage: ProductionStage, candidateId: string) => {
    if (busy[stage] || !row) return;
    setBusy((b) => ({ ...b, [stage]: true }));
    setError(stage, '');
    try {
      await acceptWorkbenchResult(stage, id, row.id, candidateId);
    } catch (e) {
      const message = e instanceof Error ? e.message : '';
      setError(stage, /candidate|target/i.test(message) ? t(`node.productionTable.${stage}CandidateUnavailable`) : t('project.confirmation.saveFailed'));
    } finally {
      setBusy((b) => ({ ...b, [stage]: false }));
    }
  };
  const draftMade = (nodeId: string | undefined, kind: DraftNotice['kind'], target: ProductionRow) => {
    if (nodeId) setNotice({ nodeId, kind, rowId: target.id, shotNumber: target.shotNumber });
  };
  const sendRevision = () => {
    const project = useProjectStore.getState().currentProject;
    const node = store().nodes.find((n) => n.id === id);
    if (!project || !node || !row || !revising?.trim()) return;
    try {
      zezazeNodeRequestQueue.enqueue(buildStoryboardShotRevisionRequest(project.id, node, store().edges, row.id, revising));
      setRevising(null);
    } catch {
      // The shot or the workbench changed meanwhile; the form stays open.
    }
  };

  return {
    busy,
    approve,
    accept,
    /** Set once a script update made the draft, until it is approved. */
    updatedDraft,
    markUpdatedDraft: () => setUpdatedDraft(true),
    notice,
    dismissNotice: () => setNotice(undefined),
    createKeyframe: (target: ProductionRow, remakeFrom?: string) => draftMade(createKeyframeDraft(id, target, remakeFrom), 'keyframe', target),
    createVideo: (target: ProductionRow, remake: boolean) => draftMade(createVideoDraft(id, target, getVideoModel(''), remake), 'video', target),
    revising,
    setRevising,
    sendRevision,
  };
}

export type WorkbenchReview = ReturnType<typeof useWorkbenchReview>;
