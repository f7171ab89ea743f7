// What each host command answers, as one schema per answer: the bridge checks
// an answer at the door, so a wrong one fails there with the command's name.
// The records' types come from these schemas; answerFields.json holds the
// field list of every record, which the host's tests check from their side.
import * as v from 'valibot';

import { isObjectLike, passesFastCheck, usePlainCheck } from './fastCheck';

const integer = v.pipe(v.number(), v.integer());
const text = v.string();
const nullableText = v.nullable(v.string());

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

export const resolvedAssetPath = v.object({ assetId: text, found: v.boolean(), filePath: v.optional(nullableText) });

export const assetVerificationReport = v.object({
  total: integer,
  healthy: integer,
  repaired: integer,
  broken: integer,
  brokenEntries: v.optional(v.array(v.unknown())),
});

export const preparedNodeImage = v.object({ imagePath: text, previewImagePath: text, aspectRatio: text, userStoragePath: v.optional(nullableText) });

/** The grid and frame notes stored in a storyboard image. */
export const storyboardImageMetadata = v.object({ gridRows: integer, gridCols: integer, frameNotes: v.array(text) });

export const localImageInfo = v.object({
  width: integer,
  height: integer,
  format: text,
  mimeType: text,
  byteSize: integer,
  hasAlpha: v.boolean(),
  aspectRatio: v.number(),
});

export const localImageTransformResult = v.object({ source: text, width: integer, height: integer, format: text, mimeType: text, byteSize: integer });

export const mergedStoryboardImage = v.object({
  imagePath: text,
  zezazeWidth: integer,
  zezazeHeight: integer,
  cellWidth: integer,
  cellHeight: integer,
  gap: integer,
  padding: integer,
  noteHeight: integer,
  fontSize: integer,
  textOverlayApplied: v.boolean(),
});

export const mediaRuntimeStatus = v.object({
  available: v.boolean(),
  ffmpegVersion: nullableText,
  ffprobeVersion: nullableText,
  source: text,
  error: nullableText,
});

/** A probed duration or rate the file does not state arrives as null. */
const seconds = v.nullable(v.number());

export const videoProbeResult = v.object({
  duration: seconds,
  width: integer,
  height: integer,
  fps: seconds,
  videoCodec: text,
  audioCodec: nullableText,
  formatName: text,
  byteSize: integer,
  hasAudio: v.boolean(),
});

export const audioProbeResult = v.object({
  duration: seconds,
  audioCodec: text,
  sampleRate: integer,
  channels: integer,
  bitRate: integer,
  formatName: text,
  byteSize: integer,
});

export const silenceInterval = v.object({ startSeconds: v.number(), endSeconds: v.number(), durationSeconds: v.number() });

export const audioAnalysisResult = v.object({
  metadata: audioProbeResult,
  integratedLoudnessLufs: v.nullable(v.number()),
  loudnessRangeLu: v.nullable(v.number()),
  truePeakDbfs: v.nullable(v.number()),
  silenceIntervals: v.array(silenceInterval),
  silenceRatio: v.number(),
  leadingSilenceSeconds: v.number(),
  trailingSilenceSeconds: v.number(),
  nearClipping: v.boolean(),
  mostlySilent: v.boolean(),
});

/** A processed file stored as an asset, with its probe (none for images). */
export const mediaProcessResult = v.object({
  taskId: text,
  source: text,
  mediaType: v.picklist(['video', 'audio', 'image']),
  metadata: v.nullable(v.union([videoProbeResult, audioProbeResult])),
});

export const runtimeSystemInfo = v.object({ osName: text, osVersion: text, osBuild: text });

const chatUsage = v.object({
  prompt_tokens: v.nullable(v.number()),
  completion_tokens: v.nullable(v.number()),
  total_tokens: v.nullable(v.number()),
});

export const nativeToolChatResult = v.object({
  requestId: nullableText,
  content: nullableText,
  toolCalls: v.array(v.object({ id: nullableText, function: v.nullable(v.object({ name: nullableText, arguments: nullableText })) })),
  finishReason: nullableText,
  usage: v.nullable(chatUsage),
  reasoningContent: nullableText,
});

/** The updater's answer when a newer release exists. */
export const updateInfo = v.object({
  rid: integer,
  currentVersion: text,
  version: text,
  date: v.optional(nullableText),
  body: v.optional(nullableText),
  rawJson: v.unknown(),
});

