// Direct tools on a storyboard workbench: creating one with a companion bridge
// per shot, and changing its shots (update, append, insert, replace, reorder).
// Every change is a new workbench revision whose bridges the synchroniser
// rebuilds in the same atomic change; the structure is checked afterwards.
// Shot changes record no receipt: the revision guards them, so a repeated call
// after success fails as stale.
import * as v from 'valibot';

import {
  activeOf,
  createProductionRow,
  forkProductionDraft,
  inspectStoryboardWorkbenchStructure,
  isStoryboardWorkbench,
  maxProductionRows,
  prepareStoryboardWorkbenchCreation,
  prepareStoryboardWorkbenchUpdate,
  renumberRows,
  updateProductionDraft,
  workbenchNodeType,
  type ProductionRow,
  type ProductionTable,
} from '../../../production';
import { createNode, findNodeOfType, isNode, placeInVisibleCanvas, type ZezazeNode } from '../../../zezaze';
import { build_storyboard_mutation_receipt, create_production_table, patch_production_table_rows, validate_shot_list_replacement } from '../../runtime/rules/storyboardChecks';
import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import { boundToolDescription } from '../bindings';
import { appendProductionRowsActionVNext, shotContentFields, shotContentKey } from '../validators/tables';
import { type Data } from '../validators/shared';
import type { MainBrainReliableHand } from './canvasHand';
import { fail, handPlan, operationIdOf } from './toolArguments';
import { anyText, entries, number, parseInput, text, toolInput, type Parsed, type ToolInput } from './toolInput';

const ruleId = 'storyboard-workbench-companion-bridge';
const shotFields = ['shotNumber', ...shotContentFields] as const;

/** A shot field: a duration of at least 0, or a text that may be empty; each fails with `code`. */
const shotField = (field: string, code: string) => (field === 'durationSeconds' ? v.pipe(number(code), v.minValue(0, code)) : anyText(code));
/** A shot of exactly these fields. */
const shotRow = (fields: readonly string[], code: string) => entries(Object.fromEntries(fields.map((f) => [f, shotField(f, code)])), code);
/** 1 to the most shots a workbench holds; a list of another length fails with `count`, a shot that does not fit with `row`. */
const shotRows = (fields: readonly string[], count: string, row = count) =>
  v.pipe(v.array(shotRow(fields, row), count), v.minLength(1, count), v.maxLength(maxProductionRows, count));
const newBridgeId = () => crypto.randomUUID();
/** New shots of the nine content fields: a list or a shot that does not fit fails as the tool's arguments, a value of the wrong kind as `refused`. */
const contentRows = (invalid: string, refused: string) =>
  v.pipe(v.array(entries(Object.fromEntries(shotContentFields.map((f) => [f, shotField(f, refused)])), invalid), invalid), v.minLength(1, invalid), v.maxLength(maxProductionRows, invalid));

const workbenchRule =
  'A storyboard workbench gets one passive companion bridge per shot; shots are changed with the exact current revision and row ids. A shot whose complete content equals an existing row or another row of the same call is rejected as a duplicate.';

interface Written {
  version: string;
  data: ProductionTable;
  bridgesByRow: Record<string, string[]>;
  nodes: readonly ZezazeNode[];
}

/** The shared steps of a shot change: find, plan, synchronise bridges, apply, check the structure. */
async function changeShots(
  hand: MainBrainReliableHand,
  op: 'update' | 'append' | 'insert' | 'replace' | 'reorder',
  workbenchId: string,
  operationId: string,
  plan: (data: ProductionTable) => Data,
): Promise<Written> {
  const nodes = hand.readZezazeNodes(hand.projectId);
  const edges = hand.readZezazeEdges(hand.projectId);
  const workbench = findNodeOfType(nodes, workbenchId, workbenchNodeType);
  if (!workbench) return fail('main-brain-storyboard-workbench-not-found');
  if (!isStoryboardWorkbench(workbench)) fail(`main-brain-storyboard-shot-${op}-target-invalid`);
  const next = plan(workbench.data);
  const prepared = prepareStoryboardWorkbenchUpdate(nodes, edges, workbenchId, next, { createBridgeId: newBridgeId });
  if (prepared.status !== 'prepared') return fail(`main-brain-storyboard-shot-${op}-structure-rejected:${ruleId}:${prepared.reason}`);
  hand.applyChange(prepared.nodes, prepared.edges, operationId);
  const after = hand.readZezazeNodes(hand.projectId);
  const health = inspectStoryboardWorkbenchStructure(after, hand.readZezazeEdges(hand.projectId), workbenchId);
  const data = findNodeOfType(after, workbenchId, workbenchNodeType)?.data ?? fail(`main-brain-storyboard-shot-${op}-post-write-verification-failed`);
  return { version: hand.readZezazeNode(hand.projectId, workbenchId)?.version ?? '', data, bridgesByRow: health.healthy ? health.singleShotBridgeIdsByRowId : {}, nodes: after };
}

