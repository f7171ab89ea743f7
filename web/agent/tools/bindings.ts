// The binding of every canvas capability to one model-facing tool, the shared
// contract sentence that opens every bound tool's description, and the check
// of the binding table that runs once while the tools load.
import { zezazeExecutionEntries } from '../runtime/authorization/admission';
import { reliableHandFor, type ReliableHandContract } from '../runtime/hands/handRegistry';

export type Invocation = 'direct' | 'confirmation';
export interface ToolBinding {
  capabilityId: string;
  tool: string;
  invocation: Invocation;
}

const row = (capabilityId: string, tool: string, invocation: Invocation = 'direct'): ToolBinding => ({ capabilityId, tool, invocation });
const confirm = (capabilityId: string, tool: string) => row(capabilityId, tool, 'confirmation');

export const reliableHandToolBindings: readonly ToolBinding[] = [
  row('zezaze.agent-change.undo', 'undo_latest_zezaze_change'),
  row('zezaze.agent-change.redo', 'redo_latest_zezaze_change'),
  row('zezaze.note.create', 'create_editable_text_note'),
  row('zezaze.note.patch', 'update_editable_text_note'),
  row('zezaze.generation-prompt.revise', 'branch_revise_generation_prompt'),
  confirm('zezaze.generation-prompt.inplace-patch', 'prepare_generation_prompt_inplace_patch_confirmation'),
  row('zezaze.note.title.patch', 'rename_editable_text_note'),
  row('zezaze.notes.batch-create', 'create_editable_text_notes_batch'),
  row('zezaze.notes.batch-patch', 'update_editable_text_notes_batch'),
  row('zezaze.editable-content.duplicate', 'duplicate_editable_content'),
  row('zezaze.creative-document.create', 'create_literary_script_document'),
  row('zezaze.creative-document.specialized.create', 'create_specialized_creative_document'),
  row('zezaze.creative-document.derive', 'derive_specialized_creative_document'),
  row('zezaze.creative-document.patch', 'update_literary_script_section'),
  row('zezaze.image-draft.create', 'create_image_draft'),
  row('zezaze.image-draft.configure', 'configure_image_draft'),
  row('zezaze.music-draft.create', 'create_music_draft'),
  row('zezaze.tts-draft.create', 'create_tts_draft'),
  row('zezaze.node.move', 'move_zezaze_node'),
  row('zezaze.group.create', 'create_zezaze_group'),
  row('zezaze.group.patch', 'update_zezaze_group'),
  row('zezaze.storyboard-draft.configure', 'configure_storyboard_draft'),
  row('zezaze.storyboard-draft.patch', 'patch_storyboard_draft'),
  row('zezaze.image.crop', 'crop_zezaze_image'),
  row('zezaze.video.trim', 'trim_zezaze_video'),
  row('zezaze.video-frame.extract', 'extract_zezaze_video_frame'),
  confirm('zezaze.nodes.layout', 'prepare_zezaze_nodes_layout_confirmation'),
  row('zezaze.storyboard-draft.derive', 'derive_storyboard_draft'),
  confirm('zezaze.production-reference.migrate', 'prepare_production_reference_migration_confirmation'),
  confirm('zezaze.continuity-standard.set', 'prepare_continuity_standard_confirmation'),
  confirm('zezaze.creative-document.approve', 'prepare_creative_document_approval_confirmation'),
  confirm('zezaze.production-table.approve', 'prepare_production_table_approval_confirmation'),
  confirm('zezaze.production-table.import-spreadsheet', 'prepare_spreadsheet_import_confirmation'),
  confirm('zezaze.media-result.review', 'prepare_media_result_review_confirmation'),
  confirm('media.image.submit', 'prepare_image_generation_confirmation'),
  confirm('media.storyboard.submit', 'prepare_storyboard_generation_confirmation'),
  confirm('media.video.submit', 'prepare_video_generation_confirmation'),
  confirm('media.music.submit', 'prepare_music_generation_confirmation'),
  confirm('media.tts.submit', 'prepare_tts_generation_confirmation'),
  row('zezaze.project-handoff.create', 'create_project_handoff'),
  confirm('zezaze.project-handoff.export', 'prepare_handoff_export_confirmation'),
  confirm('zezaze.node.delete', 'prepare_zezaze_node_delete_confirmation'),
  confirm('zezaze.node.connect', 'prepare_zezaze_node_connect_confirmation'),
  confirm('zezaze.node.disconnect', 'prepare_zezaze_node_disconnect_confirmation'),
  confirm('zezaze.nodes.delete', 'prepare_storyboard_workbench_delete_confirmation'),
  confirm('zezaze.production-table.delete-row', 'prepare_storyboard_shot_delete_confirmation'),
  row('zezaze.composition-workbench.create', 'create_composition_workbench'),
  row('zezaze.production-table.create', 'create_storyboard_workbench'),
  row('zezaze.production-table.patch', 'update_storyboard_shot'),
  row('zezaze.production-table.patch', 'insert_storyboard_shot_after'),
  row('zezaze.production-table.patch', 'reorder_storyboard_shots'),
  row('zezaze.production-table.patch', 'replace_storyboard_shots'),
  row('zezaze.production-table.append-rows', 'append_storyboard_shot'),
  row('zezaze.production-table.downstream-image-draft.create', 'create_storyboard_static_frame_draft'),
  row('zezaze.video-draft.create', 'create_storyboard_video_draft'),
  row('zezaze.storyboard-draft.preview-grid', 'create_storyboard_grid_draft'),
  row('zezaze.production-table.visual-composition-draft.create', 'create_visual_composition_draft'),
  row('zezaze.production-table.presentation-draft.derive', 'create_presentation_overview_draft'),
  row('zezaze.storyboard-grid-result.split', 'split_storyboard_grid_result'),
  row('zezaze.storyboard-static-frame.use', 'apply_storyboard_static_frame_use'),
];