/** A local export's readback {path, byteLength}: the exporter checks it itself and names a wrong one as its own failure. */
const exportReadback = v.unknown();

/** An asset of the library as the host stores it: tags and metadata as JSON texts. */
export const assetRecord = v.object({
  id: text,
  name: text,
  type: text,
  categoryId: text,
  tagsJson: text,
  metadataJson: text,
  fileUrl: text,
  previewUrl: v.optional(nullableText),
  thumbnailUrl: v.optional(nullableText),
  fileSize: integer,
  mimeType: text,
  createdAt: integer,
  updatedAt: integer,
  isFavorite: v.boolean(),
  usageCount: integer,
});

const optionalText = (x: unknown) => x === undefined || x === null || typeof x === 'string';

// 10,000 of these make up one list answer: read with fixed keys, not the compiled walk over the entries.
usePlainCheck(assetRecord, (x) => {
  if (!isObjectLike(x)) return false;
  const r = x;
  return (
    typeof r.id === 'string' &&
    typeof r.name === 'string' &&
    typeof r.type === 'string' &&
    typeof r.categoryId === 'string' &&
    typeof r.tagsJson === 'string' &&
    typeof r.metadataJson === 'string' &&
    typeof r.fileUrl === 'string' &&
    optionalText(r.previewUrl) &&
    optionalText(r.thumbnailUrl) &&
    Number.isInteger(r.fileSize) &&
    typeof r.mimeType === 'string' &&
    Number.isInteger(r.createdAt) &&
    Number.isInteger(r.updatedAt) &&
    typeof r.isFavorite === 'boolean' &&
    Number.isInteger(r.usageCount)
  );
});

export const assetCategory = v.object({
  id: text,
  name: text,
  icon: text,
  color: text,
  description: v.optional(nullableText),
  isBuiltIn: v.boolean(),
  isCustom: v.boolean(),
  sortOrder: integer,
  createdAt: integer,
  updatedAt: integer,
});

export const deletedAssetRecord = v.object({ id: text, name: text, type: text, deletedAt: integer, createdAt: integer });

const nullableInteger = v.optional(v.nullable(integer));

/** One generation of the history; paths are asset references, root-relative or absolute. */
export const generationRecord = v.object({
  id: text,
  mediaType: text,
  filePath: text,
  previewPath: v.optional(nullableText),
  thumbnailPath: v.optional(nullableText),
  fileSize: integer,
  mimeType: text,
  width: nullableInteger,
  height: nullableInteger,
  durationSeconds: v.optional(v.nullable(v.number())),
  generationModel: text,
  generationProvider: text,
  generationPrompt: text,
  generationParamsJson: text,
  generationCost: v.number(),
  generationCostStatus: text,
  generationDurationMs: integer,
  sourceProjectId: v.optional(nullableText),
  sourceProjectName: v.optional(nullableText),
  sourceNodeId: v.optional(nullableText),
  assetId: v.optional(nullableText),
  storageRoot: text,
  isFavorite: v.boolean(),
  isBroken: v.boolean(),
  deletedAt: nullableInteger,
  createdAt: integer,
});

export const generationProjectOption = v.object({ id: text, name: text });

export const generationFilterOptions = v.object({ models: v.array(text), projects: v.array(generationProjectOption) });

/** A stored provider key, masked: eight bullets and its last four characters. */
export const providerCredentialSummary = v.object({ providerId: text, credentialId: text, maskedKey: text });

const connectionState = v.picklist(['connected', 'invalid-key', 'insufficient-balance', 'invalid-configuration', 'temporarily-unavailable', 'missing']);

/** One provider check: its state, DeepSeek's balances, the listed models and the tool-protocol probes. */
export const providerCredentialCheckResult = v.object({
  providerId: text,
  credentialId: text,
  state: connectionState,
  isAvailable: v.nullable(v.boolean()),
  balanceInfos: v.array(v.object({ currency: text, total_balance: text, granted_balance: text, topped_up_balance: text })),
  balanceChecked: v.boolean(),
  modelIds: v.array(text),
  modelsChecked: v.boolean(),
  agentToolProbes: v.array(v.object({ modelId: text, state: v.picklist(['verified', 'failed']), reason: v.optional(text) })),
  checkedAt: text,
});

