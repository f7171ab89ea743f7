// What the projects commands answer: project summaries, records, the trash and backups.
import * as v from 'valibot';

import { integer, text } from './answerParts';

export const projectSummary = v.object({ id: text, name: text, createdAt: integer, updatedAt: integer, nodeCount: integer, color: text });

export const deletedProjectSummary = v.object({ id: text, name: text, deletedAt: integer, nodeCount: integer, createdAt: integer, updatedAt: integer });

export const projectBackupSummary = v.object({ backupId: text, projectId: text, backupName: text, createdAt: integer, nodeCount: integer });

/** A stored project: graph, viewport, history and designer state as JSON texts. */
export const projectRecord = v.object({
  id: text,
  name: text,
  createdAt: integer,
  updatedAt: integer,
  nodeCount: integer,
  nodesJson: text,
  edgesJson: text,
  viewportJson: text,
  historyJson: text,
  designerJson: text,
  color: text,
  decisionRecordsJson: v.optional(text),
  operationReceiptsJson: v.optional(text),
});

/** The records whose field lists the host writes too (answerFields.json), by the host's record name. */
export const projectRecords = {
  ProjectSummary: projectSummary,
  DeletedProjectSummary: deletedProjectSummary,
  ProjectBackupSummary: projectBackupSummary,
  ProjectRecord: projectRecord,
} as const;

export const projectAnswers = {
  list_project_summaries: v.array(projectSummary),
  get_project_record: v.nullable(projectRecord),
  update_project_viewport_record: v.unknown(),
  rename_project_record: v.unknown(),
  update_project_color: v.unknown(),
  upsert_project_delta: v.unknown(),
  upsert_project_record_v2: v.unknown(),
  migrate_project_to_schema_v2: integer,
  soft_delete_project: v.unknown(),
  restore_project: v.unknown(),
  list_deleted_projects: v.array(deletedProjectSummary),
  delete_project_record: v.unknown(),
  permanently_delete_project: v.unknown(),
  purge_deleted_projects: integer,
  create_project_backup: text,
  list_project_backups: v.array(projectBackupSummary),
  restore_project_backup: v.unknown(),
  cleanup_old_backups: integer,
} as const;
