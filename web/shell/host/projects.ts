// The project commands: one thin wrapper per command of the project family,
// each sending exactly its argument object and rejecting with the host's text;
// the records they answer are the bridge's schemas (projectAnswers.ts).
import type { InferOutput } from 'valibot';

import type { deletedProjectSummary, projectBackupSummary, projectRecord, projectSummary } from './projectAnswers';
import { invoke, invokeWithLongText, longTextMark } from './channel';

export type ProjectSummary = InferOutput<typeof projectSummary>;
export type DeletedProjectSummary = InferOutput<typeof deletedProjectSummary>;
export type ProjectBackupSummary = InferOutput<typeof projectBackupSummary>;
/** A stored project: graph, viewport, history and designer state as JSON texts. */
export type ProjectRecord = InferOutput<typeof projectRecord>;

export interface NodeDelta {
  nodeId: string;
  op: 'insert' | 'update' | 'delete';
  nodeType?: string | null;
  positionX?: number | null;
  positionY?: number | null;
  width?: number | null;
  height?: number | null;
  parentId?: string | null;
  parentIdChanged?: boolean | null;
  dataJson?: string | null;
}

export interface EdgeDelta {
  edgeId: string;
  op: 'insert' | 'update' | 'delete';
  source?: string | null;
  target?: string | null;
  sourceHandle?: string | null;
  targetHandle?: string | null;
  type?: string | null;
  dataJson?: string | null;
}

export interface ProjectDeltaPayload {
  projectId: string;
  updatedAt: number;
  nodeCount: number;
  nodeDeltas: NodeDelta[];
  edgeDeltas: EdgeDelta[];
  viewportJson?: string | null;
  historyJson?: string | null;
  designerJson?: string | null;
  decisionRecordsJson?: string | null;
  operationReceiptsJson?: string | null;
}

export interface V2NodeRow {
  nodeId: string;
  nodeType: string;
  positionX: number;
  positionY: number;
  width: number | null;
  height: number | null;
  parentId: string | null;
  dataJson: string;
}

export interface V2EdgeRow {
  edgeId: string;
  source: string;
  target: string;
  sourceHandle: string | null;
  targetHandle: string | null;
  type: string | null;
  dataJson: string;
}

/** The whole-project save; every text is sent, "" when it has no value. */
export interface ProjectFullSave {
  projectId: string;
  name: string;
  createdAt: number;
  updatedAt: number;
  nodeCount: number;
  viewportJson: string;
  historyJson: string;
  designerJson: string;
  color: string;
  decisionRecordsJson: string;
  operationReceiptsJson: string;
  nodes: V2NodeRow[];
  edges: V2EdgeRow[];
}

/**
 * Where a save stands among its page's saves of the project. A save sent as the
 * page goes away can reach the host before the save ahead of it; the host runs
 * them in this order and refuses one older than a save that already ran.
 */
export interface SaveOrder {
  session: string;
  sequence: number;
}

const done = async (call: Promise<unknown>): Promise<void> => {
  await call;
};

export const projectCommands = {
  listProjectSummaries: () => invoke('list_project_summaries'),
  getProjectRecord: (projectId: string) => invoke('get_project_record', { projectId }),
  updateProjectViewportRecord: (projectId: string, viewportJson: string) =>
    done(invoke('update_project_viewport_record', { projectId, viewportJson })),
  renameProjectRecord: (projectId: string, name: string, updatedAt: number) =>
    done(invoke('rename_project_record', { projectId, name, updatedAt })),
  updateProjectColor: (projectId: string, color: string) => done(invoke('update_project_color', { projectId, color })),
  upsertProjectDelta: (payload: ProjectDeltaPayload, saveOrder?: SaveOrder) => {
    const args = (sent: ProjectDeltaPayload) => (saveOrder ? { payload: sent, saveOrder } : { payload: sent });
    // A long history is written into the request on the worker thread, not escaped on the page's.
    const history = payload.historyJson;
    return done(
      typeof history === 'string'
        ? invokeWithLongText('upsert_project_delta', args({ ...payload, historyJson: longTextMark }), history)
        : invoke('upsert_project_delta', args(payload)),
    );
  },
  upsertProjectRecordV2: (save: ProjectFullSave, saveOrder?: SaveOrder) =>
    done(invoke('upsert_project_record_v2', saveOrder ? { ...save, saveOrder } : { ...save })),
  migrateProjectToSchemaV2: (projectId: string) => invoke('migrate_project_to_schema_v2', { projectId }),
  softDeleteProject: (projectId: string) => done(invoke('soft_delete_project', { projectId })),
  restoreProject: (projectId: string) => done(invoke('restore_project', { projectId })),
  listDeletedProjects: () => invoke('list_deleted_projects'),
  deleteProjectRecord: (projectId: string) => done(invoke('delete_project_record', { projectId })),
  permanentlyDeleteProject: (projectId: string) => done(invoke('permanently_delete_project', { projectId })),
  purgeDeletedProjects: (beforeTs?: number) => invoke('purge_deleted_projects', { beforeTs: beforeTs ?? null }),
  createProjectBackup: (projectId: string) => invoke('create_project_backup', { projectId }),
  listProjectBackups: (projectId: string) => invoke('list_project_backups', { projectId }),
  restoreProjectBackup: (backupId: string) => done(invoke('restore_project_backup', { backupId })),
  cleanupOldBackups: (projectId: string, keepCount: number) =>
    invoke('cleanup_old_backups', { projectId, keepCount }),
};