function mutation(hand: MainBrainReliableHand, kind: string, workbenchId: string, written: Written) {
  return build_storyboard_mutation_receipt({
    mutationKind: kind,
    workbenchId,
    workbenchRevisionId: written.version,
    rowIds: (activeOf(written.data)?.rows ?? []).map((r) => r.id),
    bridgeIds: [...new Set(Object.values(written.bridgesByRow).flat())],
    structureHealthy: Object.keys(written.bridgesByRow).length > 0 || (activeOf(written.data)?.rows ?? []).length === 0,
    verifiedAt: hand.currentTime(),
  });
}

const shotsOf = (rows: readonly ProductionRow[]) => rows.map((r) => ({ shotNumber: r.shotNumber, scene: r.scene }));

type ShotTarget = { workbenchId: string; targetRevisionId: string };

interface ShotToolSpec<E extends v.ObjectEntries, P extends ShotTarget> {
  name: string;
  op: 'update' | 'append' | 'insert' | 'replace' | 'reorder';
  capabilityId: string;
  rule: string;
  input: ToolInput<E>;
  /** The checks of the parsed arguments their schema cannot make; throws the tool's code. */
  parse(args: Parsed<E>): P;
  expected: string;
  subject: string;
  run(hand: MainBrainReliableHand, parsed: P, operationId: string): Promise<Data>;
}

/** The workbench and the revision every shot change names. */
const shotTarget = { workbenchId: text(), targetRevisionId: text() };

function shotTool<E extends v.ObjectEntries, P extends ShotTarget>(hand: MainBrainReliableHand, spec: ShotToolSpec<E, P>): AgentTool {
  return {
    definition: { name: spec.name, description: boundToolDescription(spec.capabilityId, `${spec.rule} ${workbenchRule}`), parameters: spec.input.parameters },
    async execute(raw, signal, call) {
      const parsed = spec.parse(parseInput(spec.input, raw));
      const operationId = operationIdOf(call);
      const plan = handPlan(spec.capabilityId, 'update', operationId, spec.subject, spec.expected, 'Do not change other shots’ content, other canvas objects or downstream results.', [
        { targetId: parsed.workbenchId, version: parsed.targetRevisionId },
      ]);
      if (signal?.aborted) fail('cancelled');
      return hand.executeCoordinatedReliableHand(plan, () => spec.run(hand, parsed, operationId));
    },
  };
}

export function createUpdateShotTool(hand: MainBrainReliableHand): AgentTool {
  const invalid = 'main-brain-storyboard-shot-update-arguments-invalid';
  return shotTool(hand, {
    name: 'update_storyboard_shot',
    op: 'update',
    capabilityId: 'zezaze.production-table.patch',
    rule: 'Parameter rule: changes of one shot row (any of the ten shot fields; texts may be empty, duration at least 0).',
    input: toolInput(
      {
        ...shotTarget,
        rowId: text(),
        // A value of the wrong kind is what the table's patch check refuses.
        changes: v.pipe(
          entries(Object.fromEntries(shotFields.map((f) => [f, v.optional(shotField(f, 'main-brain-storyboard-shot-update-rejected:invalid-patch-input'))])), invalid),
          v.check((changes) => Object.keys(changes).length > 0, invalid),
        ),
      },
      { invalid, extra: invalid },
    ),
    parse: (p) => p,
    expected: 'Change only the named fields of this shot as a new workbench revision.',
    subject: 'storyboard-workbench-update-shot',
    async run(h, p, operationId) {
      const scope = [{ targetId: p.workbenchId, rowId: p.rowId, fields: Object.keys(p.changes) }];
      const written = await changeShots(h, 'update', p.workbenchId, operationId, (data) => {
        const planned = patch_production_table_rows(data, { targetRevisionId: p.targetRevisionId, patches: [{ rowId: p.rowId, changes: p.changes }] }, scope, p.workbenchId, h.currentTime());
        return planned.status === 'updated' ? planned.data : fail(`main-brain-storyboard-shot-update-rejected:${planned.reasonCode}`);
      });
      const bridge = (written.bridgesByRow[p.rowId] ?? []).map((id) => written.nodes.find((n) => n.id === id))[0];
      if (bridge?.data.boundWorkbenchRevisionId !== written.version) fail('main-brain-storyboard-shot-update-post-write-verification-failed');
      return { version: written.version, rowId: p.rowId, storyboardWorkbenchMutation: mutation(h, 'update-shot', p.workbenchId, written) };
    },
  });
}

