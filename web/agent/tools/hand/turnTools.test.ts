// A turn's tools after the read tools: the catalogue's group order, every tool
// classified by the real bindings and contracts, the storyboard deletion and
// approval confirmations only where their readers exist, and no write tool for
// a turn that only delivers a receipt.
import { describe, expect, it } from 'vitest';

import { CanvasMainBrainPerception, classify_tool_effects, type TurnToolContext } from '../../runtime/brain/mainBrainPerception';
import { reliableHandToolBindings } from '../bindings';
import type { ConfirmationToolContext } from './pendingAction';
import { MainBrainReliableHand } from './canvasHand';
import { mainBrainToolBindings, mainBrainToolFamily } from './turnTools';

const input = { projectId: 'p', threadId: 't', turnId: 'turn', messageId: 'm', canonicalMessage: 'hi', modelId: 'm', taskRevision: 0 };
const turn: TurnToolContext = { input, mode: 'creative' as never, card: null };
const confirmation = (port: ConfirmationToolContext['port']): ConfirmationToolContext => ({
  projectId: 'p',
  threadId: 't',
  turnId: 'turn',
  now: () => 1,
  sourceMessage: { id: 'm', fullText: 'hi' },
  port,
  save: async () => undefined,
});
const gateway = { load: async () => null, save: async () => undefined };
const names = (port: ConfirmationToolContext['port'], withHand = true) =>
  mainBrainToolFamily({
    hand: () => (withHand ? new MainBrainReliableHand({ projectId: 'p' }) : ({} as never)),
    confirmation: () => confirmation(port),
    continuity: () => ({ read: () => ({ projectId: 'p', decisionRecords: [], operationReceipts: [] }) }),
    memory: () => ({ projectId: 'p', sourceMessageId: 'm', gateway }),
  })(turn) as { definition: { name: string } }[];

describe('turn assembly', () => {
  it('offers the groups in the catalogue order and classifies every tool', () => {
    const tools = mainBrainToolFamily({
      hand: () => new MainBrainReliableHand({ projectId: 'p' }),
      confirmation: () => confirmation({ readNode: () => undefined }),
      continuity: () => ({ read: () => ({ projectId: 'p', decisionRecords: [], operationReceipts: [] }) }),
      memory: () => ({ projectId: 'p', sourceMessageId: 'm', gateway }),
      attachments: () => [],
    })(turn) as never[];
    const order = (tools as { definition: { name: string } }[]).map((t) => t.definition.name);
    const at = (name: string) => order.indexOf(name);
    const sequence = [
      'read_project_continuity_facts',
      'read_professional_guidance_catalog',
      'record_professional_consultation_result',
      'create_editable_text_note',
      'update_zezaze_group',
      'prepare_creative_document_approval_confirmation',
      'prepare_production_table_approval_confirmation',
      'inspect_spreadsheet_attachment',
      'prepare_spreadsheet_import_confirmation',
      'create_storyboard_static_frame_draft',
      'undo_latest_zezaze_change',
      'redo_latest_zezaze_change',
      'prepare_storyboard_workbench_delete_confirmation',
      'prepare_storyboard_shot_delete_confirmation',
      'read_saved_project_memory',
      'save_project_continuity_decision',
      'prepare_zezaze_node_delete_confirmation',
      'prepare_image_generation_confirmation',
      'prepare_media_result_review_confirmation',
    ];
    expect(sequence.map(at)).toEqual([...sequence.map(at)].sort((a, b) => a - b));
    expect(sequence.every((name) => at(name) >= 0)).toBe(true);
    expect(new Set(order).size).toBe(order.length);
    const effects = classify_tool_effects(tools, mainBrainToolBindings);
    expect(
      ['prepare_image_generation_confirmation', 'create_editable_text_note', 'save_project_continuity_decision', 'inspect_spreadsheet_attachment'].map((name) => effects.get(name)),
    ).toEqual(['external-write', 'zezaze-write', 'project-memory-write', 'read-only']);
    // Every bound tool is offered, and every tool the family offers that the table binds is the table's own name.
    expect(reliableHandToolBindings.map((r) => r.tool).filter((name) => !order.includes(name))).toEqual([]);
    const bound = new Set(reliableHandToolBindings.map((r) => r.tool));
    expect(order.filter((name) => !bound.has(name) && !name.startsWith('read_'))).toEqual(['consult_professional_skill', 'record_professional_consultation_result', 'inspect_spreadsheet_attachment', 'save_project_continuity_decision']);
  });

  it('leaves out the storyboard deletions without the hand readers and every confirmation without a reader', () => {
    const withoutReaders = names({}, false).map((t) => t.definition.name);
    expect(withoutReaders.filter((n) => n.startsWith('prepare_'))).toEqual([]);
  });

  it('offers no write tool in a turn that only delivers a receipt', async () => {
    const perception = new CanvasMainBrainPerception({
      facts: { readSelection: async () => [], readCurrentZezaze: async () => [], readTargets: async () => [] },
      ledger: { append: async () => undefined, list: async () => [] },
      navigation: { read: async () => null, readSourceWindows: async () => [], recordZezazeReadback: async () => undefined } as never,
      authorization: { settings: () => ({}), listGrants: async () => [], listProjectUsages: async () => [], listAwaiting: async () => [], now: () => 1 },
      listDeliveredReceipts: async () => [],
      families: [
        mainBrainToolFamily({
          hand: () => new MainBrainReliableHand({ projectId: 'p' }),
          confirmation: () => confirmation({ readNode: () => undefined }),
        }),
      ],
      bindings: mainBrainToolBindings,
    });
    const receiptOnly = await perception.toolsFor(input, 'external-receipt');
    expect(receiptOnly.every((t) => t.definition.name.startsWith('read_'))).toBe(true);
    expect((await perception.toolsFor(input, 'creative')).some((t) => t.definition.name === 'prepare_storyboard_shot_delete_confirmation')).toBe(true);
  });
});
