// The export of an approved hand-off package: the preflight first (its
// blocking issues said in one line), then the export into a chosen folder,
// whose receipt is kept on the node and shown in the dialog.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { useProjectStore, useZezazeStore } from '../../zezaze';
import { runHandoffExport, runHandoffPreflight, type HandoffExportReceipt } from '../handoff';
import type { CreativeRevision } from '../../documents';

/** The preflight issues named in the blocked message; the count says how many there are in all. */
const namedIssues = 4;

export function useHandoffExport(id: string, title: string, revision: CreativeRevision | undefined, exportable: boolean) {
  const { t } = useTranslation();
  const [state, setState] = useState<{ receipt?: HandoffExportReceipt; error?: string; running?: boolean }>({});
  const run = async () => {
    const project = useProjectStore.getState().currentProject;
    if (!exportable || state.running || !project || !revision) return;
    const { nodes, edges } = useZezazeStore.getState();
    const input = { projectId: project.id, projectName: project.name, documentNodeId: id, documentTitle: title, revision, nodes, edges };
    const preflight = runHandoffPreflight(input);
    if (!preflight.ready) {
      const reasons = preflight.issues
        .filter((i) => i.severity === 'blocking')
        .slice(0, namedIssues)
        .map((i) => t(`node.creativeDocument.export.issue.${i.code}`, { label: i.label ?? i.nodeId ?? '' }))
        .join('；');
      setState({ error: t('node.creativeDocument.export.blocked', { count: preflight.blockingCount, reasons }) });
      return;
    }
    setState({ running: true });
    const outcome = await runHandoffExport(input, { selectionTitle: t('node.creativeDocument.export.chooseDirectory') });
    if (outcome.status === 'cancelled') setState({});
    else if (outcome.status === 'failed') setState({ error: t('node.creativeDocument.export.failed') });
    else {
      useZezazeStore.getState().updateNodeData(id, { lastHandoffExport: outcome.receipt });
      setState({ receipt: outcome.receipt });
    }
  };
  return { ...state, exportable, run };
}

export type HandoffExportState = ReturnType<typeof useHandoffExport>;