/** Every listed row has its bridge after the write; answers the rows' ids, numbers, bridges and scenes. */
function rowsWithBridges(written: Written, rowIds: readonly string[], code: string) {
  const rows = (activeOf(written.data)?.rows ?? []).filter((r) => rowIds.includes(r.id));
  const bridgeIds = rowIds.flatMap((id) => written.bridgesByRow[id]?.[0] || []);
  if (rows.length !== rowIds.length || bridgeIds.length !== rowIds.length) fail(code);
  return { rowIds: [...rowIds], shotNumbers: rows.map((r) => r.shotNumber), bridgeIds, shots: shotsOf(rows) };
}

export function createAppendShotTool(hand: MainBrainReliableHand): AgentTool {
  const invalid = 'main-brain-storyboard-shot-append-arguments-invalid';
  return shotTool(hand, {
    name: 'append_storyboard_shot',
    op: 'append',
    capabilityId: 'zezaze.production-table.append-rows',
    rule: 'Parameter rule: all requested shots in one call, each with exactly the nine content fields; they are numbered after the highest existing shot number. The result echoes every written shot number and scene, to compare row by row with the source list.',
    input: toolInput({ ...shotTarget, rows: contentRows(invalid, 'main-brain-storyboard-shot-append-rejected:invalid-append-input') }, { invalid, extra: invalid }),
    parse: (p) => p,
    expected: 'Append these shots after the existing ones as a new workbench revision.',
    subject: 'storyboard-workbench-insert-shot',
    async run(h, p, operationId) {
      let appended: string[] = [];
      const written = await changeShots(h, 'append', p.workbenchId, operationId, (data) => {
        const planned = appendProductionRowsActionVNext(data, { targetRevisionId: p.targetRevisionId, rows: p.rows }, p.workbenchId, [{ targetId: p.workbenchId, fields: ['appendedRows'] }], h.currentTime());
        if (planned.status !== 'appended') return fail(`main-brain-storyboard-shot-append-rejected:${planned.reasonCode}`);
        appended = planned.appendedRowIds;
        return planned.data;
      });
      const rows = rowsWithBridges(written, appended, 'main-brain-storyboard-shot-append-post-write-verification-failed');
      return { version: written.version, ...rows, storyboardWorkbenchMutation: mutation(h, 'insert-shot', p.workbenchId, written) };
    },
  });
}

/** A new revision of the table with these rows, its references and script bindings kept. */
function withRows(data: ProductionTable, rows: ProductionRow[], now: number): Data {
  const forked = forkProductionDraft(data, now);
  return updateProductionDraft(forked, { rows, references: activeOf(forked)!.references }, now);
}

export function createInsertShotTool(hand: MainBrainReliableHand): AgentTool {
  const invalid = 'main-brain-storyboard-shot-insert-arguments-invalid';
  const codes = 'main-brain-storyboard-shot-insert';
  return shotTool(hand, {
    name: 'insert_storyboard_shot_after',
    op: 'insert',
    capabilityId: 'zezaze.production-table.patch',
    rule: 'Parameter rule: new shots of the nine content fields spliced right after afterRowId; every shot is then numbered 1, 2, … in order. The result echoes every written shot number and scene.',
    input: toolInput({ ...shotTarget, afterRowId: text(), rows: shotRows(shotContentFields, invalid, `${codes}-row-invalid`) }, { invalid, extra: invalid }),
    parse: (p) => p,
    expected: 'Insert these shots after the anchor shot and renumber all shots as a new workbench revision.',
    subject: 'storyboard-workbench-insert-shot',
    async run(h, p, operationId) {
      let inserted: string[] = [];
      const written = await changeShots(h, 'insert', p.workbenchId, operationId, (data) => {
        const active = activeOf(data);
        if (!active || active.id !== p.targetRevisionId) return fail(`${codes}-target-invalid`);
        const at = active.rows.findIndex((r) => r.id === p.afterRowId);
        if (at < 0 || active.rows.length + p.rows.length > maxProductionRows) fail(`${codes}-position-invalid`);
        const seen = new Set(active.rows.map((r) => shotContentKey(r)));
        for (const row of p.rows) {
          const key = shotContentKey(row);
          if (seen.has(key)) fail(`${codes}-duplicate-content`);
          seen.add(key);
        }
        const fresh = p.rows.map((row): ProductionRow => ({ ...createProductionRow(), ...Object.fromEntries(shotContentFields.map((f) => [f, row[f]])) }));
        inserted = fresh.map((r) => r.id);
        const rows = [...active.rows.slice(0, at + 1), ...fresh, ...active.rows.slice(at + 1)];
        return withRows(data, renumberRows(rows, h.currentTime()), h.currentTime());
      });
      const rows = rowsWithBridges(written, inserted, `${codes}-post-write-verification-failed`);
      return { version: written.version, rowIds: rows.rowIds, bridgeIds: rows.bridgeIds, shots: rows.shots, storyboardWorkbenchMutation: mutation(h, 'insert-shot', p.workbenchId, written) };
    },
  });
}