/** Storage figures of the root in force (bytes and counts). */
export const storageStats = v.object({
  totalBytes: integer,
  imagesBytes: integer,
  videosBytes: integer,
  audiosBytes: integer,
  musicBytes: integer,
  ttsBytes: integer,
  materialBytes: integer,
  director3dBytes: integer,
  quarantinedBytes: integer,
  projectsDbBytes: integer,
  assetsDbBytes: integer,
  otherBytes: integer,
  fileCount: integer,
  orphanedBytesEstimate: integer,
  orphanedFileCount: integer,
  dbFreedBytesEstimate: integer,
  deletedCount: integer,
  deletedBytesEstimate: integer,
});

export const assetHealthSummary = v.object({ totalAssets: integer, healthyAssets: integer, brokenAssets: integer, brokenPaths: v.array(text) });

export const unreferencedAssetsSummary = v.object({ count: integer, totalBytes: integer });

export const storageMigrationResult = v.object({ filesCopied: integer, bytesCopied: integer });

export const appDataMigrationResult = v.object({ copiedFiles: integer, newPath: text });

export const mediaFolderMigrationReport = v.object({ success: v.boolean(), migrated: integer, failed: integer, message: text });

export const pathDataCheck = v.object({ has_data: v.boolean(), file_count: integer });

/** One stored material, registry row or trash entry of a clean-up plan. */
export const storageCleanupItem = v.object({
  itemId: text,
  path: nullableText,
  assetId: nullableText,
  reason: v.picklist(['protectedMaterial', 'cleanableMaterial', 'brokenRecord', 'trash']),
  bytes: integer,
  originKind: text,
  sourceLabel: text,
  protectionReasons: v.array(text),
  canDelete: v.boolean(),
  recommendedAction: v.picklist(['keep', 'quarantine', 'removeBrokenRecord', 'purgeTrash']),
});

export const storageCleanupAction = v.object({
  id: text,
  actionId: text,
  titleKey: text,
  descriptionKey: text,
  risk: v.picklist(['safe', 'review', 'maintenance', 'danger']),
  count: integer,
  bytes: integer,
  selectedByDefault: v.boolean(),
  requiresConfirmation: v.boolean(),
  details: v.array(storageCleanupItem),
});

/** A dated scan: scanId "cleanup-{generatedAt}", times in Unix seconds. */
export const storageCleanupPlan = v.object({
  scanId: text,
  generatedAt: integer,
  expiresAt: integer,
  safeItems: v.array(storageCleanupAction),
  reviewItems: v.array(storageCleanupAction),
  maintenanceItems: v.array(storageCleanupAction),
  dangerItems: v.array(storageCleanupAction),
  recommendedBytes: integer,
  totalCleanableBytes: integer,
});

export const storageCleanupResult = v.object({
  deletedCount: integer,
  freedBytes: integer,
  optimizedDatabases: v.boolean(),
  skippedCount: integer,
  requiresRescan: v.boolean(),
  messages: v.array(text),
});

/** The records whose field lists the host writes too (answerFields.json), by the host's record name. */
/** The agent's stored documents travel as JSON texts beside their stamps. */
export const mainBrainSessionView = v.object({ revision: integer, sessionJson: text });

export const agentThreadView = v.object({ revision: integer, threadJson: text });

export const agentProjectMemoryView = v.object({ projectId: text, memoryJson: text, updatedAt: integer });

/** A project's reviewed skill or local knowledge library, as the host keeps it. */
export const agentLibraryView = v.object({ revision: integer, libraryJson: text });

/** One Markdown file read at a pinned commit. */
export const githubSkillSource = v.object({ sourceUrl: text, sourceRevision: text, rawUrl: text, content: text });

/** One turn's live-stream process as stored (its state document as text). */
export const liveStreamTurnRow = v.object({ projectId: text, turnId: text, threadId: text, stateJson: text, updatedAt: integer });

/** Whether reference media can be uploaded (the host's snake_case keys). */
export const imageHostStatus = v.object({ r2_configured: v.boolean(), can_upload_images: v.boolean() });

/**
 * One job's answer in a round of polls: its snapshot, or the error its own poll
 * command fails with. The poller checks each snapshot as it checked that
 * command's answer, so one odd job fails alone.
 */
export const generationJobPollAnswer = v.object({ jobId: text, snapshot: v.optional(v.unknown()), error: v.optional(text) });

export const handoffExportAssetRecord = v.object({
  assetId: text,
  nodeId: text,
  mediaType: text,
  label: text,
  relativePath: text,
  error: v.null(),
});