export function toolNameForCapability(capabilityId: string, table: readonly ToolBinding[] = reliableHandToolBindings): string {
  const rows = table.filter((r) => r.capabilityId === capabilityId);
  if (rows.length === 0) throw new Error(`main-brain-reliable-hand-binding-missing:${capabilityId}`);
  if (rows.length > 1) throw new Error(`main-brain-reliable-hand-binding-ambiguous:${capabilityId}`);
  return rows[0]!.tool;
}

const toolCapabilities = new Map(reliableHandToolBindings.map((r) => [r.tool, r.capabilityId]));
export const capabilityOfTool = (name: string): string | undefined => toolCapabilities.get(name);

export function describeReliableHandContract(capabilityId: string, contractFor: (id: string) => ReliableHandContract | undefined = reliableHandFor): string {
  const contract = contractFor(capabilityId);
  if (!contract) throw new Error(`main-brain-reliable-hand-contract-missing:${capabilityId}`);
  const needed = (flag: boolean) => (flag ? 'required' : 'not-required');
  const pieces = [
    `Shared reliable-hand contract. Purpose: ${contract.purpose}`,
    `Required current facts: ${contract.requiredFreshFacts.join(', ')}. Preconditions: ${contract.preconditions.join(', ')}.`,
    `Atomic scope: ${contract.atomicScope}. Effects: ${contract.sideEffects.join(', ')}.`,
    `Post-write readback: ${needed(contract.receipt.postWriteReadback)}; reversible: ${contract.receipt.reversible ? 'yes' : 'no'}; external receipt: ${needed(contract.receipt.externalReceiptRequired)}.`,
  ];
  const external = contract.externalEffect;
  if (external) pieces.push(`External effect: ${external.effect}; tracking: ${external.tracking}; compensation: ${external.compensation}; outcome: ${external.outcome}.`);
  pieces.push(`Failure semantics: ${contract.failureSemantics}.`);
  return pieces.join(' ');
}

/** A bound tool's description: the contract text, then the tool's own rule sentence. */
export const boundToolDescription = (capabilityId: string, rule: string) => `${describeReliableHandContract(capabilityId)} ${rule}`;

const canvasHandKinds = new Set(['structural-maintenance', 'general-canvas', 'domain-production']);

export function checkReliableHandToolBindings(
  table: readonly ToolBinding[] = reliableHandToolBindings,
  contractFor: (id: string) => ReliableHandContract | undefined = reliableHandFor,
  executorCapabilityIds: readonly string[] = zezazeExecutionEntries,
): void {
  if (new Set(table.map((r) => r.tool)).size !== table.length) throw new Error('main-brain-reliable-hand-binding-duplicate-tool');
  for (const row of table) {
    const contract = contractFor(row.capabilityId);
    const canvas = contract !== undefined && canvasHandKinds.has(contract.handKind) && contract.effect === 'zezaze-write';
    const external = contract !== undefined && row.invocation === 'confirmation' && contract.handKind === 'external-execution' && contract.effect === 'external-write';
    if (!canvas && !external) throw new Error(`main-brain-reliable-hand-binding-invalid:${row.capabilityId}`);
  }
  for (const row of table) {
    if (row.invocation === 'confirmation' && !contractFor(row.capabilityId)!.preconditions.includes('explicit-confirmation')) {
      throw new Error(`main-brain-reliable-hand-binding-confirmation-missing:${row.capabilityId}`);
    }
  }
  for (const id of executorCapabilityIds) {
    if (!table.some((r) => r.capabilityId === id)) throw new Error(`main-brain-reliable-hand-binding-executor-missing:${id}`);
  }
}

checkReliableHandToolBindings();