export function createReplaceShotsTool(hand: MainBrainReliableHand): AgentTool {
  const invalid = 'main-brain-storyboard-shot-replace-arguments-invalid';
  return shotTool(hand, {
    name: 'replace_storyboard_shots',
    op: 'replace',
    capabilityId: 'zezaze.production-table.patch',
    rule: 'Parameter rule: the exact enumerated shot list (for example an 18-shot storyboard) in source order; numbering restarts at 1 and the previous revision stays for undo. The result echoes every written shot number and scene.',
    input: toolInput({ ...shotTarget, rows: contentRows(invalid, 'main-brain-storyboard-shot-replace-rejected:invalid-replace-input') }, { invalid, extra: invalid }),
    parse: (p) => p,
    expected: 'Replace every shot with the listed shots as a new workbench revision.',
    subject: 'storyboard-workbench-replace-shots',
    async run(h, p, operationId) {
      let planned: { rowIds: string[]; replacedRowIds: string[] } = { rowIds: [], replacedRowIds: [] };
      const written = await changeShots(h, 'replace', p.workbenchId, operationId, (data) => {
        const result = validate_shot_list_replacement(data, { targetRevisionId: p.targetRevisionId, rows: p.rows }, p.workbenchId, [{ targetId: p.workbenchId, fields: ['rows'] }], h.currentTime());
        if (result.status !== 'replaced') return fail(`main-brain-storyboard-shot-replace-rejected:${result.reasonCode}`);
        planned = result;
        return result.data;
      });
      const code = 'main-brain-storyboard-shot-replace-post-write-verification-failed';
      const bridgeOwners = new Set(written.nodes.filter((n) => n.type === 'shotBridgeNode' && n.data.workbenchNodeId === p.workbenchId).map((n) => String(n.data.shotRowId)));
      if (planned.replacedRowIds.some((id) => bridgeOwners.has(id))) fail(code);
      const rows = rowsWithBridges(written, planned.rowIds, code);
      return { version: written.version, rowIds: rows.rowIds, bridgeIds: rows.bridgeIds, shots: rows.shots, storyboardWorkbenchMutation: mutation(h, 'replace-shots', p.workbenchId, written) };
    },
  });
}

export function createReorderShotsTool(hand: MainBrainReliableHand): AgentTool {
  const invalid = 'main-brain-storyboard-shot-reorder-arguments-invalid';
  const codes = 'main-brain-storyboard-shot-reorder';
  const ids = 'main-brain-write-arguments-invalid:orderedRowIds';
  return shotTool(hand, {
    name: 'reorder_storyboard_shots',
    op: 'reorder',
    capabilityId: 'zezaze.production-table.patch',
    rule: 'Parameter rule: every current row id once, in the new order; shots are renumbered 1 to n in that order.',
    // Fewer than two is no order of the shots a workbench holds.
    input: toolInput({ ...shotTarget, orderedRowIds: v.pipe(v.array(text(ids), ids), v.minLength(2, `${codes}-order-invalid`)) }, { invalid, extra: invalid }),
    parse: (p) => p,
    expected: 'Reorder and renumber the shots as a new workbench revision.',
    subject: 'storyboard-workbench-reorder-shots',
    async run(h, p, operationId) {
      const written = await changeShots(h, 'reorder', p.workbenchId, operationId, (data) => {
        const active = activeOf(data);
        if (!active || active.id !== p.targetRevisionId) return fail(`${codes}-target-invalid`);
        const byId = new Map(active.rows.map((r) => [r.id, r]));
        const complete = p.orderedRowIds.length === active.rows.length && new Set(p.orderedRowIds).size === p.orderedRowIds.length && p.orderedRowIds.every((id) => byId.has(id));
        if (!complete) fail(`${codes}-order-invalid`);
        return withRows(data, renumberRows(p.orderedRowIds.map((id) => byId.get(id)!), h.currentTime()), h.currentTime());
      });
      for (const row of activeOf(written.data)?.rows ?? []) {
        const bridge = written.nodes.find((n) => n.type === 'shotBridgeNode' && n.data.workbenchNodeId === p.workbenchId && n.data.shotRowId === row.id);
        if (bridge?.data.shotNumber !== row.shotNumber || bridge.data.displayName !== `镜头 ${row.shotNumber}`) fail(`${codes}-post-write-verification-failed`);
      }
      return { version: written.version, orderedRowIds: p.orderedRowIds, storyboardWorkbenchMutation: mutation(h, 'reorder-shots', p.workbenchId, written) };
    },
  });
}