/** The finished hand-off package: its folder, its two documents and the copies. */
export const handoffExportResult = v.object({
  directory: text,
  manifestPath: text,
  markdownPath: text,
  copiedAssetCount: integer,
  missingAssetCount: integer,
  assets: v.array(handoffExportAssetRecord),
});

export const agentEventView = v.object({ eventId: text, eventJson: text });

export const contextSourceView = v.object({ sourceId: text, sourceJson: text });

export const contextSnapshotView = v.object({ snapshotJson: text });

export const pendingActionView = v.object({ actionJson: text });

export const authorizationGrantView = v.object({ grantJson: text });

export const authorizationUsageView = v.object({ usageJson: text });

export const externalReceiptView = v.object({ receiptJson: text });

export const hostRecords = {
  ProjectSummary: projectSummary,
  DeletedProjectSummary: deletedProjectSummary,
  ProjectBackupSummary: projectBackupSummary,
  ProjectRecord: projectRecord,
  ResolvedAssetEntry: resolvedAssetPath,
  AssetVerificationReport: assetVerificationReport,
  PreparedNodeImage: preparedNodeImage,
  RuntimeSystemInfo: runtimeSystemInfo,
  NativeToolChatResult: nativeToolChatResult,
  StoryboardImageMetadata: storyboardImageMetadata,
  LocalImageInfo: localImageInfo,
  LocalImageTransformResult: localImageTransformResult,
  MergedStoryboardImage: mergedStoryboardImage,
  MediaRuntimeStatus: mediaRuntimeStatus,
  VideoProbeResult: videoProbeResult,
  AudioProbeResult: audioProbeResult,
  SilenceInterval: silenceInterval,
  AudioAnalysisResult: audioAnalysisResult,
  MediaProcessResult: mediaProcessResult,
  AssetRecord: assetRecord,
  AssetCategory: assetCategory,
  DeletedAssetRecord: deletedAssetRecord,
  GenerationRecord: generationRecord,
  GenerationProjectOption: generationProjectOption,
  GenerationFilterOptions: generationFilterOptions,
  ImageHostStatus: imageHostStatus,
  GenerationJobPollAnswer: generationJobPollAnswer,
  StorageStats: storageStats,
  AssetHealthSummary: assetHealthSummary,
  UnreferencedAssetsSummary: unreferencedAssetsSummary,
  StorageMigrationResult: storageMigrationResult,
  AppDataMigrationResult: appDataMigrationResult,
  MediaFolderMigrationReport: mediaFolderMigrationReport,
  PathDataCheck: pathDataCheck,
  StorageCleanupItem: storageCleanupItem,
  StorageCleanupAction: storageCleanupAction,
  StorageCleanupPlan: storageCleanupPlan,
  StorageCleanupResult: storageCleanupResult,
  HandoffExportAssetRecord: handoffExportAssetRecord,
  HandoffExportResult: handoffExportResult,
} as const;