export function createStoryboardWorkbenchTool(hand: MainBrainReliableHand): AgentTool {
  const capabilityId = 'zezaze.production-table.create';
  // Shots that do not fit are what the table's own check refuses.
  const input = toolInput(
    { expectedZezazeVersion: text(), title: text(), rows: shotRows(shotFields, 'main-brain-storyboard-workbench-rejected:invalid-create-input') },
    { invalid: 'main-brain-storyboard-workbench-arguments-invalid' },
  );
  return {
    definition: {
      name: 'create_storyboard_workbench',
      description: boundToolDescription(capabilityId, `Parameter rule: the canvas version just read, a title and 1 to ${maxProductionRows} shots of the ten shot fields in order. ${workbenchRule}`),
      parameters: input.parameters,
    },
    async execute(raw, signal, call) {
      const { expectedZezazeVersion: expected, title, rows: given } = parseInput(input, raw);
      const planned = create_production_table({ title, rows: given }, hand.currentTime());
      if (planned.status !== 'created') return fail(`main-brain-storyboard-workbench-rejected:${planned.reasonCode}`);
      const operationId = operationIdOf(call);
      const plan = handPlan(capabilityId, 'create', operationId, 'storyboard-workbench-create-workbench', 'Create one storyboard workbench with a companion bridge per shot.', 'Do not change any existing canvas object.');
      return hand.executeCompositionOnce(
        operationId,
        async () => {
          if (hand.zezazeVersion() !== expected) fail('main-brain-write-source-version-drift');
          const nodes = hand.readZezazeNodes(hand.projectId);
          const edges = hand.readZezazeEdges(hand.projectId);
          const data = { ...planned.data, creativeProjectKind: 'storyboard', displayName: title };
          const workbench = createNode(workbenchNodeType, placeInVisibleCanvas(workbenchNodeType, nodes), data);
          const prepared = prepareStoryboardWorkbenchCreation(nodes, edges, workbench, { createBridgeId: newBridgeId });
          if (prepared.status !== 'prepared') return fail(`main-brain-storyboard-workbench-structure-rejected:${ruleId}:${prepared.reason}`);
          hand.applyChange(prepared.nodes, prepared.edges, operationId);
          const after = hand.readZezazeNodes(hand.projectId);
          const health = inspectStoryboardWorkbenchStructure(after, hand.readZezazeEdges(hand.projectId), workbench.id);
          if (!health.healthy) fail('main-brain-storyboard-workbench-post-write-structure-invalid');
          const read = hand.readZezazeNode(hand.projectId, workbench.id);
          const table = isNode(read?.node, workbenchNodeType) ? read.node.data : undefined;
          const rows = (table && activeOf(table)?.rows) ?? [];
          const same = read?.version === planned.revisionId && rows.length === given.length && rows.every((r, i) => shotFields.every((f) => f === 'shotNumber' || r[f] === given[i]![f]));
          if (!table || !same) return fail('main-brain-storyboard-workbench-post-write-verification-failed');
          const written: Written = { version: read!.version, data: table, bridgesByRow: health.singleShotBridgeIdsByRowId, nodes: after };
          return hand.recordCompositionReceipt(operationId, 'main-brain-composition-workbench-create', {
            kind: 'composition-workbench',
            objectId: workbench.id,
            version: read!.version,
            title,
            rowIds: rows.map((r) => r.id),
            storyboardWorkbenchMutation: mutation(hand, 'create-workbench', workbench.id, written),
          });
        },
        signal,
        plan,
      );
    },
  };
}

/** The workbench and shot tools, in the order a turn offers them. */
export const createWorkbenchShotTools = (hand: MainBrainReliableHand): AgentTool[] => [
  createStoryboardWorkbenchTool(hand),
  createUpdateShotTool(hand),
  createAppendShotTool(hand),
  createInsertShotTool(hand),
  createReplaceShotsTool(hand),
  createReorderShotsTool(hand),
];