/** The answer of every command the interface calls, by command name. */
export const answers = {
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
  cleanup_old_generation_jobs: integer,
  create_project_backup: text,
  list_project_backups: v.array(projectBackupSummary),
  restore_project_backup: v.unknown(),
  cleanup_old_backups: integer,
  batch_resolve_asset_paths: v.array(resolvedAssetPath),
  resolve_asset_path: text,
  verify_and_repair_assets: assetVerificationReport,
  safe_delete_media_asset: v.unknown(),
  register_existing_image_as_asset: text,
  list_asset_categories: v.array(assetCategory),
  create_asset_category: assetCategory,
  update_asset_category: v.unknown(),
  delete_asset_category: v.unknown(),
  reorder_asset_categories: v.unknown(),
  get_asset_count_by_category: v.record(text, integer),
  get_total_asset_count: integer,
  list_assets: v.array(assetRecord),
  get_asset: v.nullable(assetRecord),
  create_asset: assetRecord,
  update_asset: v.unknown(),
  delete_asset: v.unknown(),
  move_asset_to_category: v.unknown(),
  increment_asset_usage_count: v.unknown(),
  toggle_asset_favorite: v.boolean(),
  soft_delete_asset: v.unknown(),
  restore_asset: v.unknown(),
  list_deleted_assets: v.array(deletedAssetRecord),
  permanently_delete_asset: v.unknown(),
  purge_deleted_assets: integer,
  record_generation: generationRecord,
  list_generation_history: v.array(generationRecord),
  list_deleted_generations: v.array(generationRecord),
  soft_delete_generation: v.unknown(),
  restore_generation: v.unknown(),
  permanently_delete_generation: v.unknown(),
  purge_deleted_generations: integer,
  toggle_generation_favorite: v.boolean(),
  update_generation_asset_id: v.unknown(),
  update_generation_history_storage_root: integer,
  get_generation_filter_options: generationFilterOptions,
  get_effective_storage_root: text,
  get_storage_stats: storageStats,
  get_storage_cleanup_plan: storageCleanupPlan,
  execute_storage_cleanup_plan: storageCleanupResult,
  set_storage_root: v.unknown(),
  migrate_storage_root: storageMigrationResult,
  ensure_storage_directory: v.unknown(),
  get_default_documents_directory: text,
  save_image_to_storage: text,
  save_video_to_storage: text,
  save_music_to_storage: text,
  save_tts_to_storage: text,
  migrate_storage: mediaFolderMigrationReport,
  check_path_has_data: pathDataCheck,
  get_default_app_data_dir: text,
  get_effective_app_data_dir_display: text,
  set_custom_app_data_dir: v.unknown(),
  reset_app_data_dir: text,
  migrate_app_data_dir: appDataMigrationResult,
  vacuum_projects_db: v.unknown(),
  vacuum_assets_db: v.unknown(),
  clean_temp_files: integer,
  quick_health_check: assetHealthSummary,
  repair_broken_assets: integer,
  get_unreferenced_assets: unreferencedAssetsSummary,
  clean_unreferenced_assets: integer,
  prune_unreferenced_asset_files: integer,
  fetch_account_balance: text,
  persist_image_source: text,
  persist_media_source: text,
  begin_media_upload: text,
  append_media_upload: integer,
  finish_media_upload: text,
  cancel_media_upload: v.unknown(),
  prepare_node_image_from_path: preparedNodeImage,
  prepare_node_image_binary: preparedNodeImage,
  prepare_node_image_source: preparedNodeImage,
  prepare_director3d_image: preparedNodeImage,
  persist_image_binary: text,
  embed_storyboard_image_metadata: text,
  read_storyboard_image_metadata: v.nullable(storyboardImageMetadata),
  save_image_source_to_path: text,
  save_image_source_to_directory: text,
  split_image_source: v.array(text),
  merge_storyboard_images: mergedStoryboardImage,
  crop_image_source: text,
  inspect_local_image: localImageInfo,
  transform_local_image: localImageTransformResult,
  compress_image_for_api: text,
  load_image: text,
  fs_read_file_bytes: v.array(v.number()),
  inspect_media_runtime: mediaRuntimeStatus,
  cancel_local_media_task: v.boolean(),
  probe_local_video: videoProbeResult,
  probe_local_audio: audioProbeResult,
  analyze_local_audio: audioAnalysisResult,
  process_local_video: mediaProcessResult,
  process_local_audio: mediaProcessResult,
  get_runtime_system_info: runtimeSystemInfo,
  frontend_ready: v.unknown(),
  get_file_metadata: v.unknown(),
  chat_completion: text,
  chat_completion_stream: text,
  abort_chat_stream: v.unknown(),
  agent_tool_chat_completion_stream: text,
  abort_agent_tool_chat_stream: v.unknown(),
  native_tool_chat_completion: nativeToolChatResult,
  fetch_chat_usage: text,
  fetch_remote_chat_model_policy: text,
  // Checked by its callers: the generation wrapper has its own text for a wrong answer.
  get_image_host_status: v.unknown(),
  export_handoff_package: handoffExportResult,
  load_agent_main_brain_session: v.nullable(mainBrainSessionView),
  save_agent_main_brain_session: mainBrainSessionView,
  load_agent_project_memory: v.nullable(agentProjectMemoryView),
  save_agent_project_memory: agentProjectMemoryView,
  compare_and_save_agent_project_memory: v.boolean(),
  save_agent_turn_thread_vnext: agentThreadView,
  upsert_live_stream_turns: v.unknown(),
  load_agent_reviewed_skill_library_vnext: v.nullable(agentLibraryView),
  save_agent_reviewed_skill_library_vnext: agentLibraryView,
  fetch_github_skill_source: githubSkillSource,
  load_agent_local_knowledge_library_vnext: v.nullable(agentLibraryView),
  save_agent_local_knowledge_library_vnext: agentLibraryView,
  load_live_stream_turns: v.array(liveStreamTurnRow),
  delete_live_stream_turns: v.unknown(),
  // The generation wrappers check these answers themselves, with their own texts.
  set_api_key: v.unknown(),
  submit_generate_image_job: v.unknown(),
  get_generate_image_job: v.unknown(),
  submit_generate_video_job: v.unknown(),
  get_generate_video_job: v.unknown(),
  get_generation_jobs: v.array(generationJobPollAnswer),
  submit_generate_music_job: v.unknown(),
  get_generate_music_job: v.unknown(),
  submit_generate_tts_job: v.unknown(),
  get_generate_tts_job: v.unknown(),
  fetch_model_pricing: text,
  list_platform_models: text,
  get_platform_model: text,
  load_agent_turn_thread_vnext: v.nullable(agentThreadView),
  list_agent_turn_threads_vnext: v.array(agentThreadView),
  delete_agent_turn_thread_vnext: v.unknown(),
  save_agent_turn_event_vnext: v.unknown(),
  list_agent_turn_events_vnext: v.array(agentEventView),
  save_agent_thread_context_source_vnext: v.unknown(),
  list_agent_thread_context_sources_vnext: v.array(contextSourceView),
  load_agent_thread_context_snapshot_vnext: v.nullable(contextSnapshotView),
  compare_and_save_agent_thread_context_snapshot_vnext: v.boolean(),
  save_agent_pending_action_vnext: v.unknown(),
  load_agent_pending_action_vnext: v.nullable(pendingActionView),
  list_agent_pending_actions_vnext: v.array(pendingActionView),
  resolve_agent_pending_action_vnext: v.nullable(pendingActionView),
  save_authorization_grant_v1: v.unknown(),
  list_authorization_grants_v1: v.array(authorizationGrantView),
  list_project_authorization_grants_v1: v.array(authorizationGrantView),
  revoke_authorization_grant_v1: v.nullable(authorizationGrantView),
  save_authorization_usage_v1: v.unknown(),
  list_authorization_usages_v1: v.array(authorizationUsageView),
  list_project_authorization_usages_v1: v.array(authorizationUsageView),
  save_agent_external_receipt_vnext: v.unknown(),
  list_agent_external_receipts_vnext: v.array(externalReceiptView),
  list_delivered_agent_external_receipts_vnext: v.array(externalReceiptView),
  mark_agent_external_receipt_delivered_vnext: v.boolean(),
  save_provider_credential: providerCredentialSummary,
  delete_provider_credential: v.unknown(),
  read_provider_credential: text,
  check_provider_credential: providerCredentialCheckResult,
  save_image_source_to_path_with_receipt: exportReadback,
  save_image_source_to_directory_with_receipt: exportReadback,
  'plugin:window|minimize': v.unknown(),
  'plugin:window|maximize': v.unknown(),
  'plugin:window|unmaximize': v.unknown(),
  'plugin:window|close': v.unknown(),
  'plugin:window|start_dragging': v.unknown(),
  'plugin:window|is_maximized': v.boolean(),
  'plugin:app|version': text,
  'plugin:opener|open_url': v.unknown(),
  'plugin:opener|reveal_item_in_dir': v.unknown(),
  'plugin:opener|open_path': v.unknown(),
  'plugin:path|join': text,
  'plugin:updater|check': v.nullable(updateInfo),
  'plugin:updater|download_and_install': v.unknown(),
  'plugin:dialog|open': v.nullable(v.union([text, v.array(text)])),
  'plugin:dialog|save': v.nullable(v.union([text, v.array(text)])),
} as const;

export type CommandName = keyof typeof answers;
export type AnswerOf<C extends CommandName> = v.InferOutput<(typeof answers)[C]>;

/** The answer when it has the command's shape; otherwise a failure text naming the command and where it differs. */
export function checkAnswer<C extends CommandName>(cmd: C, value: unknown): { ok: true; value: AnswerOf<C> } | { ok: false; error: string } {
  const schema = answers[cmd] as (typeof answers)[C] | undefined;
  if (!schema) return { ok: false, error: `${cmd}: no answer schema` };
  if (passesFastCheck(schema, value)) return { ok: true, value: value as AnswerOf<C> };
  const result = v.safeParse(schema, value);
  if (result.success) return { ok: true, value: value as AnswerOf<C> };
  const issue = result.issues[0];
  const path = v.getDotPath(issue);
  return { ok: false, error: `${cmd}: unexpected answer${path ? ` at ${path}` : ''}: ${issue.message}` };
}
